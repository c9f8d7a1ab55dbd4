// The settings store: what each stored type and byte layout loads as, what a
// save writes, deletes and leaves alone, and how its errors come back.

#include "settings_store.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "support/registry_folder.h"

namespace quillmere::windows {
namespace {

namespace fs = std::filesystem;
using namespace win32;
using core::OptionKind;
using core::OptionSpec;
using core::Rgb;
using core::Settings;
using core::SettingValue;
using core::TimeFormat;
using Bytes = std::vector<BYTE>;
using testing::read_file;
using testing::utf16_bytes;

// load_settings and save_settings take this short name, while the helpers reach the same values
// through product_key, so the two must name the same key.
constexpr std::string_view product = "Tindravel";
constexpr LPCWSTR product_key = u"Software\\Quillmere\\Tindravel";

// The shape of the host's table: one colour, five truth values, a time format
// and a size, in the order in which they are written.
const OptionSpec host_like_options[] = {
    {OptionKind::Color{Rgb{32, 32, 32}}, "backgroundcolor", "Background color"},
    {OptionKind::Boolean{true}, "seconds", "Seconds"},
    {OptionKind::Boolean{true}, "countdown", "Countdown"},
    {OptionKind::Boolean{true}, "lights", "Lights"},
    {OptionKind::Boolean{true}, "snow", "Snow"},
    {OptionKind::Boolean{false}, "wave", "Wave"},
    {OptionKind::TimeFormat{TimeFormat::Auto}, "timeformat", "Time format"},
    {OptionKind::Number{90, 50, 100}, "size", "Size"},
};

// Kinds the host's table lacks: a choice and a number range below zero.
const OptionSpec choice_option{
    OptionKind::Choice{
        "on",
        {{"on", "On"}, {"off", "Off"}, {"a\nb", "Two lines"}, {"a\xEF\xBF\xBD", "Replaced"}, {"%home%", "Percent"}}},
    "mode", "Mode"};
// The range -10 to 10 lets reads check DWORDs whose bit pattern is negative, for example
// 0xFFFFFFFB as -5.
const OptionSpec signed_option{OptionKind::Number{0, -10, 10}, "offset", "Offset"};

// Looks a spec up by name, first in the two extra options and then in the host-like table. An
// unknown name throws, which fails the test instead of handing back a wrong spec.
const OptionSpec& option(std::string_view name) {
  if (name == choice_option.name) return choice_option;
  if (name == signed_option.name) return signed_option;
  for (const auto& o : host_like_options)
    if (o.name == name) return o;
  throw std::logic_error("no such option");
}

// Widens each byte to one UTF-16 unit, which is right only for ASCII. Every option name here is
// ASCII.
std::u16string to_u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Builds a DWORD in little-endian order, the order REG_DWORD stores. For example, dword(75) is
// {75, 0, 0, 0}, and dword(0xA0B0C0) is {0xC0, 0xB0, 0xA0, 0}.
Bytes dword(std::uint32_t n) {
  return {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16), static_cast<BYTE>(n >> 24)};
}

// Returns a copy with the extra bytes appended, used to give a UTF-16 string an odd trailing byte.
Bytes with(Bytes bytes, std::initializer_list<BYTE> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

// Adds raw-registry helpers, so the store's behaviour is set up and checked through plain Win32
// calls rather than through the store itself.
class SettingsStoreTest : public testing::RegistryFolderTest {
 protected:
  SettingsStoreTest() : RegistryFolderTest("settings-store-test") {}

  // Writes one value with exactly the given type and bytes, creating the key if needed, and so
  // bypasses the store's own encoding. An ASSERT inside this void helper returns only from the
  // helper, not from the test.
  static void store(LPCWSTR name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The stored type and bytes of a value, or none.
  static std::optional<std::pair<DWORD, Bytes>> stored(LPCWSTR name) {
    HKEY key = nullptr;
    // A key that does not exist yet, as before any save, also reports no value.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    // 8192 bytes holds every value these tests write. A larger value would end with
    // ERROR_MORE_DATA and be reported as no value.
    Bytes data(8192);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const auto status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Trims to the stored length, so that comparisons see exactly the bytes written.
    data.resize(size);
    return std::pair{type, data};
  }
};

// ---- Reading one value ---------------------------------------------------------------

struct ReadCase {
  // Shown through SCOPED_TRACE when a row fails.
  const char* label;
  // Serves both as the registry value name and as the key for looking up the spec that decides how
  // the value is read.
  const char* option;
  DWORD type;
  Bytes data;
  // An empty optional means the reader must return no setting at all for this row.
  std::optional<SettingValue> expected;
};

// The colour expected from every text row that parses. Its bytes 0xA0, 0xB0 and 0xC0 are the text
// a0b0c0 in any of the accepted spellings.
const auto colour = SettingValue::Color(Rgb{0xA0, 0xB0, 0xC0});

// All rows run in order against one key. Each row overwrites the previous value stored under its
// option's name, so no row depends on an earlier one.
const ReadCase read_cases[] = {
    // Truth values and numbers: a DWORD of four bytes in either byte order.
    {"boolean 1", "seconds", REG_DWORD, dword(1), SettingValue::Boolean(true)},
    {"boolean 0", "seconds", REG_DWORD, dword(0), SettingValue::Boolean(false)},
    {"boolean 2 is true", "seconds", REG_DWORD, dword(2), SettingValue::Boolean(true)},
    {"boolean big-endian 0 0 0 1", "seconds", REG_DWORD_BIG_ENDIAN, Bytes{0, 0, 0, 1}, SettingValue::Boolean(true)},
    {"boolean stored as the text true", "seconds", REG_SZ, utf16_bytes(u"true"), std::nullopt},
    {"boolean DWORD of three bytes", "seconds", REG_DWORD, Bytes{1, 0, 0}, std::nullopt},
    {"boolean DWORD of five bytes", "seconds", REG_DWORD, Bytes{1, 0, 0, 0, 0}, std::nullopt},
    {"boolean qword", "seconds", REG_QWORD, Bytes{1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    {"boolean binary", "seconds", REG_BINARY, dword(1), std::nullopt},
    {"number in range", "size", REG_DWORD, dword(75), SettingValue::Number(75)},
    {"number at min", "size", REG_DWORD, dword(50), SettingValue::Number(50)},
    {"number at max", "size", REG_DWORD, dword(100), SettingValue::Number(100)},
    {"number above max", "size", REG_DWORD, dword(120), std::nullopt},
    {"number below min", "size", REG_DWORD, dword(49), std::nullopt},
    {"number big-endian 0 0 0 1", "offset", REG_DWORD_BIG_ENDIAN, Bytes{0, 0, 0, 1}, SettingValue::Number(1)},
    {"number big-endian 75", "size", REG_DWORD_BIG_ENDIAN, Bytes{0, 0, 0, 75}, SettingValue::Number(75)},
    {"number as little-endian of big-endian bytes", "size", REG_DWORD, Bytes{0, 0, 0, 75}, std::nullopt},
    {"negative number", "offset", REG_DWORD, dword(static_cast<std::uint32_t>(-5)), SettingValue::Number(-5)},
    {"negative number below min", "offset", REG_DWORD, dword(static_cast<std::uint32_t>(-11)), std::nullopt},
    {"number qword", "size", REG_QWORD, Bytes{75, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    {"number as text", "size", REG_SZ, utf16_bytes(u"75"), std::nullopt},
    // Colours, time formats and choices: text of any string type.
    {"colour", "backgroundcolor", REG_SZ, utf16_bytes(u"#a0b0c0"), colour},
    {"colour in upper case", "backgroundcolor", REG_SZ, utf16_bytes(u"#A0B0C0"), colour},
    {"colour without #", "backgroundcolor", REG_SZ, utf16_bytes(u"a0b0c0"), colour},
    {"colour with blanks", "backgroundcolor", REG_SZ, utf16_bytes(u" \u3000#a0b0c0\t"), colour},
    {"colour too short", "backgroundcolor", REG_SZ, utf16_bytes(u"#a0b0"), std::nullopt},
    {"colour expandable", "backgroundcolor", REG_EXPAND_SZ, utf16_bytes(u"#a0b0c0"), colour},
    {"colour list of one", "backgroundcolor", REG_MULTI_SZ, utf16_bytes(u"#a0b0c0", 2), colour},
    {"colour list of two", "backgroundcolor", REG_MULTI_SZ, utf16_bytes(std::u16string(u"#a0b0c0\0#ffffff", 15), 2),
     std::nullopt},
    {"colour without its null", "backgroundcolor", REG_SZ, utf16_bytes(u"#a0b0c0", 0), colour},
    {"colour with many nulls", "backgroundcolor", REG_SZ, utf16_bytes(u"#a0b0c0", 4), colour},
    {"colour with an odd last byte", "backgroundcolor", REG_SZ, with(utf16_bytes(u"#a0b0c0"), {0x41}), colour},
    {"colour with a null inside", "backgroundcolor", REG_SZ, utf16_bytes(std::u16string(u"#a0\0b0c0", 8)),
     std::nullopt},
    {"colour as a DWORD", "backgroundcolor", REG_DWORD, dword(0xA0B0C0), std::nullopt},
    {"colour as binary text", "backgroundcolor", REG_BINARY, utf16_bytes(u"#a0b0c0"), std::nullopt},
    {"colour qword", "backgroundcolor", REG_QWORD, Bytes{1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    {"colour longer than the first buffer", "backgroundcolor", REG_SZ,
     utf16_bytes(std::u16string(3000, u' ') + u"#a0b0c0"), colour},
    {"time format 12", "timeformat", REG_SZ, utf16_bytes(u"12"), SettingValue::TimeFormat(TimeFormat::Hours12)},
    {"time format auto", "timeformat", REG_SZ, utf16_bytes(u"auto"), SettingValue::TimeFormat(TimeFormat::Auto)},
    {"time format Auto", "timeformat", REG_SZ, utf16_bytes(u"Auto"), std::nullopt},
    {"time format 12h", "timeformat", REG_SZ, utf16_bytes(u"12h"), std::nullopt},
    {"choice", "mode", REG_SZ, utf16_bytes(u"off"), SettingValue::Choice("off")},
    {"choice with blanks", "mode", REG_SZ, utf16_bytes(u" off "), SettingValue::Choice("off")},
    {"choice by its label", "mode", REG_SZ, utf16_bytes(u"Off"), std::nullopt},
    {"choice from a list: nulls become line feeds", "mode", REG_MULTI_SZ, utf16_bytes(std::u16string(u"a\0b", 3), 2),
     SettingValue::Choice("a\nb")},
    {"choice with an unpaired surrogate", "mode", REG_SZ, utf16_bytes(u"a\xD800"),
     SettingValue::Choice("a\xEF\xBF\xBD")},
    {"choice with a lone low surrogate", "mode", REG_SZ, utf16_bytes(u"a\xDC00"),
     SettingValue::Choice("a\xEF\xBF\xBD")},
    {"choice with variables kept", "mode", REG_EXPAND_SZ, utf16_bytes(u"%home%"), SettingValue::Choice("%home%")},
};

// For each row, the test stores the raw value and reopens the key read-only. The reader must then
// return the option's name paired with the decoded value, or nothing.
TEST_F(SettingsStoreTest, ReadsEachValueByTheOptionsKind) {
  for (const auto& c : read_cases) {
    // Labels every failure inside this iteration with the row's label.
    SCOPED_TRACE(c.label);
    store(to_u16(c.option).c_str(), c.type, c.data);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_SUCCESS);
    const auto setting = read_registry_setting(key, option(c.option));
    RegCloseKey(key);
    if (c.expected) {
      ASSERT_TRUE(setting.has_value());
      EXPECT_EQ(setting->first, c.option);
      EXPECT_EQ(setting->second, *c.expected);
    } else {
      // gtest evaluates the streamed message only when the expectation fails, and that happens
      // only when a value is present, so the dereference shows the unexpected result.
      EXPECT_FALSE(setting.has_value()) << setting->second;
    }
  }
}

// Another value in the key does not stand in for the missing one, and no default is made up
// either.
TEST_F(SettingsStoreTest, AMissingValueIsNoSetting) {
  store(u"other", REG_DWORD, dword(1));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_FALSE(read_registry_setting(key, option("seconds")).has_value());
  RegCloseKey(key);
}

// ---- Loading and saving the table -------------------------------------------------------

// Every option of the host-like table with a value other than its default.
Settings full_settings() {
  // In the save test, colour 10, 188, 222 is written as #0abcde and size 75 as dword:0000004b.
  Settings settings;
  settings.insert("backgroundcolor", SettingValue::Color(Rgb{10, 188, 222}));
  settings.insert("seconds", SettingValue::Boolean(false));
  settings.insert("countdown", SettingValue::Boolean(true));
  settings.insert("lights", SettingValue::Boolean(false));
  settings.insert("snow", SettingValue::Boolean(true));
  settings.insert("wave", SettingValue::Boolean(true));
  settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Hours24));
  settings.insert("size", SettingValue::Number(75));
  return settings;
}

// The same options with every value different from `full_settings`.
Settings alternative_settings() {
  // The concurrency tests take a load that equals neither this table nor full_settings as a sign
  // that two saves were mixed.
  Settings settings;
  settings.insert("backgroundcolor", SettingValue::Color(Rgb{1, 2, 3}));
  settings.insert("seconds", SettingValue::Boolean(true));
  settings.insert("countdown", SettingValue::Boolean(false));
  settings.insert("lights", SettingValue::Boolean(true));
  settings.insert("snow", SettingValue::Boolean(false));
  settings.insert("wave", SettingValue::Boolean(false));
  settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Hours12));
  settings.insert("size", SettingValue::Number(60));
  return settings;
}

// A load without a file returns an empty table and must not create the file as a side effect.
TEST_F(SettingsStoreTest, WithoutTheKeyLoadingGivesNothingAndCreatesNothing) {
  EXPECT_EQ(load_settings(product, host_like_options), Settings{});
  EXPECT_FALSE(fs::exists(file_));
}

// The exact text fixes the header, the key line and the table's order. Colours are lower-case
// #rrggbb strings, booleans and numbers are eight-digit hex dwords, and the time format is a
// string; a blank line ends the key.
TEST_F(SettingsStoreTest, SavingCreatesTheKeyWithEveryValueAndLoadingGivesThemBack) {
  ASSERT_EQ(save_settings(product, host_like_options, full_settings()), ERROR_SUCCESS);
  EXPECT_EQ(read_file(file_),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
            "\"backgroundcolor\"=\"#0abcde\"\n"
            "\"seconds\"=dword:00000000\n"
            "\"countdown\"=dword:00000001\n"
            "\"lights\"=dword:00000000\n"
            "\"snow\"=dword:00000001\n"
            "\"wave\"=dword:00000001\n"
            "\"timeformat\"=\"24\"\n"
            "\"size\"=dword:0000004b\n"
            "\n");
  EXPECT_EQ(load_settings(product, host_like_options), full_settings());
}

// The stored type follows the value's own variant, not the option's kind. A name that is not among
// the given options is never written.
TEST_F(SettingsStoreTest, ValuesAreWrittenByTheirOwnVariant) {
  const OptionSpec options[] = {option("seconds"), option("size"), option("mode"), option("offset"),
                                option("timeformat")};
  Settings settings;
  settings.insert("seconds", SettingValue::Number(7));  // not the option's kind: written as it is
  settings.insert("size", SettingValue::Choice("big"));
  settings.insert("mode", SettingValue::Choice("off"));
  settings.insert("offset", SettingValue::Number(-2));
  settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Auto));
  settings.insert("unlisted", SettingValue::Boolean(true));  // not an option: not written
  ASSERT_EQ(save_settings(product, options, settings), ERROR_SUCCESS);
  EXPECT_EQ(stored(u"seconds"), (std::pair{REG_DWORD, dword(7)}));
  EXPECT_EQ(stored(u"size"), (std::pair{REG_SZ, utf16_bytes(u"big")}));
  EXPECT_EQ(stored(u"mode"), (std::pair{REG_SZ, utf16_bytes(u"off")}));
  // -2 as a 32-bit two's-complement little-endian DWORD is FE FF FF FF.
  EXPECT_EQ(stored(u"offset"), (std::pair{REG_DWORD, Bytes{0xFE, 0xFF, 0xFF, 0xFF}}));
  // TimeFormat::Auto is stored as the text auto, the same text the reader accepts.
  EXPECT_EQ(stored(u"timeformat"), (std::pair{REG_SZ, utf16_bytes(u"auto")}));
  EXPECT_FALSE(stored(u"unlisted").has_value());
}

// A colour read in another spelling is normalised when it is saved: A0B0C0 loads as the colour and
// goes back as #a0b0c0.
TEST_F(SettingsStoreTest, AColourLoadedInAnotherFormIsSavedInTheLowerCaseFormWithHash) {
  store(u"backgroundcolor", REG_SZ, utf16_bytes(u"A0B0C0"));
  const auto settings = load_settings(product, host_like_options);
  EXPECT_EQ(settings.color("backgroundcolor"), (Rgb{0xA0, 0xB0, 0xC0}));
  ASSERT_EQ(save_settings(product, host_like_options, settings), ERROR_SUCCESS);
  EXPECT_EQ(stored(u"backgroundcolor"), (std::pair{REG_SZ, utf16_bytes(u"#a0b0c0")}));
}

// Three values are left out of the load. Seconds is text, size is 120, above its maximum of 100,
// and snow is a QWORD. Only wave loads, and unrelated is outside the table.
TEST_F(SettingsStoreTest, UnusableValuesAreLeftOutAndOtherValuesAreNeitherReadNorTouched) {
  store(u"seconds", REG_SZ, utf16_bytes(u"true"));
  store(u"size", REG_DWORD, dword(120));
  store(u"snow", REG_QWORD, Bytes{1, 0, 0, 0, 0, 0, 0, 0});
  store(u"wave", REG_DWORD, dword(1));
  store(u"unrelated", REG_BINARY, Bytes{1, 2, 3});
  Settings expected;
  expected.insert("wave", SettingValue::Boolean(true));
  EXPECT_EQ(load_settings(product, host_like_options), expected);

  // The save deletes the table's values that are not in expected, but leaves the value whose name
  // is not in the table as it was.
  ASSERT_EQ(save_settings(product, host_like_options, expected), ERROR_SUCCESS);
  EXPECT_EQ(stored(u"unrelated"), (std::pair{REG_BINARY, Bytes{1, 2, 3}}));
}

TEST_F(SettingsStoreTest, SavingWithoutAnOptionDeletesItsValueAndAMissingValueIsNoError) {
  ASSERT_EQ(save_settings(product, host_like_options, full_settings()), ERROR_SUCCESS);
  Settings without_colour;
  // Copies full_settings without the colour, so that the second save must delete the colour's
  // stored value.
  for (const auto& [name, value] : full_settings())
    if (name != "backgroundcolor") without_colour.insert(name, value);
  ASSERT_EQ(save_settings(product, host_like_options, without_colour), ERROR_SUCCESS);
  EXPECT_FALSE(stored(u"backgroundcolor").has_value());
  // Again: the value that is already gone is no error.
  EXPECT_EQ(save_settings(product, host_like_options, without_colour), ERROR_SUCCESS);
  // A deleted option comes back absent, not as its default.
  EXPECT_EQ(load_settings(product, host_like_options), without_colour);
}

TEST_F(SettingsStoreTest, AFailingThirdWriteLeavesTheFirstTwoWrittenAndTheRestUntouched) {
  Settings old_settings;
  // Every option starts at its default, except timeformat, which is set to 12 so that it differs
  // from both its default and full_settings.
  for (const auto& o : host_like_options) old_settings.insert(o.name, o.kind.default_value());
  old_settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Hours12));
  ASSERT_EQ(save_settings(product, host_like_options, old_settings), ERROR_SUCCESS);

