// Static shader: layers and every part drawn unturned. The texture holds
// premultiplied colours, which are returned as they are. Its vertex stage is
// textured_quad.glsl.

#pragma texture t_texture group(0) binding(0) sampler(1)

#ifdef FRAGMENT
uniform sampler2D t_texture;
in vec2 v_tex_coords;
layout(location = 0) out vec4 out_color;

void fs_main() {
  out_color = texture(t_texture, v_tex_coords);
}
#endif
