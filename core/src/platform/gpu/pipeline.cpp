// Shader modules and render pipelines: compiling the two stages of a module,
// linking them with the layer's own main() per pipeline, and giving the
// pipeline layout's groups and bindings their GL texture units and uniform
// buffer slots.

#include <algorithm>

#include <fmt/format.h>

#include "log.h"
#include "platform/gpu/log_target.h"
#include "platform/gpu/objects.h"

namespace quillmere::core::platform::gpu {

namespace {

struct Compiled {
  GLuint shader = 0;
  std::string log;  // the compiler's text when it failed
};

// One stage's result: `shader` is 0 when compiling failed, in which case the shader object is
// already deleted and `log` holds the compiler's text for the caller to report.
Compiled compile(GLenum stage, const std::string& source) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return {shader, {}};
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The buffer is at least one byte so `data()` always points at storage; the length GL reports
  // counts the closing NUL, which stays in the string until the trim below.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  // Cuts trailing newlines and NULs: a log "error\n" read with length 7 ends as the 5 bytes
  // "error"; a log made only of those characters gives npos, and npos + 1 wraps to 0, an empty
  // string.
  log.resize(log.find_last_not_of(std::string_view("\n\0", 2)) + 1);
  glDeleteShader(shader);
  return {0, log};
}

// The same read and trim for a program's link log; `create` reads it before `drop_program` deletes
// the program.
std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  log.resize(log.find_last_not_of(std::string_view("\n\0", 2)) + 1);
  return log;
}

GLint component_count(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32: return 1;
    case VertexFormat::Float32x2: return 2;
    case VertexFormat::Float32x3: return 3;
    case VertexFormat::Float32x4: return 4;
  }
  // Reached only for a value outside the four cases; it counts as 4 components.
  return 4;
}

// Returns null when `group` lies past the layout's groups or no entry of that group has `binding`;
// otherwise a pointer into the layout's own entries, kept only while the layout lives.
const BindGroupLayoutEntry* find_entry(const PipelineLayout& layout, std::uint32_t group, std::uint32_t binding) {
  const auto& groups = layout.bind_group_layouts();
  if (group >= groups.size()) return nullptr;
  for (const auto& entry : groups[group]->entries())
    if (entry.binding == binding) return &entry;
  return nullptr;
}

}  // namespace

// ---- Shader module -------------------------------------------------------------------

ShaderModule::ShaderModule(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl)
    : context_(std::move(context)), impl_(std::move(impl)) {}

ShaderModule::~ShaderModule() { detail::release(context_, impl_); }

const std::string& ShaderModule::label() const { return impl_->label; }

// The module's one source is compiled twice, once per stage, with VERTEX or FRAGMENT defined so
// that it can keep each stage's code apart; a module already marked invalid is left without
// shaders.
void ShaderModule::Impl::create(const detail::Context& context) {
  if (!valid) return;
  // "#line 1" keeps the compiler's line numbers those of the module's source.
  auto vertex_stage = compile(GL_VERTEX_SHADER, "#version 330 core\n#define VERTEX 1\n#line 1\n" + source);
  auto fragment_stage = compile(GL_FRAGMENT_SHADER, "#version 330 core\n#define FRAGMENT 1\n#line 1\n" + source);
  vertex = vertex_stage.shader;
  fragment = fragment_stage.shader;
  // Both stages are compiled and logged before either result is acted on, so one call reports the
  // errors of both.
  if (!vertex)
    log::error(kLogTarget, "Shader module '{}' does not compile for the vertex stage: {}", label, vertex_stage.log);
  if (!fragment)
    log::error(kLogTarget, "Shader module '{}' does not compile for the fragment stage: {}", label, fragment_stage.log);
  // One stage compiling is not enough: the shader that did compile is deleted too, and `valid =
  // false` makes every pipeline built from this module log and stop before linking.
  if (!vertex || !fragment) {
    delete_shaders();
    valid = false;
    return;
  }
  context.label(GL_SHADER, vertex, label);
  context.label(GL_SHADER, fragment, label);
}

void ShaderModule::Impl::release(detail::Context&) { delete_shaders(); }

