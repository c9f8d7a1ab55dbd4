// The vertex stage of the passes that draw over the whole window: one triangle
// that covers it, drawn without vertex buffers. The sources of those passes'
// shaders follow this one in their modules.

#ifdef VERTEX
void vs_main() {
  // Vertices 0, 1, 2 at (-1, -1), (3, -1), (-1, 3).
  int i = gl_VertexID;
  float x = 2.0 * float((i * 2) & 2) - 1.0;
  float y = 2.0 * float(i & 2) - 1.0;
  gl_Position = vec4(x, y, 0.0, 1.0);
}
#endif
