#include "renderer/svg/element/glyph_set_cache.h"

namespace quillmere::core::renderer::svg {

// ---- Glyph-set cache -----------------------------------------------------------

Result<std::shared_ptr<const GlyphSet>> GlyphSetCache::find_or_build(std::string_view prefix, bool packed,
                                                                     const Build& build) const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return error("Glyph set cache is poisoned");
  std::pair<std::string, bool> key{prefix, packed};
  if (auto found = sets_.find(key); found != sets_.end()) return found->second;

  // Should the build end by an exception, the cache may hold half a picture
  // of what the renderers expect: later callers are refused, not misled.
  poisoned_ = true;
  auto built = build();
  poisoned_ = false;
  if (!built) return built;
  sets_.emplace(std::move(key), *built);
  return built;
}

std::size_t GlyphSetCache::size() const {
  std::lock_guard lock(mutex_);
  return sets_.size();
}

}  // namespace quillmere::core::renderer::svg
