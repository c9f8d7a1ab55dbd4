// The registry file on disk: replaced whole, through links, within its size
// limit, kept aside when it is no registry file, and where it is.

#include "win32/registry_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/registry_fixture.h"
#include "win32/registry.h"

namespace quillmere::windows::win32 {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Setting "a" and "b" and then deleting "a" checks that removals reach the file as well as
// additions. The folder listing after close shows that nothing but the file and its lock is left
// behind.
TEST_F(RegistryTest, AChangeReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  HKEY key = create();
  ASSERT_EQ(set(key, u"a", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(set(key, u"b", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(read_file(file_), std::string(header) +
                                  "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
                                  "\"b\"=dword:00000002\n\n");
  // The lock file stays after the key is closed. Any other entry, such as a leftover temporary
  // file, makes this comparison fail.
  EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// The name registry.reg.tmp-AbC123 stands for what a writer left when it stopped midway. The write
// made by create() alone must remove it, so only the file and its lock remain.
TEST_F(RegistryTest, TemporaryFilesOfAWriterThatDiedAreRemovedByTheNextWrite) {
  write_file(folder_ / "registry.reg.tmp-AbC123", "half a file");
  HKEY key = create();
  RegCloseKey(key);
  EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryTest, MissingFoldersAreCreated) {
  // Neither the config folder nor the quillmere folder exists yet, so the first write has to
  // create both before the file can appear.
  file_ = folder_ / "config" / "quillmere" / "registry.reg";
  ::setenv("QUILLMERE_REGISTRY_FILE", file_.c_str(), 1);
  HKEY key = create();
  ASSERT_NE(key, nullptr);
  RegCloseKey(key);
  EXPECT_TRUE(fs::is_regular_file(file_));
}

// In each case, links inside folder_ end at a real file under dotfiles. After a change, file_ must
// still be a link, and the new text must be in the file the links lead to.
TEST_F(RegistryTest, AFileReachedThroughALinkIsReplacedWhereTheLinkLeadsAndTheLinkStays) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> links;  // link (in the folder) and where it leads, in order
    const char* target;                                      // the file they lead to, in the folder
  };
  // There are three shapes: one link, a chain of two links, and a link whose path runs through a
  // linked folder. In the last, config itself leads to dotfiles/config, so registry.reg resolves
  // to dotfiles/config/registry.reg.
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
    // The link targets are relative paths, so each is resolved from the link's own folder,
    // folder_. They are made in the listed order, and create_symlink does not need the target to
    // exist yet.
    for (const auto& [link, leads_to] : c.links) fs::create_symlink(leads_to, folder_ / link);
    const fs::path target = folder_ / c.target;
    write_file(target, before);

    HKEY key = create();
    ASSERT_EQ(set(key, u"b", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read_file(target), before.substr(0, before.size() - 1) + "\"b\"=dword:00000002\n\n");
    // A fresh open reads the file again through the same links, so the value must come back from
    // the file the links lead to.
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(query(reader, u"b"), (Stored{REG_DWORD, Bytes{2, 0, 0, 0}}));
    RegCloseKey(reader);
    // No temporary file stays beside the file written.
    std::vector<std::string> beside;
    // Only regular files are counted, so folders such as dotfiles/config do not appear in the
    // list.
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
      if (entry.is_regular_file()) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"registry.reg"});

    // Each link, the dotfiles tree and the lock are removed. create_symlink throws if registry.reg
    // already exists, so the next case would fail without this cleanup.
    for (const auto& [link, leads_to] : c.links) fs::remove(folder_ / link);
    fs::remove_all(dotfiles);
    fs::remove(folder_ / "registry.reg.lock");
  }
}

// ---- Files that are no registry file ------------------------------------------------

const std::pair<const char*, std::string> not_registry_files[] = {
    {"garbage", std::string("\x00\x13\x37garbage\xFF", 11)},
    {"no header", "[HKEY_CURRENT_USER\\Software]\n\"a\"=dword:1\n"},
    {"a header cut short", "Windows Registry Edi"},
    {"UTF-16 without a header", std::string("\xFF\xFE[\x00]\x00", 6)},
};

// For every text that does not begin with the header, the open fails with ERROR_BADDB and leaves
// the file byte for byte as it was. Only the first real change moves it to a registry.reg.damaged-
// name and writes a fresh hive.
TEST_F(RegistryTest, AFileThatIsNoRegistryFileIsNeverOverwrittenButKeptAsideWithAWarning) {
  // One reason covers all four texts, including a header cut short and UTF-16 text with a
  // byte-order mark but no header.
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
    // The suffix after registry.reg.damaged- is not fixed, so the kept copy is found by its
    // prefix, and exactly one copy is required.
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
    // The copy is removed so that the next case's search finds only its own copy.
    fs::remove(aside[0]);
  }
}

// Blank lines, including one of spaces ended by CR LF, make an empty hive rather than a damaged
// file. The open reports ERROR_FILE_NOT_FOUND instead of ERROR_BADDB, and no damaged- copy is
// made.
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
  // Deleting a value that is absent changes nothing. So the unreadable file is neither rewritten
  // nor kept aside, and only the lock appears beside it.
  EXPECT_EQ(RegDeleteValueW(HKEY_CURRENT_USER, u"absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read_file(file_), "not a registry file");
  EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// In each case, the open, the create and the set each fail with the case's status and log one
// error, three in all, with no warning. The path is left as the same kind of entry it was.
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
         // The file starts with the header and is then padded with zero bytes to one byte past the
         // limit. So size alone is what makes it fail, not its content.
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
    // Only the oversized file is a regular file, and a lock file appears beside it. For the
    // folder, the pipe and the device, no lock file is made at all.
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(file_), registry_file_size_limit + 1);
      EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
    } else {
      EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"registry.reg"}));
    }
    // remove_all handles the folder case. For the link it removes the link itself, not /dev/zero.
    fs::remove_all(file_);
  }
}

