// The registry layer over its hive file: the file's text, what changes keep,
// damaged files, error codes and the reported sizes.

#include "platform/registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/registry_folder.h"

namespace quillmere::windows::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;
using ::testing::HasSubstr;
using testing::read_file;
using testing::utf16_bytes;

constexpr LPCWSTR product_key = u"Software\\Quillmere\\Tindravel";
constexpr std::string_view header = "Windows Registry Editor Version 5.00\n\n";

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct Stored {
  DWORD type = 0;
  Bytes data;
  bool operator==(const Stored&) const = default;
};

class RegistryTest : public testing::RegistryFolderTest {
 protected:
  RegistryTest() : RegistryFolderTest("registry-test") {}

  HKEY create(LPCWSTR sub_key = product_key, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }

  static LSTATUS set(HKEY key, LPCWSTR name, DWORD type, const Bytes& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  }

  // The value read with a buffer that is large enough.
  static std::optional<Stored> query(HKEY key, LPCWSTR name) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    Stored stored;
    stored.data.resize(size);
    if (RegQueryValueExW(key, name, nullptr, &stored.type, stored.data.data(), &size) != ERROR_SUCCESS)
      return std::nullopt;
    stored.data.resize(size);
    return stored;
  }

  std::vector<std::string> files_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- The file's text ------------------------------------------------------------

struct FormatCase {
  const char* label;
  DWORD type;
  Bytes data;
  std::string line;  // how the value named "v" is written
};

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
    {"expandable string", REG_EXPAND_SZ, utf16_bytes(u"%HOME%"), "\"v\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00"},
    {"string list", REG_MULTI_SZ, utf16_bytes(std::u16string(u"a\0b\0", 4)), "\"v\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
    {"binary", REG_BINARY, Bytes{0xDE, 0xAD}, "\"v\"=hex:de,ad"},
    {"empty binary", REG_BINARY, Bytes{}, "\"v\"=hex:"},
    {"no type", REG_NONE, Bytes{7}, "\"v\"=hex(0):07"},
    {"unknown type", 0x12345678, Bytes{1}, "\"v\"=hex(12345678):01"},
};

TEST_F(RegistryTest, EveryTypeIsWrittenReadablyAndReadBackByteForByte) {
  for (const auto& c : format_cases) {
    SCOPED_TRACE(c.label);
    HKEY key = create();
    ASSERT_EQ(set(key, u"v", c.type, c.data), ERROR_SUCCESS);
    EXPECT_EQ(read_file(file_),
              std::string(header) + "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n" + c.line + "\n\n");
    EXPECT_EQ(query(key, u"v"), (Stored{c.type, c.data}));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    fs::remove(file_);
  }
}