  int writes = 0;
  // The check is called once per registry write, and its result stands for that write. Failing the
  // third one with ERROR_ACCESS_DENIED makes the save return that code.
  set_write_check([&] { return ++writes == 3 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS; });
  EXPECT_EQ(save_settings(product, host_like_options, full_settings()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(writes, 3);  // nothing was tried after the failure
  // An empty function restores ordinary writes for the load below.
  set_write_check({});

  const auto loaded = load_settings(product, host_like_options);
  for (std::size_t i = 0; i < std::size(host_like_options); ++i) {
    const auto& name = host_like_options[i].name;
    SCOPED_TRACE(name);
    // Writes go in table order. The first two options, backgroundcolor and seconds, therefore hold
    // the new values, while the failed third and all later options keep the old ones.
    EXPECT_EQ(loaded.get(name), i < 2 ? full_settings().get(name) : old_settings.get(name));
  }
}

TEST_F(SettingsStoreTest, DeletionResultsThatMeanTheValueIsGoneCountAsSuccess) {
  struct Case {
    LSTATUS deletion;
    LSTATUS save;
  };
  // Results meaning the value or its path is already gone, including drive and network-name
  // variants, count as a successful deletion. Any other result ends the save with that code.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, ERROR_SUCCESS}, {ERROR_PATH_NOT_FOUND, ERROR_SUCCESS},
      {ERROR_INVALID_DRIVE, ERROR_SUCCESS},  {ERROR_BAD_NETPATH, ERROR_SUCCESS},
      {ERROR_BAD_NET_NAME, ERROR_SUCCESS},   {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {ERROR_CANTWRITE, ERROR_CANTWRITE},    {ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
  };
  const OptionSpec options[] = {option("seconds"), option("wave")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deletion);
    // Only the first option is absent, so the first write is its deletion.
    int writes = 0;
    // Only the first write, the deletion of seconds, gets the chosen result.
    set_write_check([&] { return ++writes == 1 ? c.deletion : ERROR_SUCCESS; });
    Settings settings;
    settings.insert("wave", SettingValue::Boolean(true));
    EXPECT_EQ(save_settings(product, options, settings), c.save);
    // On success the save goes on to write wave, two writes in all. On failure it stops after the
    // deletion.
    EXPECT_EQ(writes, c.save == ERROR_SUCCESS ? 2 : 1);
  }
}

TEST_F(SettingsStoreTest, AKeyThatCannotBeCreatedFailsTheSaveBeforeAnyWrite) {
  // A regular file named plain stands where the hive's folder is expected, so the key cannot be
  // created there.
  std::ofstream(folder_ / "plain") << "a file";
  ::setenv("QUILLMERE_REGISTRY_FILE", (folder_ / "plain" / "registry.reg").c_str(), 1);
  int writes = 0;
  set_write_check([&] { return ++writes, ERROR_SUCCESS; });
  EXPECT_EQ(save_settings(product, host_like_options, full_settings()), ERROR_CANTWRITE);
  // The save fails when the key is opened, before any value is written.
  EXPECT_EQ(writes, 0);
  // A load from the unreachable path gives an empty table rather than an error.
  EXPECT_EQ(load_settings(product, host_like_options), Settings{});
}

TEST_F(SettingsStoreTest, AFileCutShortInItsFirstLineLoadsAsNothingAndIsKeptAsideWhenSaving) {
  // A header cut off partway makes the whole file unreadable, so nothing loads from it.
  const std::string garbage = "Windows Registry Edit";
  std::ofstream(file_, std::ios::binary) << garbage;
  EXPECT_EQ(load_settings(product, host_like_options), Settings{});
  ASSERT_EQ(save_settings(product, host_like_options, full_settings()), ERROR_SUCCESS);
  EXPECT_EQ(load_settings(product, host_like_options), full_settings());
  int kept = 0;
  // The save moves the unreadable file aside under a registry.reg.damaged- name, one copy holding
  // its exact bytes, and writes a fresh file.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path().filename().string().starts_with("registry.reg.damaged-")) {
      EXPECT_EQ(read_file(entry.path()), garbage);
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(SettingsStoreTest, OneBadLineLeavesTheOtherSettingsLoadedAndASaveKeepsItAndTheOtherKeys) {
  // The stray character after the hex digit spoils only this line.
  const std::string bad_line = "\"wave\"=dword:1x";
  std::ofstream(file_, std::ios::binary) << "Windows Registry Editor Version 5.00\n"
                                            "\n"
                                            "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                            "\"backgroundcolor\"=\"#0abcde\"\n"
                                            "\"seconds\"=dword:00000000\n"
                                            "\"countdown\"=dword:00000001\n"
                                            "\"lights\"=dword:00000000\n"
                                            "\"snow\"=dword:00000001\n"
                                         << bad_line << "\n"
                                         << "\"timeformat\"=\"24\"\n"
                                            "\"size\"=dword:0000004b\n"
                                            "\n"
                                            "[HKEY_CURRENT_USER\\Software\\Other]\n"
                                            "\"kept\"=\"yes\"\n";
  Settings expected = full_settings();
  Settings without_wave;
  for (const auto& [name, value] : expected)
    if (name != "wave") without_wave.insert(name, value);
  const auto loaded = load_settings(product, host_like_options);
  // Only wave, whose line is bad, is missing from the load. The lines before and after it still
  // load.
  EXPECT_EQ(loaded, without_wave);

  // The dialog's OK: every value written, the bad line kept for the user to mend.
  ASSERT_EQ(save_settings(product, host_like_options, expected), ERROR_SUCCESS);
  EXPECT_EQ(load_settings(product, host_like_options), expected);
  const auto text = read_file(file_);
  // The new wave line is written just before the kept bad line, and the other key's section
  // survives unchanged.
  EXPECT_NE(text.find("\"wave\"=dword:00000001\n" + bad_line + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Other]\n\"kept\"=\"yes\"\n"), std::string::npos) << text;
  // A file with only bad lines is rewritten in place rather than moved aside as damaged.
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("registry.reg.damaged-"));
}

TEST_F(SettingsStoreTest, AFileThatIsRefusedLoadsAsNothingAndASaveOverItFailsAndLeavesIt) {
  // A FIFO at the hive path cannot be taken as a hive. The load returns nothing, and the save
  // refuses with ERROR_NOT_REGISTRY_FILE, leaving the FIFO in place.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_EQ(load_settings(product, host_like_options), Settings{});
  EXPECT_EQ(save_settings(product, host_like_options, full_settings()), ERROR_NOT_REGISTRY_FILE);
  EXPECT_EQ(fs::status(file_).type(), fs::file_type::fifo);
}

// Counts, from the events of the hive's folder, how often the hive file is
// opened and how often another file is renamed over it.
class HiveFileEvents {
 public:
  struct Counts {
    int opened = 0;
    // Counts IN_MOVED_TO, the event a rename onto registry.reg produces.
    int replaced = 0;
    bool operator==(const Counts&) const = default;
  };

