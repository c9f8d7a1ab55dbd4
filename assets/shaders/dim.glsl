// Dim shader: darkens the finished frame. It writes no colour of its own: the
// pipeline's blending multiplies each pixel's red, green and blue by the blend
// constant and leaves its alpha as it is. One triangle covers the window
// (full_window_triangle.glsl, put before this source).

#ifdef FRAGMENT
layout(location = 0) out vec4 out_color;

void fs_main() {
  out_color = vec4(0.0);
}
#endif
