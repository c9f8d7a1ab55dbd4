#pragma once
// The clock renderer's log target: its set-up, preparation jobs, crossfade and
// frames log under it, and so does the view where it speaks of the clock.

#include <string_view>

namespace quillmere::core::renderer::svg {

inline constexpr std::string_view kRendererLogTarget = "quillmere_core::renderer::svg::renderer";

}  // namespace quillmere::core::renderer::svg
