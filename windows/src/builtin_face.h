#pragma once
// The clock face built into the program: the split-flap clock with its
// countdown, lights and snow (assets/face.svg, written by tools/make_face.py).

#include <string>

namespace quillmere::windows {

// The SVG bytes of the built-in face as an owned copy: every App takes its own
// buffer and keeps it for as long as it runs.
std::string builtin_face();

}  // namespace quillmere::windows
