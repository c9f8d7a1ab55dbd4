// The registry layer over its hive file: the file's text, what changes keep,
// damaged files, error codes and the reported sizes.

#include "win32/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/registry_folder.h"
#include "win32/registry_hive.h"

namespace quillmere::windows::win32 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;
using ::testing::HasSubstr;
using ::testing::Not;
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
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                              nullptr),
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
  EXPECT_EQ(read_file(file_), std::string(header) +
                                  "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                  "\"backgroundcolor\"=\"#a0b0c0\"\n"
                                  "\"seconds\"=dword:00000001\n"
                                  "\"odd\xED\xA0\x80\"=dword:1\n\n");
}

TEST_F(RegistryTest, ChangesThroughAKeyAreWrittenTogetherByAFlushOrTheClose) {
  HKEY key = create();
  RegCloseKey(key);
  const auto empty_key = read_file(file_);
  key = create();
  ASSERT_EQ(set(key, u"a", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(read_file(file_), empty_key);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  EXPECT_THAT(read_file(file_), HasSubstr("\"a\"=dword:00000001\n"));
  ASSERT_EQ(set(key, u"b", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_THAT(read_file(file_), Not(HasSubstr("\"b\"")));
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_THAT(read_file(file_), HasSubstr("\"a\"=dword:00000001\n\"b\"=dword:00000002\n"));
  // A change through the root itself is written at once.
  ASSERT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"c", 0, REG_DWORD, Bytes{3, 0, 0, 0}.data(), 4), ERROR_SUCCESS);
  EXPECT_THAT(read_file(file_), HasSubstr("[HKEY_CURRENT_USER]\n\"c\"=dword:00000003\n"));
}

TEST_F(RegistryTest, AReaderSeesTheFileAsItWasWhenItWasOpened) {
  write_file(file_, std::string(header) + "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\"v\"=dword:1\n");
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  // Another program replaces the file.
  write_file(file_, std::string(header) +
                        "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\"v\"=dword:2\n"
                        "\"w\"=dword:3\n");
  EXPECT_EQ(query(reader, u"v"), (Stored{REG_DWORD, Bytes{1, 0, 0, 0}}));
  EXPECT_FALSE(query(reader, u"w").has_value());
  RegCloseKey(reader);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(query(reader, u"v"), (Stored{REG_DWORD, Bytes{2, 0, 0, 0}}));
  RegCloseKey(reader);

  // A reader opened while this program holds changes not yet written sees them.
  HKEY writer = create();
  ASSERT_EQ(set(writer, u"v", REG_DWORD, Bytes{4, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(query(reader, u"v"), (Stored{REG_DWORD, Bytes{4, 0, 0, 0}}));
  RegCloseKey(reader);
  RegCloseKey(writer);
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

TEST_F(RegistryTest, AFileReachedThroughALinkIsReplacedWhereTheLinkLeadsAndTheLinkStays) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> links;  // link (in the folder) and where it leads, in order
    const char* target;                                      // the file they lead to, in the folder
  };
  const Case cases[] = {
      {"a link to a file in another folder", {{"registry.reg", "dotfiles/registry.reg"}}, "dotfiles/registry.reg"},
      {"a link to a link",
       {{"registry.reg", "elsewhere.reg"}, {"elsewhere.reg", "dotfiles/registry.reg"}},
       "dotfiles/registry.reg"},
      {"a link out of a linked folder",
       {{"config", "dotfiles/config"}, {"registry.reg", "config/registry.reg"}},
       "dotfiles/config/registry.reg"},
  };
  const std::string before = std::string(header) +
                             "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                             "\"a\"=dword:00000001\n\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path dotfiles = folder_ / "dotfiles";
    fs::create_directories(dotfiles / "config");
    for (const auto& [link, leads_to] : c.links) fs::create_symlink(leads_to, folder_ / link);
    const fs::path target = folder_ / c.target;
    write_file(target, before);

    HKEY key = create();
    ASSERT_EQ(set(key, u"b", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read_file(target), before.substr(0, before.size() - 1) + "\"b\"=dword:00000002\n\n");
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(query(reader, u"b"), (Stored{REG_DWORD, Bytes{2, 0, 0, 0}}));
    RegCloseKey(reader);
    // No temporary file stays beside the file written.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
      if (entry.is_regular_file()) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"registry.reg"});

    for (const auto& [link, leads_to] : c.links) fs::remove(folder_ / link);
    fs::remove_all(dotfiles);
    fs::remove(folder_ / "registry.reg.lock");
  }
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
constexpr std::string_view after_bad_part =
    "\n\n[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\"size\"=dword:0000004b\n";

struct BadPartCase {
  const char* label;
  std::string part;
  std::size_t last_line;  // the part's last line that is not blank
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
    EXPECT_EQ(query(key, u"size").has_value(), !c.ends_the_file);
    EXPECT_FALSE(query(key, u"wave").has_value());
    RegCloseKey(key);
    EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{warning});

    // A change keeps every value and the part as it stands, under its key.
    key = create();
    ASSERT_EQ(set(key, u"lights", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const bool continued = c.part.ends_with('\\');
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
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Elsewhere", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"keep"), (Stored{REG_DWORD, Bytes{7, 0, 0, 0}}));
    RegCloseKey(key);
    const auto again = capture.messages(log::Level::Warn);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_THAT(again[0], ::testing::EndsWith(c.reason));
  }
}

TEST_F(RegistryTest, ALogLineShowsAPathThatIsNotPlainTextInItsDebugForm) {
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

// ---- Files that are no registry file ------------------------------------------------

const std::pair<const char*, std::string> not_registry_files[] = {
    {"garbage", std::string("\x00\x13\x37garbage\xFF", 11)},
    {"no header", "[HKEY_CURRENT_USER\\Software]\n\"a\"=dword:1\n"},
    {"a header cut short", "Windows Registry Edi"},
    {"UTF-16 without a header", std::string("\xFF\xFE[\x00]\x00", 6)},
};

TEST_F(RegistryTest, AFileThatIsNoRegistryFileIsNeverOverwrittenButKeptAsideWithAWarning) {
  const std::string reason = "the first line is not \"Windows Registry Editor Version 5.00\"";
  for (const auto& [label, text] : not_registry_files) {
    SCOPED_TRACE(label);
    write_file(file_, text);
    testing::LogCapture capture("warn");

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(capture.messages(log::Level::Warn),
              (std::vector<std::string>{fmt::format("Cannot read the registry file {}: {}", file_.string(), reason)}));
    EXPECT_EQ(read_file(file_), text);
    capture.clear();

    // The first change starts a new file; the old one is kept beside it.
    key = create();
    ASSERT_EQ(set(key, u"seconds", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().starts_with("registry.reg.damaged-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), text);
    EXPECT_EQ(capture.messages(log::Level::Warn),
              (std::vector<std::string>{
                  fmt::format("The registry file {} cannot be parsed ({}); it is kept as {} and a new one is started",
                              file_.string(), reason, aside[0].string())}));
    EXPECT_EQ(read_file(file_), std::string(header) +
                                    "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                    "\"seconds\"=dword:00000000\n\n");
    fs::remove(aside[0]);
  }
}

TEST_F(RegistryTest, AFileOfBlankLinesIsAnEmptyHive) {
  write_file(file_, "\n  \r\n");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  key = create();
  RegCloseKey(key);
  EXPECT_EQ(read_file(file_), std::string(header) + "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\n");
  EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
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

  // A closed handle is no handle.
  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryTest, APathThatIsNoRegularFileOrTooLargeIsNeitherReadNorWritten) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
    LSTATUS status;
    const char* why;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }, ERROR_NOT_REGISTRY_FILE,
       "it is not a regular file"},
      // Opening a pipe for reading would wait for a writer.
      {"a pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, ERROR_NOT_REGISTRY_FILE,
       "it is not a regular file"},
      {"an endless device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
       ERROR_NOT_REGISTRY_FILE, "it is not a regular file"},
      {"a file above the limit",
       [](const fs::path& path) {
         write_file(path, header);
         fs::resize_file(path, registry_file_size_limit + 1);
       },
       ERROR_FILE_TOO_LARGE, "it is larger than 16 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.make(file_);
    const auto kind = fs::symlink_status(file_).type();
    testing::LogCapture capture("warn");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), c.status);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              c.status);
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"v", 0, REG_DWORD, Bytes{1, 0, 0, 0}.data(), 4), c.status);
    const auto message = fmt::format("Cannot use the registry file {}: {}", file_.string(), c.why);
    EXPECT_EQ(capture.messages(log::Level::Error), (std::vector<std::string>(3, message)));
    EXPECT_TRUE(capture.messages(log::Level::Warn).empty());
    // Left as it was, and nothing put beside it but the lock of a regular file.
    EXPECT_EQ(fs::symlink_status(file_).type(), kind);
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(file_), registry_file_size_limit + 1);
      EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
    } else {
      EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg"}));
    }
    fs::remove_all(file_);
  }
}