// Zeroing the names after deleting them means a later `release` after a failed `create` deletes
// nothing a second time.
void ShaderModule::Impl::delete_shaders() {
  if (vertex) glDeleteShader(vertex);
  if (fragment) glDeleteShader(fragment);
  vertex = 0;
  fragment = 0;
}

// ---- Render pipeline -----------------------------------------------------------------

RenderPipeline::RenderPipeline(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl)
    : context_(std::move(context)), impl_(std::move(impl)) {}

RenderPipeline::~RenderPipeline() { detail::release(context_, impl_); }

const std::string& RenderPipeline::label() const { return impl_->descriptor.label; }

namespace {

// The pipeline's main() functions. `quillmere_target` says what the pass
// draws into: y = 0 a texture, whose rows lie top first (platform/webgpu.h),
// so the vertex stage flips y on the way out; y = 1 the window, whose rows
// lie bottom first, x its height in pixels, so nothing is flipped there and
// `target_frag_coord()` turns gl_FragCoord into the top-first count that a
// shader sees on a texture.
constexpr std::string_view kTargetUniform = "uniform vec2 quillmere_target;\n";

// Declares the module's entry function and calls it from main(), so the linker finds its body in
// the module's vertex shader; with entry point "vs", main() runs vs() and then negates
// gl_Position.y when `quillmere_target.y` is 0.
std::string vertex_main(const std::string& entry_point) {
  return fmt::format(
      "#version 330 core\n{1}void {0}();\nvoid main() {{\n  {0}();\n"
      "  if (quillmere_target.y < 0.5) gl_Position.y = -gl_Position.y;\n}}\n",
      entry_point, kTargetUniform);
}

// With `quillmere_target` = (720, 1), a window 720 pixels tall, the bottom row's gl_FragCoord.y of
// 0.5 becomes 719.5, the row a shader would see last on a texture; with y = 0 the coordinate is
// returned as it is.
std::string fragment_main(const std::string& entry_point) {
  return fmt::format(
      "#version 330 core\n{1}void {0}();\n"
      "vec4 target_frag_coord() {{\n  vec4 c = gl_FragCoord;\n"
      "  if (quillmere_target.y > 0.5) c.y = quillmere_target.x - c.y;\n  return c;\n}}\n"
      "void main() {{\n  {0}();\n}}\n",
      entry_point, kTargetUniform);
}

}  // namespace

// Steps in order: both modules compiled, the link, the target uniform, the slots, the GLSL names;
// every failure is logged and leaves `valid` false, and a failure after the program exists also
// deletes it.
void RenderPipeline::Impl::create(const detail::Context& context, ShaderModule::Impl& vertex_module,
                                  ShaderModule::Impl& fragment_module) {
  if (!valid) return;
  const auto& label = descriptor.label;
  // Names the fragment module only when the vertex one compiled; when both failed, the vertex
  // module is named.
  if (!vertex_module.valid || !fragment_module.valid) {
    log::error(kLogTarget, "Render pipeline '{}' has no program: shader module '{}' did not compile", label,
               vertex_module.valid ? fragment_module.label : vertex_module.label);
    valid = false;
    return;
  }
  if (!link(vertex_module, fragment_module)) {
    log::error(kLogTarget, "Render pipeline '{}' does not link (entry points {} and {}): {}", label,
               descriptor.vertex.entry_point, descriptor.fragment.entry_point, program_log(program));
    drop_program();
    return;
  }
  context.label(GL_PROGRAM, program, label);
  // -1 when the linked program reports no active `quillmere_target`; anything that sets the
  // uniform must check for that.
  target_location = glGetUniformLocation(program, "quillmere_target");

  // `give_out_slots` runs first because `bind_shader_names` looks units and slot indices up in
  // `groups`; when it fails, the second step is skipped and its error is the one logged.
  auto fits = give_out_slots(context.driver());
  if (fits) fits = bind_shader_names(vertex_module, fragment_module);
  if (!fits) {
    log::error(kLogTarget, "Render pipeline '{}' does not fit its layout '{}': {}", label, descriptor.layout->label(),
               fits.message());
    drop_program();
  }
}

