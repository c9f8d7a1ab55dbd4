// Loading and saving the settings through the registry file: the file a user
// has (one key, eight values) and a file near the size limit (the settings key
// among 150,000 values of other programs, some 12.5 MB). A load reads the file
// once; a save reads it once and replaces it once.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "options.h"
#include "settings_store.h"

namespace fs = std::filesystem;
namespace windows = quillmere::windows;

namespace {

// A fresh hive file in a folder of its own, named by QUILLMERE_REGISTRY_FILE
// while it lives.
class HiveFile {
 public:
  explicit HiveFile(int other_values) {
    std::string pattern = (fs::temp_directory_path() / "settings-store-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    const auto file = folder_ / "registry.reg";
    std::ofstream out(file, std::ios::binary);
    out << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel]\n"
           "\"backgroundcolor\"=\"#0abcde\"\n\"seconds\"=dword:00000000\n\"countdown\"=dword:00000001\n"
           "\"lights\"=dword:00000000\n\"snow\"=dword:00000001\n\"wave\"=dword:00000001\n"
           "\"timeformat\"=\"24\"\n\"size\"=dword:0000004b\n\n";
    for (int i = 0; i < other_values; ++i) {
      if (i % 1000 == 0) out << fmt::format("\n[HKEY_CURRENT_USER\\Software\\Other\\Program{}]\n", i / 1000);
      out << fmt::format("\"value{}\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15\n", i);
    }
    out.close();
    ::setenv("QUILLMERE_REGISTRY_FILE", file.c_str(), 1);
  }
  ~HiveFile() {
    ::unsetenv("QUILLMERE_REGISTRY_FILE");
    fs::remove_all(folder_);
  }

 private:
  fs::path folder_;
};

void BM_LoadSettings(benchmark::State& state) {
  const HiveFile file(static_cast<int>(state.range(0)));
  std::size_t loaded = 0;
  for (auto _ : state) loaded = windows::load_settings(windows::PRODUCT_NAME, windows::OPTIONS).size();
  if (loaded != 8) state.SkipWithError("the settings were not loaded");
}
BENCHMARK(BM_LoadSettings)->Arg(0)->Arg(150'000)->Unit(benchmark::kMillisecond);

void BM_SaveSettings(benchmark::State& state) {
  const HiveFile file(static_cast<int>(state.range(0)));
  auto settings = windows::load_settings(windows::PRODUCT_NAME, windows::OPTIONS);
  bool seconds = false;
  for (auto _ : state) {
    // A value that changes, so that every save writes the file.
    seconds = !seconds;
    settings.insert("seconds", quillmere::core::SettingValue::Boolean(seconds));
    if (windows::save_settings(windows::PRODUCT_NAME, windows::OPTIONS, settings) != 0) {
      state.SkipWithError("the save failed");
      break;
    }
  }
}
BENCHMARK(BM_SaveSettings)->Arg(0)->Arg(150'000)->Unit(benchmark::kMillisecond);

}  // namespace
