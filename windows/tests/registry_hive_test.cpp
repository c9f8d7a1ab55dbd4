// The hive's text: every type written readably and read back byte for byte,
// the registry editor's UTF-16 files, and the lines that cannot be read.

#include "win32/registry_hive.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/registry_fixture.h"
#include "win32/registry.h"

namespace quillmere::windows::win32 {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::utf16_bytes;

// ---- The file's text ------------------------------------------------------------

struct FormatCase {
  // The label is shown by SCOPED_TRACE when a case fails.
  const char* label;
  // This is the registry type stored and expected back; it is also used to pick how the value is
  // written.
  DWORD type;
  // These are the exact bytes that must survive writing and reading.
  Bytes data;
  std::string line;  // how the value named "v" is written
};

// Strings are written as quoted text only when they are well-formed UTF-16 ending in exactly one
// null with no line feed; any other string falls back to hex(1). dword: is used only for exactly
// four bytes, read as little-endian, so {0x64,0,0,0} becomes 00000064. Other types use hex(n),
// with the type number in lowercase hex, while REG_BINARY uses a plain hex:.
const FormatCase format_cases[] = {
    {"string", REG_SZ, utf16_bytes(u"#202020"), R"("v"="#202020")"},
    {"string with quote and backslash", REG_SZ, utf16_bytes(u"a\"b\\c"), R"("v"="a\"b\\c")"},
    {"string beyond ASCII", REG_SZ, utf16_bytes(u"K\u00e4se \U0001F384"), "\"v\"=\"K\u00e4se \U0001F384\""},
    {"empty string", REG_SZ, utf16_bytes(u""), R"("v"="")"},
    {"string without its null", REG_SZ, utf16_bytes(u"a", 0), "\"v\"=hex(1):61,00"},
    {"string with two nulls", REG_SZ, utf16_bytes(std::u16string(u"a\0", 2)), "\"v\"=hex(1):61,00,00,00,00,00"},
    {"string with a line feed", REG_SZ, utf16_bytes(u"a\nb"), "\"v\"=hex(1):61,00,0a,00,62,00,00,00"},
    {"string with an odd byte", REG_SZ, Bytes{0x61, 0x00, 0x00}, "\"v\"=hex(1):61,00,00"},
    {"unpaired surrogate", REG_SZ, Bytes{0x00, 0xD8, 0x00, 0x00}, "\"v\"=hex(1):00,d8,00,00"},
    {"dword", REG_DWORD, Bytes{0x64, 0, 0, 0}, "\"v\"=dword:00000064"},
    {"dword with the top bit", REG_DWORD, Bytes{0xFE, 0xFF, 0xFF, 0xFF}, "\"v\"=dword:fffffffe"},
    {"dword of three bytes", REG_DWORD, Bytes{1, 2, 3}, "\"v\"=hex(4):01,02,03"},
    {"big-endian dword", REG_DWORD_BIG_ENDIAN, Bytes{0, 0, 0, 1}, "\"v\"=hex(5):00,00,00,01"},
    {"qword", REG_QWORD, Bytes{1, 0, 0, 0, 0, 0, 0, 0}, "\"v\"=hex(b):01,00,00,00,00,00,00,00"},
    {"expandable string", REG_EXPAND_SZ, utf16_bytes(u"%HOME%"),
     "\"v\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00"},
    {"string list", REG_MULTI_SZ, utf16_bytes(std::u16string(u"a\0b\0", 4)),
     "\"v\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
    {"binary", REG_BINARY, Bytes{0xDE, 0xAD}, "\"v\"=hex:de,ad"},
    {"empty binary", REG_BINARY, Bytes{}, "\"v\"=hex:"},
    {"no type", REG_NONE, Bytes{7}, "\"v\"=hex(0):07"},
    {"unknown type", 0x12345678, Bytes{1}, "\"v\"=hex(12345678):01"},
};

TEST_F(RegistryTest, EveryTypeIsWrittenReadablyAndReadBackByteForByte) {
  // Each case is checked three ways: through the same handle, as the file's text after close, and
  // through a fresh open. The file is then removed so the next case starts new.
  for (const auto& c : format_cases) {
    SCOPED_TRACE(c.label);
    HKEY key = create();
    ASSERT_EQ(set(key, u"v", c.type, c.data), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"v"), (Stored{c.type, c.data}));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(read_file(file_),
              std::string(header) + "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n" + c.line + "\n\n");
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(query(again, u"v"), (Stored{c.type, c.data}));
    RegCloseKey(again);
    fs::remove(file_);
  }
}

TEST_F(RegistryTest, LongDataIsWrappedOnContinuedLinesAndReadBack) {
  Bytes data(300);
  // The cast wraps the index modulo 256, so bytes 256 to 299 hold 0 to 43.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  HKEY key = create();
  ASSERT_EQ(set(key, u"long", REG_BINARY, data), ERROR_SUCCESS);
  RegCloseKey(key);

  std::istringstream lines(read_file(file_));
  std::string line;
  int continued = 0;
  // The 300 bytes take about 900 characters. With every line at most 80 characters, this needs
  // more than eight lines ending in a backslash.
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line.ends_with('\\')) ++continued;
  }
  EXPECT_GT(continued, 8);

  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &again), ERROR_SUCCESS);
  EXPECT_EQ(query(again, u"long"), (Stored{REG_BINARY, data}));
  RegCloseKey(again);
}