TEST_F(RegistryTest, AFileOfExactlyTheLimitIsRead) {
  std::string text = std::string(header) + "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\"v\"=dword:1\n";
  text.resize(registry_file_size_limit, '\n');
  write_file(file_, text);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(query(key, u"v"), (Stored{REG_DWORD, Bytes{1, 0, 0, 0}}));
  RegCloseKey(key);
}

TEST_F(RegistryTest, AHiveThatWouldGrowBeyondTheLimitIsNotWritten) {
  HKEY key = create();
  RegCloseKey(key);
  const auto before = read_file(file_);
  key = create();
  // Written as hex, each byte takes three characters.
  const Bytes data(registry_file_size_limit / 3 + 1, 0xAB);
  ASSERT_EQ(set(key, u"big", REG_BINARY, data), ERROR_SUCCESS);
  testing::LogCapture capture("error");
  EXPECT_EQ(RegFlushKey(key), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(RegCloseKey(key), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(read_file(file_), before);
}

TEST_F(RegistryTest, AFolderInPlaceOfTheHivesFolderFailsEveryChange) {
  write_file(folder_ / "plain", "a file");
  ::setenv("QUILLMERE_REGISTRY_FILE", (folder_ / "plain" / "registry.reg").c_str(), 1);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_CANTWRITE);
  EXPECT_EQ(read_file(folder_ / "plain"), "a file");
}

TEST_F(RegistryTest, AWriteThatFailsIsAnsweredByTheFlushAndTheClose) {
  HKEY key = create();
  ASSERT_EQ(set(key, u"v", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  // The folder goes while the key is open: the file cannot be written.
  fs::remove_all(folder_);
  EXPECT_EQ(RegFlushKey(key), ERROR_CANTWRITE);
  testing::LogCapture capture("warn");
  EXPECT_EQ(RegCloseKey(key), ERROR_CANTWRITE);
  EXPECT_EQ(capture.messages(log::Level::Warn),
            (std::vector<std::string>{fmt::format("Changes to the registry file {} are lost: {}", file_.string(),
                                                  system_error_text(ERROR_CANTWRITE))}));
  // The key is released all the same, and with it the lock.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  fs::create_directory(folder_);
  key = create();
  RegCloseKey(key);
  EXPECT_TRUE(fs::is_regular_file(file_));
}

TEST_F(RegistryTest, AReadOnlyFolderRefusesChangesAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  HKEY key = create();
  ASSERT_EQ(set(key, u"v", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);
  const auto before = read_file(file_);
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  key = create();
  EXPECT_EQ(set(key, u"v", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(key), ERROR_ACCESS_DENIED);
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
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* saved_xdg_pointer = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved_xdg = saved_xdg_pointer ? std::optional<std::string>(saved_xdg_pointer)
                                                                 : std::nullopt;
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
}  // namespace quillmere::windows::win32
