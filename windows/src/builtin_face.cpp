#include "builtin_face.h"

#include "assets.h"

namespace quillmere::windows {

std::string builtin_face() {
  // The asset is built into every executable; were it ever missing, the empty
  // text fails to load like any broken face and the message screen says so.
  const auto bytes = assets::find("face.svg");
  return bytes ? std::string(*bytes) : std::string();
}

}  // namespace quillmere::windows
