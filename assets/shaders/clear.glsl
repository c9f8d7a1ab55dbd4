// Clear shader: paints the pass's scissor rectangle with the clear colour,
// as a clear of the whole target would. It gives white; the pipeline's
// blending multiplies it by the blend constant, the clear colour, and keeps
// nothing of what was there.

#ifdef VERTEX
void vs_main() {
  // One triangle over the whole window: (-1, -1), (3, -1), (-1, 3).
  int i = gl_VertexID;
  float x = 2.0 * float((i * 2) & 2) - 1.0;
  float y = 2.0 * float(i & 2) - 1.0;
  gl_Position = vec4(x, y, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
layout(location = 0) out vec4 out_color;

void fs_main() {
  out_color = vec4(1.0);
}
#endif