// A file as a person or the registry editor might have written it.
constexpr std::string_view handwritten =
    "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; kept by hand\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
    "\"Path\"=\"C:\\\\Program Files\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\r\n"
    "@=\"default\"\r\n"
    "\"Size\" = DWORD:50\r\n"
    "\"list\"=hex(7):61,00,00,00,\\\r\n"
    "  00,00\r\n"
    "\"moved\"=hex:01\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
    "\"keep\"=dword:00000007\r\n"
    "\r\n"
    "[hkey_current_user\\software\\quillmere\\tindravel]\r\n"
    "\"moved\"=hex:02\r\n";

// This file has a byte-order mark, CR LF, a comment, spaces around "=", an uppercase DWORD, a
// continued hex line and a second spelling of the key. All of these must be read. Querying "size"
// finds "Size", so value names match regardless of case.
TEST_F(RegistryTest, ReadsAHandwrittenFileAndKeepsWhatAChangeDoesNotTouch) {
  write_file(file_, handwritten);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(query(key, nullptr), (Stored{REG_SZ, utf16_bytes(u"default")}));
  EXPECT_EQ(query(key, u"size"), (Stored{REG_DWORD, Bytes{0x50, 0, 0, 0}}));
  EXPECT_EQ(query(key, u"list"), (Stored{REG_MULTI_SZ, Bytes{0x61, 0, 0, 0, 0, 0}}));
  // A later section of the same key adds to it, and a later value replaces an earlier one.
  EXPECT_EQ(query(key, u"moved"), (Stored{REG_BINARY, Bytes{2}}));

  ASSERT_EQ(set(key, u"seconds", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);
  // On write, the byte-order mark, the CRs and the comment are dropped, and the dword is padded to
  // eight digits. Both sections are merged under the first spelling of the key, the new value
  // comes last in its key, and the other keys keep their order.
  EXPECT_EQ(read_file(file_), std::string(header) +
                                  "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                                  "\"Path\"=\"C:\\\\Program Files\"\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                  "@=\"default\"\n"
                                  "\"Size\"=dword:00000050\n"
                                  "\"list\"=hex(7):61,00,00,00,00,00\n"
                                  "\"moved\"=hex:02\n"
                                  "\"seconds\"=dword:00000001\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Software\\Elsewhere]\n"
                                  "\"keep\"=dword:00000007\n"
                                  "\n");
}

// The file starts with the byte-order mark FF FE, followed by the text as little-endian UTF-16.
TEST_F(RegistryTest, ReadsTheUtf16FilesOfTheRegistryEditor) {
  // The line with an unpaired surrogate is no text: it is skipped, and kept
  // when the file is written (in UTF-8, the surrogate as its three bytes).
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\r\n"
      u"\"odd\xD800\"=dword:1\r\n"
      u"\"backgroundcolor\"=\"#a0b0c0\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (BYTE b : utf16_bytes(text, 0)) bytes += static_cast<char>(b);
  write_file(file_, bytes);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(query(key, u"backgroundcolor"), (Stored{REG_SZ, utf16_bytes(u"#a0b0c0")}));
  RegCloseKey(key);

  key = create();
  ASSERT_EQ(set(key, u"seconds", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);
  // The skipped line is written after the key's values. Its unpaired surrogate is encoded as the
  // three bytes ED A0 80.
  EXPECT_EQ(read_file(file_), std::string(header) +
                                  "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                  "\"backgroundcolor\"=\"#a0b0c0\"\n"
                                  "\"seconds\"=dword:00000001\n"
                                  "\"odd\xED\xA0\x80\"=dword:1\n\n");
}

// ---- Unreadable lines -------------------------------------------------------------

// A file around an unreadable part that starts on line 8: values before it in
// two keys, and (unless the part cuts the file short) a value after it.
constexpr std::string_view before_bad_part =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Elsewhere]\n"
    "\"keep\"=dword:00000007\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
    "\"seconds\"=dword:00000000\n";
// The two leading newlines end the bad part's line and leave a blank line. A second section of the
// same key then adds "size".
constexpr std::string_view after_bad_part =
    "\n\n[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\"size\"=dword:0000004b\n";

struct BadPartCase {
  // The label is shown by SCOPED_TRACE when a case fails.
  const char* label;
  std::string part;
  std::size_t last_line;  // the part's last line that is not blank
  // This is the text expected after the colon in the warning.
  std::string reason;
  bool ends_the_file = false;  // a file cut short: nothing comes after it
};

const BadPartCase bad_part_cases[] = {
    {"a dword with a letter", R"("wave"=dword:1x)", 8, "a dword that is not 1 to 8 hexadecimal digits"},
    {"a NUL in a name", std::string("\"wa\0ve\"=dword:1", 15), 8, "an unreadable value name"},
    {"a line that is not UTF-8", "\"wave\"=\"\xFF\"", 8, "a line that is not UTF-8 text"},
    {"a value deletion", R"("wave"=-)", 8, "a value deletion, which a registry file does not hold"},
    {"bytes with a bad continuation", "\"wave\"=hex:01,\\\n  zz,02", 9, "a byte that is not two hexadecimal digits"},
    {"bytes cut short before a blank line", "\"wave\"=hex:01,\\", 8, "bytes that go on past the end of the value"},
    {"a key outside the roots with what is under it", "[HKEY_NOWHERE\\Software]\n\"wave\"=dword:1\n\n; a note", 11,
     "a key outside the registry's roots"},
    {"a key deletion", "[-HKEY_CURRENT_USER\\Software]\n\"wave\"=dword:1", 9,
     "a key deletion, which a registry file does not hold"},
    {"a key line that is not UTF-8", "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel\xFF]\n\"wave\"=dword:1", 9,
     "a line that is not UTF-8 text"},
    {"a text cut short at the end", R"("wave"="unfinish)", 8, "a text without its closing quote", true},
    {"bytes cut short at the end", "\"wave\"=hex:01,\\", 8, "bytes that go on past the end of the value", true},
    {"a name cut short at the end", R"("wa)", 8, "a text without its closing quote", true},
};

TEST_F(RegistryTest, AnUnreadablePartIsSkippedWithAWarningAndKeptWhenTheFileIsWritten) {
  for (const auto& c : bad_part_cases) {
    SCOPED_TRACE(c.label);
    write_file(file_, std::string(before_bad_part) + c.part + (c.ends_the_file ? "" : std::string(after_bad_part)));
    const auto warning = c.last_line == 8
                             ? fmt::format("Skipping line 8 of the registry file {}: {}", file_.string(), c.reason)
                             : fmt::format("Skipping lines 8 to {} of the registry file {}: {}", c.last_line,
                                           file_.string(), c.reason);
    testing::LogCapture capture("warn");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"seconds"), (Stored{REG_DWORD, Bytes{0, 0, 0, 0}}));
    // "size" exists only when after_bad_part follows the bad part.
    EXPECT_EQ(query(key, u"size").has_value(), !c.ends_the_file);
    EXPECT_FALSE(query(key, u"wave").has_value());
    RegCloseKey(key);
    EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{warning});

    // A change keeps every value and the part as it stands, under its key.
    key = create();
    ASSERT_EQ(set(key, u"lights", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const bool continued = c.part.ends_with('\\');
    // The part stays under the Tindravel key, after its values. A part ending in a backslash gets
    // an extra blank line, so that its continuation ends there instead of joining the line after
    // it.
    EXPECT_EQ(read_file(file_), std::string(header) +
                                    "[HKEY_CURRENT_USER\\Software\\Elsewhere]\n"
                                    "\"keep\"=dword:00000007\n"
                                    "\n"
                                    "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                    "\"seconds\"=dword:00000000\n" +
                                    (c.ends_the_file ? "" : "\"size\"=dword:0000004b\n") +
                                    "\"lights\"=dword:00000001\n" + c.part + "\n" + (continued ? "\n" : "") + "\n");
    EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));

    // Read again, the part is skipped again and nothing else.
    capture.clear();
    // Opening a different key still reads the whole file. So the part is skipped again with a
    // warning, of which only the reason at its end is checked.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Elsewhere", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"keep"), (Stored{REG_DWORD, Bytes{7, 0, 0, 0}}));
    RegCloseKey(key);
    const auto again = capture.messages(log::Level::Warn);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_THAT(again[0], ::testing::EndsWith(c.reason));
  }
}

