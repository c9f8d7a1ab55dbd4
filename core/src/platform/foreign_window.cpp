/*
 * Asks the X server for the size of a window given by its raw handle, over a display connection
 * opened and closed on each call. It returns none for a zero or over-32-bit handle, an unopened
 * display, or a failed query.
 */
#include "platform/foreign_window.h"

#include <algorithm>

#include "platform/window_system.h"

namespace quillmere::core::platform {

std::optional<PixelSize> client_size(NativeHandle handle) {
  if (handle == 0 || handle > 0xFFFFFFFFull) return std::nullopt;  // X ids are 32-bit
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<PixelSize> size;
  {
    detail::XErrorTrap trap(display);
    XWindowAttributes attributes{};
    Status ok = XGetWindowAttributes(display, static_cast<::Window>(handle), &attributes);
    // Both checks are needed: the call's status, and any X error the trap caught during it.
    if (ok != 0 && !trap.failed())
      size = PixelSize{static_cast<std::uint32_t>(std::max(attributes.width, 0)),
                       static_cast<std::uint32_t>(std::max(attributes.height, 0))};
  }
  XCloseDisplay(display);
  return size;
}

}  // namespace quillmere::core::platform