// The two mains are compiled per pipeline, attached with the modules' stages, linked, then
// detached and deleted, so the program alone holds them while the modules' shaders stay for other
// pipelines; a main that did not compile is left out rather than attached.
bool RenderPipeline::Impl::link(const ShaderModule::Impl& vertex_module, const ShaderModule::Impl& fragment_module) {
  auto vertex_entry = compile(GL_VERTEX_SHADER, vertex_main(descriptor.vertex.entry_point));
  auto fragment_entry = compile(GL_FRAGMENT_SHADER, fragment_main(descriptor.fragment.entry_point));
  // The program is made whatever the mains gave, so a failed link still leaves a program for
  // `program_log` to read and `drop_program` to delete.
  program = glCreateProgram();
  // One module may supply both stages; its vertex and fragment shaders are separate objects, so
  // nothing is attached twice.
  const GLuint shaders[] = {vertex_module.vertex, vertex_entry.shader, fragment_module.fragment, fragment_entry.shader};
  for (GLuint shader : shaders)
    if (shader) glAttachShader(program, shader);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  for (GLuint shader : shaders)
    if (shader) glDetachShader(program, shader);
  if (vertex_entry.shader) glDeleteShader(vertex_entry.shader);
  if (fragment_entry.shader) glDeleteShader(fragment_entry.shader);
  return linked == GL_TRUE;
}

// Units and slots count on across groups: a layout whose group 0 holds a texture, a sampler and a
// buffer and whose group 1 holds a texture and a buffer gives texture units 0 and 1 and buffer
// slots 0 and 1, while each sampler starts with no units until `bind_texture` adds them.
Result<void> RenderPipeline::Impl::give_out_slots(const detail::DriverInfo& driver) {
  // Units and slots in the layout's order.
  const auto& layouts = descriptor.layout->bind_group_layouts();
  // One `GroupSlots` per layout group, indexed by group number, which the bind steps index with a
  // shader binding's group.
  groups.assign(layouts.size(), {});
  GLuint next_unit = 0;
  GLuint next_buffer = 0;
  for (std::size_t g = 0; g < layouts.size(); ++g) {
    for (const auto& entry : layouts[g]->entries()) {
      if (std::holds_alternative<TextureBindingLayout>(entry.type))
        groups[g].textures.push_back({entry.binding, next_unit++});
      else if (std::holds_alternative<BufferBindingLayout>(entry.type))
        groups[g].buffers.push_back({entry.binding, next_buffer++});
      else
        groups[g].samplers.push_back({entry.binding, {}});
    }
  }
  // The limits are checked after all are counted, so the message gives the whole count the layout
  // asks for.
  if (next_unit > static_cast<GLuint>(driver.max_texture_units))
    return error("{} textures, the driver has {} units", next_unit, driver.max_texture_units);
  if (next_buffer > static_cast<GLuint>(driver.max_uniform_buffer_bindings))
    return error("{} uniform buffers, the driver has {} slots", next_buffer, driver.max_uniform_buffer_bindings);
  return {};
}

// Both modules' bindings are merged, a binding listed by both kept once; when one module serves
// both stages its list is not merged with itself. Each binding must name an entry of the layout of
// its own kind, and the first mismatch ends the walk with its error.
Result<void> RenderPipeline::Impl::bind_shader_names(const ShaderModule::Impl& vertex_module,
                                                     const ShaderModule::Impl& fragment_module) {
  // The shaders' pragmas name what each GLSL texture and block stands for.
  std::vector<detail::ShaderBinding> bindings = vertex_module.bindings;
  if (&fragment_module != &vertex_module)
    for (const auto& binding : fragment_module.bindings)
      if (std::find(bindings.begin(), bindings.end(), binding) == bindings.end()) bindings.push_back(binding);

  // `glUniform1i` in `bind_texture` sets the uniform of the program in use, so the program stays
  // bound for the whole walk.
  glUseProgram(program);
  for (const auto& binding : bindings) {
    const BindGroupLayoutEntry* entry = find_entry(*descriptor.layout, binding.group, binding.binding);
    if (!entry)
      return error("{} is at group {} binding {}, which the layout does not have", binding.name, binding.group,
                   binding.binding);
    TRY(binding.kind == detail::ShaderBinding::Kind::Texture ? bind_texture(binding, *entry)
                                                             : bind_uniform_block(binding, *entry));
  }
  glUseProgram(0);
  return {};
}

