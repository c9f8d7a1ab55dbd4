#pragma once
// The fonts that text in a drawing can use.
//
// The system database (every installed face plus the five generic families)
// is built at most once per process, on the first parse of a drawing that
// holds text, and is then shared read-only by every render tree on every
// thread. Drawings without text use the empty database, so they never cause
// the system's fonts to be loaded; text that comes with the empty database
// (an element name with a prefix slips past the text check) finds no face,
// and Pango draws its boxes for missing glyphs.
//
// librsvg lays text out through Pango, and Pango takes its fonts from the
// calling thread's default font map. A `FontScope` installs, for the duration
// of one librsvg call, a font map of this thread that reads the database's
// fontconfig configuration. Pango font maps are not thread-safe, so every
// thread gets its own map per database; the fontconfig configuration behind
// them is shared (fontconfig allows concurrent queries).

#include <cstddef>

typedef struct _FcConfig FcConfig;

namespace quillmere::core::svg {

class FontDatabase {
 public:
  // The installed fonts with the generic families; built by the first call,
  // which logs "Loaded system fonts: {} faces". Callers on other threads wait
  // for that build and then share the result.
  static const FontDatabase& system();
  // No faces at all; costs nothing to make.
  static const FontDatabase& empty();
  // True once `system()` has been built in this process.
  static bool system_built();

  std::size_t face_count() const { return face_count_; }
  FcConfig* config() const { return config_; }

  FontDatabase(const FontDatabase&) = delete;
  FontDatabase& operator=(const FontDatabase&) = delete;

 private:
  FontDatabase(FcConfig* config, std::size_t face_count) : config_(config), face_count_(face_count) {}
  ~FontDatabase() = default;  // lives until the process ends

  FcConfig* config_;
  std::size_t face_count_;
};

// While it lives, librsvg calls on this thread lay text out with `fonts`.
class FontScope {
 public:
  explicit FontScope(const FontDatabase& fonts);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

}  // namespace quillmere::core::svg
