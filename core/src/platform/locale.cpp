/*
 * Turns the time format of the environment's POSIX LC_TIME locale into a picture string and hands
 * it out as null-terminated UTF-16. time_pattern_from_strftime walks the strftime format and sends
 * each conversion to PictureWriter as picture letters and each other character as a literal, which
 * the writer quotes when it is a letter. user_time_format loads the user's LC_TIME locale, reads
 * T_FMT, translates it, and converts the result with ICU into the caller's buffer.
 */
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>

#include <unicode/ustring.h>

namespace quillmere::core::platform {

namespace {

// Builds a picture, quoting literal letters so that they are not read as
// picture letters.
class PictureWriter {
 public:
  void picture(std::string_view letters) {
    close_quote();
    out_ += letters;
  }
  // Letters and quote marks share one quoted run, opened by the first of them and closed by the
  // next non-letter or picture; e.g. literals 'o', '\'', 'c' give "'o''c", and finish adds the
  // closing quote.
  void literal(char c) {
    // A quote mark stays inside a quoted run, doubled, as in "'o''clock'".
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'';
    if (letter && !quoted_) {
      out_ += '\'';
      quoted_ = true;
    } else if (!letter) {
      close_quote();
    }
    if (c == '\'')
      out_ += "''";
    else
      out_ += c;
  }
  std::string finish() {
    close_quote();
    return std::move(out_);
  }

 private:
  void close_quote() {
    if (quoted_) out_ += '\'';
    quoted_ = false;
  }
  std::string out_;
  bool quoted_ = false;
};

bool is_flag(char c) { return c == '-' || c == '_' || c == '0' || c == '^' || c == '#'; }

}  // namespace

std::string time_pattern_from_strftime(std::string_view format) {
  PictureWriter writer;
  bool twelve_hour = false;
  bool designator = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      writer.literal(format[i]);
      continue;
    }
    // %[flags][width][E|O]conversion
    std::size_t j = i + 1;
    bool unpadded = false;
    while (j < format.size() && is_flag(format[j])) unpadded |= format[j++] != '0';
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) ++j;
    // A '%' that runs off the end becomes a literal percent sign, and the loop then reads the
    // characters after it as literals.
    if (j >= format.size()) {
      writer.literal('%');
      continue;
    }
    // The loop's increment then steps past the conversion letter.
    i = j;
    switch (format[j]) {
      case 'H': writer.picture(unpadded ? "H" : "HH"); break;
      case 'k': writer.picture("H"); break;
      case 'I':
        writer.picture(unpadded ? "h" : "hh");
        twelve_hour = true;
        break;
      case 'l':
        writer.picture("h");
        twelve_hour = true;
        break;
      case 'M': writer.picture(unpadded ? "m" : "mm"); break;
      case 'S': writer.picture(unpadded ? "s" : "ss"); break;
      case 'p':
      case 'P':
        writer.picture("tt");
        twelve_hour = designator = true;
        break;
      case 'r':
        writer.picture("hh:mm:ss tt");
        twelve_hour = designator = true;
        break;
      case 'R': writer.picture("HH:mm"); break;
      case 'T': writer.picture("HH:mm:ss"); break;
      case '%': writer.literal('%'); break;
      case 't': writer.literal('\t'); break;
      case 'n': writer.literal('\n'); break;
      default: break;  // time zone and the like: no picture letter shows them
    }
  }
  // Every 24-hour format, whatever its order or separators, gives the fixed pattern; e.g. "%H.%M"
  // gives "HH:mm:ss", not "HH.mm".
  if (!twelve_hour) return "HH:mm:ss";
  std::string pattern = writer.finish();
  // A 12-hour clock without its designator would read as a 24-hour one.
  if (!designator) pattern += " tt";
  return pattern;
}

int user_time_format(std::span<char16_t> buffer) {
  // The empty name takes LC_TIME from the environment; only the time category is loaded.
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return 0;
  const char* t_fmt = nl_langinfo_l(T_FMT, user);
  const std::string pattern = time_pattern_from_strftime(t_fmt ? t_fmt : "");
  freelocale(user);

  if (buffer.empty()) return 0;
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Invalid UTF-8 becomes U+FFFD; a pattern longer than the buffer fails with an overflow error
  // and returns 0.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(buffer.data()), static_cast<int32_t>(buffer.size()), &length,
                       pattern.data(), static_cast<int32_t>(pattern.size()), 0xFFFD, nullptr, &status);
  // The terminating null must fit as well.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
      static_cast<std::size_t>(length) >= buffer.size())
    return 0;
  buffer[static_cast<std::size_t>(length)] = u'\0';
  // The count includes the null: "hh:mm tt" is 8 units, so 9 is returned, and a buffer of 8 units
  // gives 0.
  return length + 1;
}

}  // namespace quillmere::core::platform
