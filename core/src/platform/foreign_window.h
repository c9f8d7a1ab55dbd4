#pragma once
// Windows of other programs, named by a handle (an X11 window id), as the
// preview's parent is.

#include <optional>

#include "geometry.h"
#include "platform/window.h"

namespace quillmere::core::platform {

// The client area of a foreign window (the preview parent), in physical
// pixels; none when the handle names no window.
std::optional<PixelSize> client_size(NativeHandle handle);

}  // namespace quillmere::core::platform
