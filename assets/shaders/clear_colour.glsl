// Clear colour shader: the clear colour, opaque, over the rectangles that a
// frame drawn in part draws again, where no bottom layer brings it along.
// Its vertex stage is textured_quad.glsl.

#pragma uniform Clear group(0) binding(0)

#ifdef FRAGMENT
layout(std140) uniform Clear {
  vec4 colour;  // opaque, as the target stores it
} clear;
layout(location = 0) out vec4 out_color;

void fs_main() {
  out_color = clear.colour;
}
#endif