TEST_F(RegistryTest, LongDataIsWrappedOnContinuedLinesAndReadBack) {
  Bytes data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  HKEY key = create();
  ASSERT_EQ(set(key, u"long", REG_BINARY, data), ERROR_SUCCESS);
  RegCloseKey(key);

  std::istringstream lines(read_file(file_));
  std::string line;
  int continued = 0;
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

TEST_F(RegistryTest, ReadsTheUtf16FilesOfTheRegistryEditor) {
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                              u"[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\r\n"
                              u"\"backgroundcolor\"=\"#a0b0c0\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (BYTE b : utf16_bytes(text, 0)) bytes += static_cast<char>(b);
  write_file(file_, bytes);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(query(key, u"backgroundcolor"), (Stored{REG_SZ, utf16_bytes(u"#a0b0c0")}));
  RegCloseKey(key);
}

TEST_F(RegistryTest, AChangeReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  HKEY key = create();
  ASSERT_EQ(set(key, u"a", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(set(key, u"b", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(read_file(file_), std::string(header) +
                                  "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                  "\"b\"=dword:00000002\n\n");
  EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryTest, TemporaryFilesOfAWriterThatDiedAreRemovedByTheNextWrite) {
  write_file(folder_ / "registry.reg.tmp-AbC123", "half a file");
  HKEY key = create();
  RegCloseKey(key);
  EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryTest, MissingFoldersAreCreated) {
  file_ = folder_ / "config" / "quillmere" / "registry.reg";
  ::setenv("QUILLMERE_REGISTRY_FILE", file_.c_str(), 1);
  HKEY key = create();
  ASSERT_NE(key, nullptr);
  RegCloseKey(key);
  EXPECT_TRUE(fs::is_regular_file(file_));
}

// ---- Damaged files ----------------------------------------------------------------

struct DamagedCase {
  const char* label;
  std::string text;
  std::string reason;
};

const DamagedCase damaged_cases[] = {
    {"garbage", std::string("\x00\x13\x37garbage\xFF", 11), "the text is not UTF-8"},
    {"no header", "[HKEY_CURRENT_USER\\Software]\n", "the first line is not \"Windows Registry Editor Version 5.00\""},
    {"truncated in continued bytes", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=hex:01,\\\n",
     "line 4: bytes that go on past the end of the file"},
    {"truncated in a text", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"unfinish",
     "line 4: a text without its closing quote"},
    {"value before any key", "Windows Registry Editor Version 5.00\n\"a\"=dword:1\n", "line 2: a value before the first key"},
    {"key deletion", "Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\Software]\n",
     "line 2: a key deletion, which a registry file does not hold"},
    {"unknown root", "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\Software]\n",
     "line 2: a key outside the registry's roots"},
    {"bad byte", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER]\n\"a\"=hex:123\n",
     "line 3: a byte that is not two hexadecimal digits"},
    {"long dword", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER]\n\"a\"=dword:123456789\n",
     "line 3: a dword that is not 1 to 8 hexadecimal digits"},
};

TEST_F(RegistryTest, ADamagedFileIsNeverOverwrittenButKeptAsideWithAWarning) {
  for (const auto& c : damaged_cases) {
    SCOPED_TRACE(c.label);
    write_file(file_, c.text);
    testing::LogCapture capture("warn");

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(capture.messages(log::Level::Warn),
              (std::vector<std::string>{fmt::format("Cannot read the registry file {}: {}", file_.string(), c.reason)}));
    EXPECT_EQ(read_file(file_), c.text);
    capture.clear();

    // The first change starts a new file; the old one is kept beside it.
    key = create();
    ASSERT_EQ(set(key, u"seconds", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().starts_with("registry.reg.damaged-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), c.text);
    EXPECT_EQ(capture.messages(log::Level::Warn),
              (std::vector<std::string>{fmt::format(
                  "The registry file {} cannot be parsed ({}); it is kept as {} and a new one is started",
                  file_.string(), c.reason, aside[0].string())}));
    EXPECT_EQ(read_file(file_), std::string(header) +
                                    "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                    "\"seconds\"=dword:00000000\n\n");
    fs::remove(aside[0]);
  }
}

TEST_F(RegistryTest, ADamagedFileIsNotMovedByChangesThatChangeNothing) {
  write_file(file_, "not a registry file");
  EXPECT_EQ(RegDeleteValueW(HKEY_CURRENT_USER, u"absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read_file(file_), "not a registry file");
  EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// ---- Error codes -------------------------------------------------------------------

TEST_F(RegistryTest, ErrorCodesAreThoseOfTheSystem) {
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  // No file yet: no key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(fs::exists(file_));

  HKEY writer = create();
  EXPECT_EQ(RegQueryValueExW(writer, u"absent", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(writer, u"absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\\\Quillmere", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 1, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(set(writer, u"line\nfeed", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExW(writer, u"v", &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(writer);

  // What a key was opened for is what it may do.
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(set(reader, u"v", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(reader, u"Below", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_ACCESS_DENIED);
  HKEY write_only = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_SET_VALUE, &write_only), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(write_only, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(write_only);

  // A key that disappeared from the file under an open handle.
  write_file(file_, header);
  EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);

  // A closed handle is no handle.
  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AFileThatCannotBeReadOrWrittenGivesAnError) {
  // The hive's path is a folder: it cannot be read, and it is left alone.
  fs::create_directory(file_);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_CANTREAD);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_CANTREAD);
  EXPECT_TRUE(fs::is_directory(file_));

  // The hive's folder is a file: nothing can be written.
  write_file(folder_ / "plain", "a file");
  ::setenv("QUILLMERE_REGISTRY_FILE", (folder_ / "plain" / "registry.reg").c_str(), 1);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_CANTWRITE);
  EXPECT_EQ(read_file(folder_ / "plain"), "a file");
}

TEST_F(RegistryTest, AReadOnlyFolderRefusesChangesAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  HKEY key = create();
  ASSERT_EQ(set(key, u"v", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);
  const auto before = read_file(file_);
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  key = create();
  EXPECT_EQ(set(key, u"v", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(read_file(file_), before);
}

TEST_F(RegistryTest, ATooSmallBufferGivesMoreDataWithTheSize) {
  HKEY key = create();
  const Bytes data(3000, 0xAB);
  ASSERT_EQ(set(key, u"big", REG_BINARY, data), ERROR_SUCCESS);

  Bytes buffer(2048, 0);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size());
  EXPECT_EQ(RegQueryValueExW(key, u"big", nullptr, &type, buffer.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3000u);
  EXPECT_EQ(type, REG_BINARY);

  buffer.resize(size);
  EXPECT_EQ(RegQueryValueExW(key, u"big", nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3000u);
  EXPECT_EQ(buffer, data);

  // Without a buffer only the size is answered.
  size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"big", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3000u);

  // An empty value fits any buffer, even one of no bytes.
  ASSERT_EQ(set(key, u"empty", REG_BINARY, Bytes{}), ERROR_SUCCESS);
  size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"empty", nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  RegCloseKey(key);
}

// ---- Names and keys ------------------------------------------------------------------

TEST_F(RegistryTest, NamesCompareWithoutRegardToCase) {
  HKEY key = create(u"Software\\Quillmere\\Tindravel\u00c4");
  ASSERT_EQ(set(key, u"Seconds", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(set(key, u"SECONDS", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);

  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\quillmere\\tindravel\u00e4", 0, KEY_READ, &again),
            ERROR_SUCCESS);
  EXPECT_EQ(query(again, u"seconds"), (Stored{REG_DWORD, Bytes{0, 0, 0, 0}}));
  RegCloseKey(again);
  // One value, under the name it was first given.
  EXPECT_THAT(read_file(file_), HasSubstr("\n\"Seconds\"=dword:00000000\n\n"));
}

TEST_F(RegistryTest, CreatingAKeySaysWhetherItWasNewAndMakesItsParentsExist) {
  DWORD disposition = 0;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quillmere", 0, KEY_READ, &parent), ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(RegOpenKeyExW(parent, u"Tindravel", 0, KEY_READ, &child), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(parent, u"Tindra", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  RegCloseKey(child);
  RegCloseKey(parent);
}

// ---- Where the file is -----------------------------------------------------------------

TEST(RegistryFilePath, FollowsTheEnvironment) {
  struct Case {
    const char* registry_file;
    const char* xdg_config_home;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/a/registry.reg", "/xdg", "/home/u", "/tmp/a/registry.reg"},
      {nullptr, "/xdg", "/home/u", "/xdg/quillmere/registry.reg"},
      {"", "/xdg/", "/home/u", "/xdg/quillmere/registry.reg"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/quillmere/registry.reg"},
      // A relative XDG_CONFIG_HOME is not a valid one and is passed over.
      {nullptr, "relative", "/home/u", "/home/u/.config/quillmere/registry.reg"},
  };
  const auto restore = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* saved_xdg_pointer = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved_xdg = saved_xdg_pointer ? std::optional<std::string>(saved_xdg_pointer) : std::nullopt;
  for (const auto& c : cases) {
    restore("QUILLMERE_REGISTRY_FILE", c.registry_file);
    restore("XDG_CONFIG_HOME", c.xdg_config_home);
    restore("HOME", c.home);
    EXPECT_EQ(registry_file_path(), std::filesystem::path(c.expected)) << c.expected;
  }
  ::unsetenv("QUILLMERE_REGISTRY_FILE");
  restore("XDG_CONFIG_HOME", saved_xdg ? saved_xdg->c_str() : nullptr);
  restore("HOME", saved_home.empty() ? nullptr : saved_home.c_str());
}

TEST(SystemErrorText, IsTheSystemsTextWithTheCode) {
  EXPECT_EQ(system_error_text(ERROR_ACCESS_DENIED), "Access is denied. (os error 5)");
  EXPECT_EQ(system_error_text(ERROR_DISK_FULL), "There is not enough space on the disk. (os error 112)");
  EXPECT_EQ(system_error_text(4242), "Unknown error. (os error 4242)");
}

}  // namespace
}  // namespace quillmere::windows::platform