  // The folder is watched rather than the file, so a rename onto the file is still seen.
  // Non-blocking mode lets take() drain the queue and return instead of waiting.
  explicit HiveFileEvents(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO), 0);
  }
  ~HiveFileEvents() { ::close(fd_); }

  // The events since the last call. The system queues them before the call
  // that caused them returns.
  Counts take() {
    Counts counts;
    // The buffer is aligned for inotify_event so the casts below are valid. Each read returns only
    // whole event records.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // With IN_NONBLOCK, an empty queue makes read return -1 with EAGAIN, which ends the loop.
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
        // len is zero for events about the watched folder itself. Events naming other files in the
        // folder are ignored.
        if (event->len > 0 && std::string_view(event->name) == "registry.reg") {
          if (event->mask & IN_OPEN) ++counts.opened;
          if (event->mask & IN_MOVED_TO) ++counts.replaced;
        }
        // Each record is the fixed header followed by len bytes of padded name.
        i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return counts;
  }

 private:
  int fd_;
};

// gtest finds this through argument-dependent lookup and uses it to print Counts in failure
// messages.
void PrintTo(const HiveFileEvents::Counts& counts, std::ostream* out) {
  *out << "opened " << counts.opened << ", replaced " << counts.replaced;
}

TEST_F(SettingsStoreTest, ALoadReadsTheFileOnceAndASaveReadsItOnceAndReplacesItOnce) {
  ASSERT_EQ(save_settings(product, host_like_options, full_settings()), ERROR_SUCCESS);
  HiveFileEvents events(folder_);
  EXPECT_EQ(load_settings(product, host_like_options), full_settings());
  // The load opens the file exactly once and renames nothing.
  EXPECT_EQ(events.take(), (HiveFileEvents::Counts{1, 0}));
  ASSERT_EQ(save_settings(product, host_like_options, alternative_settings()), ERROR_SUCCESS);
  // The changing save opens the file once, to read it, and replaces it once by rename. It never
  // opens registry.reg itself for writing, because that would count a second open.
  EXPECT_EQ(events.take(), (HiveFileEvents::Counts{1, 1}));
  // A save that changes nothing leaves the file as it is.
  ASSERT_EQ(save_settings(product, host_like_options, alternative_settings()), ERROR_SUCCESS);
  // The unchanged save still opens the file once to read it, but renames nothing over it.
  EXPECT_EQ(events.take(), (HiveFileEvents::Counts{1, 0}));
}

