#pragma once
// Key events sent to a window the way another program sends them (X11
// SendEvent): for tests of what a key does to a window of ours.

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillmere::testing {

// A press or a release (`type` KeyPress or KeyRelease) of the key 'a'.
inline void send_key_event(Display* display, ::Window window, int type) {
  XKeyEvent key{};
  key.type = type;
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, XK_a);
  XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
  XFlush(display);
}

}  // namespace quillmere::testing
