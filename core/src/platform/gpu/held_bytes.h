#pragma once
// Bytes that GL work reads when it runs.

#include <cstddef>
#include <memory>
#include <span>

namespace quillmere::core::platform::gpu::detail {

// Work recorded by another thread runs later, so its bytes are kept alive by
// `owner`: the caller's own storage, shared (a picture's pixels are never
// copied on the way), or a copy made by `Context::hold` when the caller gave
// no owner.
struct HeldBytes {
  std::span<const std::byte> bytes;
  std::shared_ptr<const void> owner;
};

}  // namespace quillmere::core::platform::gpu::detail