// ---- Other processes -----------------------------------------------------------------------

// A child process that saves `first` and `second` in turn until it is killed
// (or `rounds` times).
pid_t start_saving(const Settings& first, const Settings& second, int rounds = -1) {
  // The forked child keeps the test's hive path. _exit ends it without running the parent's exit
  // handlers or gtest's teardown.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A negative rounds value means the child loops until killed. A failed save exits with status
    // 1 for the parent to see.
    for (int i = 0; rounds < 0 || i < rounds; ++i) {
      if (save_settings(product, host_like_options, i % 2 == 0 ? first : second) != ERROR_SUCCESS) ::_exit(1);
    }
    ::_exit(0);
  }
  return pid;
}

TEST_F(SettingsStoreTest, AKilledSaveLeavesTheOldOrTheNewSettingsWhole) {
  const Settings a = full_settings();
  const Settings b = alternative_settings();
  // The child saves without a pause, so a kill at any moment most likely
  // lands inside a save, at a different point of it each time.
  std::mt19937 random(12345);
  // Each delay is from 0 to 20 ms.
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(save_settings(product, host_like_options, a), ERROR_SUCCESS);
    const pid_t pid = start_saving(b, a);
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Had the child finished by itself, the kill would have interrupted nothing. With rounds at -1
    // it ends early only on a failed save.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";

    // The file holds the settings of the last save that ended, whole.
    const auto loaded = load_settings(product, host_like_options);
    // Whichever save was cut off, the file still holds the last finished save, whole.
    EXPECT_TRUE(loaded == a || loaded == b) << ::testing::PrintToString(loaded);
  }
  // No round's opening save found a damaged file to move aside, so no kill left one behind.
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("registry.reg.damaged-"));
}