TEST_F(RegistryTest, ALogLineShowsAPathThatIsNotPlainTextInItsDebugForm) {
  // The path holds a byte that is not UTF-8 and a newline. The log shows it in quotes, with \xff
  // and \n escapes.
  file_ = folder_ / "odd\xFF\nname.reg";
  ::setenv("QUILLMERE_REGISTRY_FILE", file_.c_str(), 1);
  write_file(file_, std::string(header) + "[HKEY_CURRENT_USER]\n\"v\"=dword:1x\n");
  testing::LogCapture capture("warn");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(capture.messages(log::Level::Warn),
            (std::vector<std::string>{"Skipping line 4 of the registry file \"" + folder_.string() +
                                      "/odd\\xff\\nname.reg\": a dword that is not 1 to 8 hexadecimal digits"}));
}

// Skipped lines are kept inside the hive, so format_hive puts them back under the key where they
// were found. Parsing the written text again gives an equal hive.
TEST(RegistryHive, UnreadLinesAreWrittenBackWhereTheyWereFoundAndReadTheSameAgain) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "\"early\"=dword:1\r\n"
      "[HKEY_CURRENT_USER\\A]\r\n"
      "\"cut\"=hex:01,\\\r\n"
      "\r\n"
      "\"good\"=dword:2\r\n"
      "[HKEY_CURRENT_USER\\B]\n"
      "  \"two\"=hex:zz,\\\n"
      "   01\n"
      "[HKEY_CURRENT_USER\\a]\n"
      "\"later\"=hex:0g\n";
  const auto parsed = parse_hive(text);
  ASSERT_TRUE(parsed) << parsed.message();
  std::vector<std::string> skipped;
  for (const auto& lines : parsed->skipped)
    skipped.push_back(fmt::format("{}-{}: {}", lines.first, lines.last, lines.reason));
  EXPECT_EQ(skipped,
            (std::vector<std::string>{
                "2-2: a value before the first key", "4-4: bytes that go on past the end of the value",
                "8-9: a byte that is not two hexadecimal digits", "11-11: a byte that is not two hexadecimal digits"}));
  // The early line stays above the first key. Under A, the good value is written first, then its
  // skipped lines. "later", found under [HKEY_CURRENT_USER\a], is written under A because key
  // names match regardless of case. B's indented lines are kept exactly as they were.
  const std::string written =
      "Windows Registry Editor Version 5.00\n\n"
      "\"early\"=dword:1\n\n"
      "[HKEY_CURRENT_USER\\A]\n"
      "\"good\"=dword:00000002\n"
      "\"cut\"=hex:01,\\\n\n"
      "\"later\"=hex:0g\n\n"
      "[HKEY_CURRENT_USER\\B]\n"
      "  \"two\"=hex:zz,\\\n"
      "   01\n\n";
  EXPECT_EQ(format_hive(parsed->hive), written);
  const auto again = parse_hive(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->hive, parsed->hive);
}

}  // namespace
}  // namespace quillmere::windows::win32
