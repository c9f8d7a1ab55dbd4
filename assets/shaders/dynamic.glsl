// Dynamic shader: hands, turned about a pivot or shifted along an orbit by
// the Transform uniform. The turn works in square units, so a picture that is
// not square turns without shearing. Positions and the turn are in picture
// coordinates, (0, 0) to (1, 1) over the whole fitted drawing; the texture
// holds only the part of that picture where the hand has ink, and the
// texture window says where.

#pragma texture t_texture group(0) binding(0) sampler(1)
#pragma uniform Transform group(1) binding(0)

layout(std140) uniform Transform {
  mat4 matrix;          // upper-left 2 x 2: the turn; matrix[3].xy: the shift
  vec4 pivot;           // xy: the pivot in picture coordinates, z: width / height
  vec4 texture_window;  // picture coordinate p shows texel p * xy + zw
} transform;

#ifdef VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coords;
out vec2 v_tex_coords;

void vs_main() {
  float aspect = transform.pivot.z;
  vec2 center = transform.pivot.xy;
  mat4 m = transform.matrix;

  vec2 d = tex_coords - center;
  d.x = d.x * aspect;
  vec2 r = vec2(m[0][0] * d.x + m[0][1] * d.y, m[1][0] * d.x + m[1][1] * d.y);
  r.x = r.x / aspect;
  // A picture shifted by s shows at a point what lies s before it.
  v_tex_coords = r + center - m[3].xy;
  gl_Position = vec4(position, 1.0);
}
#endif

#ifdef FRAGMENT
uniform sampler2D t_texture;
in vec2 v_tex_coords;
layout(location = 0) out vec4 out_color;

void fs_main() {
  vec4 texel = texture(t_texture, v_tex_coords * transform.texture_window.xy + transform.texture_window.zw);
  // Beyond its own picture a turned part shows nothing, not its smeared edge.
  bool inside = all(greaterThanEqual(v_tex_coords, vec2(0.0))) && all(lessThanEqual(v_tex_coords, vec2(1.0)));
  out_color = inside ? texel : vec4(0.0);
}
#endif
