// Dynamic shader: hands, turned about a pivot or shifted along an orbit by
// the Transform uniform. The turn works in square units, so a picture that is
// not square turns without shearing. Picture coordinates run from (0, 0) to
// (1, 1) over the whole fitted drawing. The texture is an atlas of the tiles
// of that picture that hold ink; each tile comes with a quad of its own over
// the pixels it can reach, and shows only where the picture point turned
// there lies in the tile, so that the tiles together show each pixel once.

#pragma texture t_texture group(0) binding(0) sampler(1)
#pragma uniform Transform group(1) binding(0)

layout(std140) uniform Transform {
  mat4 matrix;  // upper-left 2 x 2: the turn; matrix[3].xy: the shift
  vec4 pivot;   // xy: the pivot in picture coordinates, z: width / height
  vec4 sizes;   // xy: the picture's size in pixels, zw: the atlas's
  vec4 face;    // xy: the face quad's top-left corner in the window, zw: its size
} transform;

#ifdef VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 tile;
layout(location = 2) in vec2 slot;
flat out vec4 v_tile;
flat out vec2 v_slot;

void vs_main() {
  v_tile = tile;
  v_slot = slot;
  gl_Position = vec4(position, 1.0);
}
#endif

#ifdef FRAGMENT
uniform sampler2D t_texture;
flat in vec4 v_tile;  // the tile's pixels in the picture: left, top, right, bottom
flat in vec2 v_slot;  // the atlas pixel of the tile's top-left corner
layout(location = 0) out vec4 out_color;
// gl_FragCoord counted from the target's top left, in a texture or the window.
vec4 target_frag_coord();

void fs_main() {
  // The picture point this pixel shows: the same in every tile's quad, so
  // that exactly one tile claims it.
  vec2 t = (target_frag_coord().xy - transform.face.xy) / transform.face.zw;
  float aspect = transform.pivot.z;
  vec2 center = transform.pivot.xy;
  mat4 m = transform.matrix;
  vec2 d = t - center;
  d.x = d.x * aspect;
  vec2 r = vec2(m[0][0] * d.x + m[0][1] * d.y, m[1][0] * d.x + m[1][1] * d.y);
  r.x = r.x / aspect;
  // A picture shifted by s shows at a point what lies s before it.
  vec2 v = r + center - m[3].xy;

  vec2 p = v * transform.sizes.xy;
  // A tile on the picture's right or bottom edge keeps that edge.
  bool in_x = p.x >= v_tile.x && (p.x < v_tile.z || v_tile.z >= transform.sizes.x);
  bool in_y = p.y >= v_tile.y && (p.y < v_tile.w || v_tile.w >= transform.sizes.y);
  vec4 texel = texture(t_texture, (p - v_tile.xy + v_slot) / transform.sizes.zw);
  // Beyond its own picture a turned part shows nothing, not its smeared edge.
  bool inside = all(greaterThanEqual(v, vec2(0.0))) && all(lessThanEqual(v, vec2(1.0)));
  out_color = inside && in_x && in_y ? texel : vec4(0.0);
}
#endif