Result<void> RenderPipeline::Impl::bind_texture(const detail::ShaderBinding& binding,
                                                const BindGroupLayoutEntry& entry) {
  if (!std::holds_alternative<TextureBindingLayout>(entry.type))
    return error("{} is a texture, group {} binding {} is not", binding.name, binding.group, binding.binding);
  // `find_entry` has already checked that the group exists, and `groups` has one element per
  // layout group, so this index stays in range.
  auto& slots = groups[binding.group];
  GLuint unit = 0;
  // The entry was checked to be a texture, so `give_out_slots` gave this binding a unit and the
  // search finds it.
  for (const auto& slot : slots.textures)
    if (slot.binding == binding.binding) unit = slot.unit;
  GLint location = glGetUniformLocation(program, binding.name.c_str());
  // A location of -1, a name the program does not use, is skipped: the unit is still counted
  // below.
  if (location >= 0) glUniform1i(location, static_cast<GLint>(unit));
  if (!binding.sampler) {
    // A texture read without a sampler; its unit is kept so that draws can tell texelFetch-only
    // units apart.
    units_without_sampler.push_back(unit);
    return {};
  }
  const BindGroupLayoutEntry* sampler = find_entry(*descriptor.layout, binding.group, *binding.sampler);
  if (!sampler || !std::holds_alternative<SamplerBindingLayout>(sampler->type))
    return error("{} is read through group {} binding {}, which is not a sampler", binding.name, binding.group,
                 *binding.sampler);
  // A sampler collects the units of every texture read through it, so one sampler entry may be
  // bound on several units.
  for (auto& slot : slots.samplers)
    if (slot.binding == *binding.sampler) slot.units.push_back(unit);
  return {};
}

// The layout entry must be a buffer; a block the program does not use, GL_INVALID_INDEX, is given
// no slot.
Result<void> RenderPipeline::Impl::bind_uniform_block(const detail::ShaderBinding& binding,
                                                      const BindGroupLayoutEntry& entry) {
  if (!std::holds_alternative<BufferBindingLayout>(entry.type))
    return error("{} is a uniform block, group {} binding {} is not a buffer", binding.name, binding.group,
                 binding.binding);
  GLuint index = glGetUniformBlockIndex(program, binding.name.c_str());
  for (const auto& slot : groups[binding.group].buffers)
    if (slot.binding == binding.binding && index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, slot.index);
  return {};
}

// Used after the program is made; at that point no vertex array exists yet, so only the program is
// deleted.
void RenderPipeline::Impl::drop_program() {
  glDeleteProgram(program);
  program = 0;
  valid = false;
}

// Made on the first call and reused after; it records only which attribute arrays are enabled and
// each one's divisor, an Instance buffer's attributes stepping once per instance (divisor 1), the
// others once per vertex (0).
GLuint RenderPipeline::Impl::drawing_vertex_array(const detail::Context& context) {
  if (vertex_array) return vertex_array;
  // The attribute arrays; their buffers are bound at each draw.
  glGenVertexArrays(1, &vertex_array);
  glBindVertexArray(vertex_array);
  for (const auto& buffer : descriptor.vertex.buffers) {
    for (const auto& attribute : buffer.attributes) {
      glEnableVertexAttribArray(attribute.shader_location);
      glVertexAttribDivisor(attribute.shader_location, buffer.step_mode == VertexStepMode::Instance ? 1 : 0);
    }
  }
  context.label(GL_VERTEX_ARRAY, vertex_array, descriptor.label);
  return vertex_array;
}

// Makes the file-local count reachable outside this file as a static member.
GLint RenderPipeline::Impl::components(VertexFormat format) { return component_count(format); }

// Names are zeroed so a second call deletes nothing.
void RenderPipeline::Impl::release(detail::Context&) {
  if (program) glDeleteProgram(program);
  if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
  program = 0;
  vertex_array = 0;
}

}  // namespace quillmere::core::platform::gpu