TEST_F(SettingsStoreTest, TwoProcessesSavingAtOnceTakeTurnsAndAReaderNeverSeesAMix) {
  const Settings a = full_settings();
  const Settings b = alternative_settings();
  ASSERT_EQ(save_settings(product, host_like_options, a), ERROR_SUCCESS);
  // Each process saves only its own settings, over and over, while this one
  // loads them, as a screensaver starting meanwhile would: each load finds
  // the settings of one save, whole.
  const pid_t first = start_saving(a, a, 100);
  const pid_t second = start_saving(b, b, 100);
  int running = 2;
  int mixed = 0;
  int loads = 0;
  // Loads go on until both children have been reaped.
  while (running > 0) {
    const auto loaded = load_settings(product, host_like_options);
    ++loads;
    if (loaded != a && loaded != b) ++mixed;
    for (pid_t pid : {first, second}) {
      int status = 0;
      // WNOHANG polls without blocking. A child is reaped only once, so running counts down
      // exactly twice.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        --running;
        // An exit status of 0 means every save in that child succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
    }
  }
  EXPECT_GT(loads, 0);
  EXPECT_EQ(mixed, 0);
  // Once both children are done, the file holds one of the two tables whole.
  const auto loaded = load_settings(product, host_like_options);
  EXPECT_TRUE(loaded == a || loaded == b);
}

}  // namespace
}  // namespace quillmere::windows
