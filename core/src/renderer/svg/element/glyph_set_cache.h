#pragma once
// The glyph sets that the renderers of one making share.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "result.h"

namespace quillmere::core::renderer::svg {

struct GlyphSet;  // element/glyph.h

// The glyph-set cache of one making of element renderers (one preparation,
// one restyle, one re-preparation on resize): the frames of each glyph prefix,
// rasterised and uploaded once and shared by every glyph renderer of that
// prefix. It is the only state that renderers prepared with one context
// share; its own mutex guards it, so its operations are const.
class GlyphSetCache {
 public:
  using Build = std::function<Result<std::shared_ptr<const GlyphSet>>()>;

  GlyphSetCache() = default;
  GlyphSetCache(const GlyphSetCache&) = delete;
  GlyphSetCache& operator=(const GlyphSetCache&) = delete;

  // The set stored under `prefix` and `packed` (frames packed for renderers
  // that never fade are kept apart from the others of their prefix). When
  // there is none, `build` makes it while
  // the cache stays locked, so that renderers of one prefix never build it
  // twice; a failed build stores nothing and its error is returned. A build
  // that ends by an exception leaves the cache poisoned: every later call
  // fails with "Glyph set cache is poisoned".
  Result<std::shared_ptr<const GlyphSet>> find_or_build(std::string_view prefix, bool packed, const Build& build) const;

  // The number of stored sets.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::pair<std::string, bool>, std::shared_ptr<const GlyphSet>> sets_;
  mutable bool poisoned_ = false;
};

}  // namespace quillmere::core::renderer::svg
