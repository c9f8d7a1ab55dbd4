// The vertex stage of the shaders that draw quads of the shared vertex input
// (position, texture coordinate): each corner where it lies, with its
// texture coordinate. Put before such a shader's own source.

#ifdef VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coords;
out vec2 v_tex_coords;

void vs_main() {
  gl_Position = vec4(position, 1.0);
  v_tex_coords = tex_coords;
}
#endif
