// Bottom layer shader: the lowest layer laid over the clear colour in one
// pass. The texture holds premultiplied colours; where it is clear the clear
// colour shows through, so every pixel it draws comes out opaque and stands
// for the clear colour and the layer together. Its vertex stage is
// textured_quad.glsl.

#pragma texture t_texture group(0) binding(0) sampler(1)
#pragma uniform Clear group(1) binding(0)

#ifdef FRAGMENT
uniform sampler2D t_texture;
layout(std140) uniform Clear {
  vec4 colour;  // opaque, as the target stores it
} clear;
in vec2 v_tex_coords;
layout(location = 0) out vec4 out_color;

void fs_main() {
  vec4 layer = texture(t_texture, v_tex_coords);
  out_color = layer + (1.0 - layer.a) * clear.colour;
}
#endif
