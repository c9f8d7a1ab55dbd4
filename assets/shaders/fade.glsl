// Fade shader: a digit changing into the next. Each window pixel mixes the
// old digit's texel inside its rectangle and the new digit's inside its own
// (transparent outside each). Both hold premultiplied colours, so a
// transparent texel adds nothing and what the digits share stays steady.

#pragma texture from_texture group(0) binding(0) sampler(2)
#pragma texture to_texture group(0) binding(1) sampler(2)
#pragma uniform Fade group(1) binding(0)

#ifdef VERTEX
layout(location = 0) in vec3 position;

void vs_main() {
  gl_Position = vec4(position, 1.0);
}
#endif

#ifdef FRAGMENT
layout(std140) uniform Fade {
  vec4 from_rect;  // x, y, width, height in window pixels
  vec4 to_rect;
  float progress;  // 0 the old digit, 1 the new
} fade;

uniform sampler2D from_texture;
uniform sampler2D to_texture;
layout(location = 0) out vec4 out_color;
// gl_FragCoord counted from the target's top left, in a texture or the window.
vec4 target_frag_coord();

vec4 texel_at(sampler2D digit, vec4 rect, vec2 pixel) {
  vec2 uv = (pixel - rect.xy) / rect.zw;
  vec4 texel = textureLod(digit, uv, 0.0);
  bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
  return inside ? texel : vec4(0.0);
}

void fs_main() {
  // The pixel's centre, counted from the window's top left.
  vec2 pixel = target_frag_coord().xy;
  vec4 from = texel_at(from_texture, fade.from_rect, pixel);
  vec4 to = texel_at(to_texture, fade.to_rect, pixel);
  out_color = from + (to - from) * fade.progress;
}
#endif
