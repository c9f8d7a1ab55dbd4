// Reads any bytes as a registry file. Whatever the file holds, nothing may
// crash, leak or hang, and writing back what was read must lose nothing: the
// written text reads as the same keys and values, and writing that again gives
// the same text, unreadable lines included.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "win32/registry_hive.h"

namespace win32 = quillmere::windows::win32;

namespace {

// The keys and their values, leaving out the lines that were not read: a run of
// them may be read back joined to the one before it.
bool same_values(const win32::Hive& a, const win32::Hive& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (std::size_t i = 0; i < a.keys.size(); ++i)
    if (a.keys[i].path != b.keys[i].path || a.keys[i].values != b.keys[i].values) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = win32::parse_hive(text);
  if (!first) return 0;
  const auto written = win32::format_hive(first->hive);
  const auto second = win32::parse_hive(written);
  if (!second || !same_values(first->hive, second->hive)) std::abort();
  if (win32::format_hive(second->hive) != written) std::abort();
  return 0;
}
