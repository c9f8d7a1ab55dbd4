// The registry layer as the Win32 calls: what a change through a key keeps and
// when it is written, what a reader sees, error codes and the reported sizes.

#include "win32/registry.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/registry_fixture.h"

namespace quillmere::windows::win32 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;

// Closing a freshly created key writes the file with only that empty key. The result is the
// baseline that the unflushed change below is compared against byte for byte.
TEST_F(RegistryTest, ChangesThroughAKeyAreWrittenTogetherByAFlushOrTheClose) {
  HKEY key = create();
  RegCloseKey(key);
  const auto empty_key = read_file(file_);
  key = create();
  // The four little-endian bytes 1, 0, 0, 0 make the DWORD 1, which the file spells
  // dword:00000001.
  ASSERT_EQ(set(key, u"a", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  // The set is held in memory, so the file still equals the baseline exactly.
  EXPECT_EQ(read_file(file_), empty_key);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  EXPECT_THAT(read_file(file_), HasSubstr("\"a\"=dword:00000001\n"));
  ASSERT_EQ(set(key, u"b", REG_DWORD, Bytes{2, 0, 0, 0}), ERROR_SUCCESS);
  // After a flush, a further change is held back again until the next flush or the close.
  EXPECT_THAT(read_file(file_), Not(HasSubstr("\"b\"")));
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The close writes both values under the key, in the order in which they were set.
  EXPECT_THAT(read_file(file_), HasSubstr("\"a\"=dword:00000001\n\"b\"=dword:00000002\n"));
  // A change through the root itself is written at once.
  ASSERT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"c", 0, REG_DWORD, Bytes{3, 0, 0, 0}.data(), 4), ERROR_SUCCESS);
  // A value set on the root lands directly under the bare [HKEY_CURRENT_USER] section, not under
  // the product key.
  EXPECT_THAT(read_file(file_), HasSubstr("[HKEY_CURRENT_USER]\n\"c\"=dword:00000003\n"));
}