// The limit includes its own value: padding with newlines to exactly registry_file_size_limit
// bytes is still read. Trailing blank lines add nothing to the hive.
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
  // The first create writes a small file, which serves as the text that must survive.
  HKEY key = create();
  RegCloseKey(key);
  const auto before = read_file(file_);
  key = create();
  // Written as hex, each byte takes three characters.
  const Bytes data(registry_file_size_limit / 3 + 1, 0xAB);
  // The set itself succeeds. The size is only refused when the hive is written, by the flush and
  // again by the close.
  ASSERT_EQ(set(key, u"big", REG_BINARY, data), ERROR_SUCCESS);
  testing::LogCapture capture("error");
  EXPECT_EQ(RegFlushKey(key), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(RegCloseKey(key), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(read_file(file_), before);
}

// The file's parent path is a regular file, so no folder can be made there. The create fails with
// ERROR_CANTWRITE, and the file in the way keeps its text.
TEST_F(RegistryTest, AFolderInPlaceOfTheHivesFolderFailsEveryChange) {
  write_file(folder_ / "plain", "a file");
  ::setenv("QUILLMERE_REGISTRY_FILE", (folder_ / "plain" / "registry.reg").c_str(), 1);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_CANTWRITE);
  EXPECT_EQ(read_file(folder_ / "plain"), "a file");
}

// Removing folder_ while the key is open makes the flush fail. The close returns the same status
// and warns that the changes are lost.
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

// The superuser is not held back by folder permissions, so the test is skipped for them. With the
// folder readable but not writable, the set succeeds, while the flush and the close return
// ERROR_ACCESS_DENIED and the old text stays.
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
  // Write permission is given back before the last check, so the folder is writable again whatever
  // that check finds.
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(read_file(file_), before);
}

// ---- Where the file is -----------------------------------------------------------------

TEST(RegistryFilePath, FollowsTheEnvironment) {
  // A nullptr field means the variable is unset for that case.
  struct Case {
    const char* registry_file;
    const char* xdg_config_home;
    const char* home;
    const char* expected;
  };
  // An explicit QUILLMERE_REGISTRY_FILE wins. An empty one counts as unset, and XDG_CONFIG_HOME
  // then applies, with or without a trailing slash. HOME/.config is the last choice.
  const Case cases[] = {
      {"/tmp/a/registry.reg", "/xdg", "/home/u", "/tmp/a/registry.reg"},
      {nullptr, "/xdg", "/home/u", "/xdg/quillmere/registry.reg"},
      {"", "/xdg/", "/home/u", "/xdg/quillmere/registry.reg"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/quillmere/registry.reg"},
      // A relative XDG_CONFIG_HOME is not a valid one and is passed over.
      {nullptr, "relative", "/home/u", "/home/u/.config/quillmere/registry.reg"},
  };
  // A value sets the variable and nullptr unsets it, so one helper can both prepare cases and
  // restore the variables afterwards.
  const auto restore = [](const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  // The values are copied because the pointers from getenv may not stay valid after setenv. For
  // XDG, an optional keeps unset apart from empty. An empty HOME is restored as unset.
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

}  // namespace
}  // namespace quillmere::windows::win32
