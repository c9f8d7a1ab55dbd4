// Static shader: layers and every part drawn unturned. The texture holds
// premultiplied colours, which are returned as they are.

#pragma texture t_texture group(0) binding(0) sampler(1)

#ifdef VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coords;
out vec2 v_tex_coords;

void vs_main() {
  gl_Position = vec4(position, 1.0);
  v_tex_coords = tex_coords;
}
#endif

#ifdef FRAGMENT
uniform sampler2D t_texture;
in vec2 v_tex_coords;
layout(location = 0) out vec4 out_color;

void fs_main() {
  out_color = texture(t_texture, v_tex_coords);
}
#endif