// A reader keeps what it found at open time. A later replacement of the file reaches it only after
// it is closed and opened again.
TEST_F(RegistryTest, AReaderSeesTheFileAsItWasWhenItWasOpened) {
  // Here dword:1 is written without leading zeros, and the query below still reads it as 1.
  write_file(file_, std::string(header) + "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\"v\"=dword:1\n");
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  // Another program replaces the file.
  write_file(file_, std::string(header) +
                        "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n\"v\"=dword:2\n"
                        "\"w\"=dword:3\n");
  // This is still the value from when the reader was opened, and w, which only the replacement
  // added, is absent.
  EXPECT_EQ(query(reader, u"v"), (Stored{REG_DWORD, Bytes{1, 0, 0, 0}}));
  EXPECT_FALSE(query(reader, u"w").has_value());
  RegCloseKey(reader);
  // Reopening picks up the replaced file, so v is now 2.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(query(reader, u"v"), (Stored{REG_DWORD, Bytes{2, 0, 0, 0}}));
  RegCloseKey(reader);

  // A reader opened while this program holds changes not yet written sees them.
  HKEY writer = create();
  // The change is only pending, yet a reader opened afterwards sees 4, so an open prefers this
  // process's unwritten state over the file.
  ASSERT_EQ(set(writer, u"v", REG_DWORD, Bytes{4, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(query(reader, u"v"), (Stored{REG_DWORD, Bytes{4, 0, 0, 0}}));
  RegCloseKey(reader);
  RegCloseKey(writer);
}

// ---- Error codes -------------------------------------------------------------------

TEST_F(RegistryTest, ErrorCodesAreThoseOfTheSystem) {
  // A null out-handle is refused before the path is looked up: the key does not exist yet, and the
  // result is still not ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  // No file yet: no key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A failed open sets the out-handle to null, and opening for reading does not create the file.
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(fs::exists(file_));

  // From here the product key exists, so the checks below reach a missing value or a malformed
  // argument rather than a missing key.
  HKEY writer = create();
  EXPECT_EQ(RegQueryValueExW(writer, u"absent", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(writer, u"absent"), ERROR_FILE_NOT_FOUND);
  // A doubled backslash makes an empty component, and a leading backslash an empty first one. Both
  // are ERROR_BAD_PATHNAME, not a lookup failure.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\\\Quillmere", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  // The fourth argument is the reserved field, and any nonzero value is refused.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product_key, 1, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // The file holds one value per line, and a name with a line feed is refused.
  EXPECT_EQ(set(writer, u"line\nfeed", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  // A reserved pointer is refused whenever it is non-null, even though it points at zero.
  EXPECT_EQ(RegQueryValueExW(writer, u"v", &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(writer);

  // What a key was opened for is what it may do.
  HKEY reader = nullptr;
  // The access mask given at open limits which calls the handle may make afterwards.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(set(reader, u"v", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(reader, u"Below", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_ACCESS_DENIED);
  HKEY write_only = nullptr;
  // KEY_SET_VALUE alone gives no right to query.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_SET_VALUE, &write_only), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(write_only, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(write_only);

  // A closed handle is no handle.
  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
  // A second close of the same handle fails, and so does any other use after the close.
  EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  // Closing a predefined root is accepted.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// The 3000-byte value does not fit the 2048-byte buffer. The query fails with ERROR_MORE_DATA and
// still reports the type and the needed 3000, so the caller can resize and ask again.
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

  // After resizing to the reported 3000 bytes, the same call succeeds and fills the whole buffer.
  buffer.resize(size);
  EXPECT_EQ(RegQueryValueExW(key, u"big", nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3000u);
  EXPECT_EQ(buffer, data);

  // Without a buffer only the size is answered.
  size = 0;
  // With a null data pointer, size receives the length, here 3000, and the call succeeds.
  EXPECT_EQ(RegQueryValueExW(key, u"big", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3000u);

  // An empty value fits any buffer, even one of no bytes.
  ASSERT_EQ(set(key, u"empty", REG_BINARY, Bytes{}), ERROR_SUCCESS);
  size = 0;
  // Zero bytes fit a zero-size buffer, so this is success rather than ERROR_MORE_DATA.
  EXPECT_EQ(RegQueryValueExW(key, u"empty", nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  RegCloseKey(key);
}

// ---- Names and keys ------------------------------------------------------------------

TEST_F(RegistryTest, NamesCompareWithoutRegardToCase) {
  // The non-ASCII letter at the end is reopened below in its lower-case form, so case folding must
  // go beyond ASCII.
  HKEY key = create(u"Software\\Quillmere\\Tindravel\u00c4");
  ASSERT_EQ(set(key, u"Seconds", REG_DWORD, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  // SECONDS names the same value as Seconds, so this overwrites it with 0 instead of adding a
  // second value.
  ASSERT_EQ(set(key, u"SECONDS", REG_DWORD, Bytes{0, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);

  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\quillmere\\tindravel\u00e4", 0, KEY_READ, &again),
            ERROR_SUCCESS);
  // A third spelling finds the same value, holding the 0 from the second set.
  EXPECT_EQ(query(again, u"seconds"), (Stored{REG_DWORD, Bytes{0, 0, 0, 0}}));
  RegCloseKey(again);
  // One value, under the name it was first given.
  EXPECT_THAT(read_file(file_), HasSubstr("\n\"Seconds\"=dword:00000000\n\n"));
}

// The disposition tells a new key from an existing one, and a nested create makes every ancestor
// openable.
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
  // The intermediate key was never created by itself, yet it opens because the nested create made
  // it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quillmere", 0, KEY_READ, &parent), ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(RegOpenKeyExW(parent, u"Tindravel", 0, KEY_READ, &child), ERROR_SUCCESS);
  // A prefix of an existing child's name does not match that child, because names compare whole.
  EXPECT_EQ(RegOpenKeyExW(parent, u"Tindra", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  RegCloseKey(child);
  RegCloseKey(parent);
}

// The system message gets " (os error N)" appended, and a code the system has no text for gives
// "Unknown error.".
TEST(SystemErrorText, IsTheSystemsTextWithTheCode) {
  EXPECT_EQ(system_error_text(ERROR_ACCESS_DENIED), "Access is denied. (os error 5)");
  EXPECT_EQ(system_error_text(ERROR_DISK_FULL), "There is not enough space on the disk. (os error 112)");
  EXPECT_EQ(system_error_text(4242), "Unknown error. (os error 4242)");
}

}  // namespace
}  // namespace quillmere::windows::win32
