#include "svg/font_database.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <mutex>

#include "log.h"

namespace quillmere::core::svg {
namespace {

constexpr std::string_view kLogTarget = "quillmere_core::svg::raster";

// What the generic family names of a drawing's font-family stand for. They
// are read before the system's own configuration, so these families come
// first wherever they are installed; elsewhere the system's usual choice for
// the generic name follows.
constexpr const char* kGenericFamilies = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias><family>sans-serif</family><prefer><family>Arial</family></prefer></alias>
  <alias><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias><family>fantasy</family><prefer><family>Impact</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
</fontconfig>
)";

std::atomic<bool> system_ready{false};

FcConfig* load_system_config() {
  FcConfig* config = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kGenericFamilies), FcTrue);
  // The system's configuration file (FONTCONFIG_FILE or fonts.conf): its
  // font directories, caches and substitution rules.
  FcConfigParseAndLoad(config, nullptr, FcTrue);
  FcConfigBuildFonts(config);
  return config;
}

std::size_t count_faces(FcConfig* config) {
  std::size_t count = 0;
  for (FcSetName set : {FcSetSystem, FcSetApplication}) {
    if (FcFontSet* fonts = FcConfigGetFonts(config, set)) count += static_cast<std::size_t>(fonts->nfont);
  }
  return count;
}

// This thread's Pango font maps, made on first use: one reading the empty
// database, one reading the system's.
class ThreadFontMaps {
 public:
  ThreadFontMaps() = default;
  ThreadFontMaps(const ThreadFontMaps&) = delete;
  ThreadFontMaps& operator=(const ThreadFontMaps&) = delete;
  ~ThreadFontMaps() {
    for (PangoFontMap* map : {empty_, system_}) {
      if (map) g_object_unref(map);
    }
  }

  PangoFontMap* map_for(const FontDatabase& fonts) {
    PangoFontMap*& map = &fonts == &FontDatabase::empty() ? empty_ : system_;
    if (!map) {
      map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), fonts.config());
    }
    return map;
  }

 private:
  PangoFontMap* empty_ = nullptr;
  PangoFontMap* system_ = nullptr;
};

}  // namespace

const FontDatabase& FontDatabase::system() {
  static std::once_flag once;
  static const FontDatabase* database = nullptr;
  std::call_once(once, [] {
    FcConfig* config = load_system_config();
    database = new FontDatabase(config, count_faces(config));
    log::debug(kLogTarget, "Loaded system fonts: {} faces", database->face_count());
    system_ready.store(true, std::memory_order_release);
  });
  return *database;
}

const FontDatabase& FontDatabase::empty() {
  static const FontDatabase* database = new FontDatabase(FcConfigCreate(), 0);
  return *database;
}

bool FontDatabase::system_built() { return system_ready.load(std::memory_order_acquire); }

FontScope::FontScope(const FontDatabase& fonts) {
  thread_local ThreadFontMaps maps;
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(maps.map_for(fonts)));
}

// Back to Pango's own default, so that other Pango users on this thread never
// see our maps.
FontScope::~FontScope() { pango_cairo_font_map_set_default(nullptr); }

}  // namespace quillmere::core::svg
