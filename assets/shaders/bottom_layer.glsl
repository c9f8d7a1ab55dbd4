// Bottom layer shader: the lowest layer laid over the clear colour in one
// pass. The texture holds premultiplied colours; where it is clear the clear
// colour shows through, so every pixel it draws comes out opaque and stands
// for the clear colour and the layer together.

#pragma texture t_texture group(0) binding(0) sampler(1)
#pragma uniform Clear group(1) binding(0)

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
