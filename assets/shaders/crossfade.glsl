// Crossfade shader: the old style's frame laid over the new one. One triangle
// covers the window (full_window_triangle.glsl, put before this source); each
// pixel reads the old frame's texel at the same place (the old frame has the
// window's size) and weights it by the opacity, which falls from 1 to 0 over
// the crossfade. With premultiplied blending and an opaque old frame every
// pixel becomes o * old + (1 - o) * new.

#pragma texture old_frame group(0) binding(0)
#pragma uniform Opacity group(0) binding(1)

#ifdef FRAGMENT
uniform sampler2D old_frame;
layout(std140) uniform Opacity {
  vec4 opacity;  // the same value four times
} crossfade;
layout(location = 0) out vec4 out_color;
// gl_FragCoord counted from the target's top left, in a texture or the window.
vec4 target_frag_coord();

void fs_main() {
  out_color = texelFetch(old_frame, ivec2(target_frag_coord().xy), 0) * crossfade.opacity;
}
#endif
