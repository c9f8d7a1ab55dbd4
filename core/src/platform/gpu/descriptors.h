#pragma once
// The plain values of the GPU layer: formats, usage flags and the descriptor
// structs that objects are created from, shaped like their WebGPU namesakes.
// Only what the drawing uses is here; everything listed works.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "geometry.h"

namespace quillmere::core::platform::gpu {

class Buffer;
class BindGroupLayout;
class PipelineLayout;
class Sampler;
class ShaderModule;
class Texture;
class TextureView;

// ---- Flags --------------------------------------------------------------------

// Enums marked as flag sets get |, & and `contains`.
template <class E>
struct is_flag_set : std::false_type {};

template <class E>
requires is_flag_set<E>::value constexpr E operator|(E a, E b) {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}

template <class E>
requires is_flag_set<E>::value constexpr E operator&(E a, E b) {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}

// True when every flag of `flags` is in `set`.
template <class E>
requires is_flag_set<E>::value constexpr bool contains(E set, E flags) { return (set & flags) == flags; }

enum class TextureUsage : std::uint32_t {
  None = 0,
  CopySrc = 1,
  CopyDst = 2,
  TextureBinding = 4,
  RenderAttachment = 16,
};
template <>
struct is_flag_set<TextureUsage> : std::true_type {};

enum class BufferUsage : std::uint32_t {
  None = 0,
  CopyDst = 8,
  Index = 16,
  Vertex = 32,
  Uniform = 64,
};
template <>
struct is_flag_set<BufferUsage> : std::true_type {};

enum class ShaderStage : std::uint32_t {
  None = 0,
  Vertex = 1,
  Fragment = 2,
};
template <>
struct is_flag_set<ShaderStage> : std::true_type {};

enum class ColorWrite : std::uint32_t {
  None = 0,
  Red = 1,
  Green = 2,
  Blue = 4,
  Alpha = 8,
  All = 15,
};
template <>
struct is_flag_set<ColorWrite> : std::true_type {};

// ---- Plain values ----------------------------------------------------------------

// 8-bit four-channel colour formats, linear and with sRGB encoding. BGRA and
// RGBA differ only in the byte order of uploads and read-backs.
enum class TextureFormat { Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb };

std::string_view to_string(TextureFormat format);

// The same format without sRGB encoding (a linear format gives itself).
TextureFormat remove_srgb_suffix(TextureFormat format);

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

// A colour of a render pass's clear or of the blend constant.
struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 0.0;
};

// The bytes of a value, for buffer writes of uniform and vertex structs.
template <class T>
requires std::is_trivially_copyable_v<T> std::span<const std::byte> bytes_of(const T& value) {
  return std::as_bytes(std::span<const T, 1>(&value, 1));
}

// ---- Adapters and devices ------------------------------------------------------------

enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

std::string_view to_string(DeviceType type);

// What kind of device a GL driver reports through its vendor and renderer
// texts: software rasterisers are the CPU, virtual machines' drivers virtual.
DeviceType device_type_from_driver(std::string_view vendor, std::string_view renderer);

struct AdapterInfo {
  std::string name;  // the renderer, such as "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string vendor;
  std::string driver;   // the GL version text
  std::string backend;  // "OpenGL"
  DeviceType device_type = DeviceType::Other;
};

// The default limits of WebGPU, which every device of this layer has.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_vertex_buffers = 8;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint64_t max_uniform_buffer_binding_size = 65536;
};

// ---- Resources -----------------------------------------------------------------------

// A 2D texture with one layer, one mip level and one sample.
struct TextureDescriptor {
  std::string label;
  Extent3d size;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
};

// Views always cover the whole texture.
struct TextureViewDescriptor {
  std::string label;
};

enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode { Nearest, Linear };

// No comparison, anisotropy 1.
struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
};

// A buffer created holding `contents` (its size).
struct BufferInitDescriptor {
  std::string label;
  std::span<const std::byte> contents;
  BufferUsage usage = BufferUsage::None;
};

// ---- Bind groups ------------------------------------------------------------------------

// A uniform buffer.
struct BufferBindingLayout {
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;  // 0: no minimum
  bool operator==(const BufferBindingLayout&) const = default;
};

enum class TextureSampleType { Float, UnfilterableFloat };

// A 2D texture.
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
  bool multisampled = false;
  bool operator==(const TextureBindingLayout&) const = default;
};

enum class SamplerBindingType { Filtering, NonFiltering };

struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
  bool operator==(const SamplerBindingLayout&) const = default;
};

using BindingType = std::variant<BufferBindingLayout, TextureBindingLayout, SamplerBindingLayout>;

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  BindingType type;
  bool operator==(const BindGroupLayoutEntry&) const = default;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

// A range of a buffer; no size means to the buffer's end.
struct BufferBinding {
  std::shared_ptr<Buffer> buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;
};

using BindingResource = std::variant<BufferBinding, std::shared_ptr<TextureView>, std::shared_ptr<Sampler>>;

struct BindGroupEntry {
  std::uint32_t binding = 0;
  BindingResource resource;
};

struct BindGroupDescriptor {
  std::string label;
  std::shared_ptr<BindGroupLayout> layout;
  std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<std::shared_ptr<BindGroupLayout>> bind_group_layouts;
};

// ---- Shaders and pipelines ------------------------------------------------------------------

// `source` is GLSL 3.30 core without its #version line, holding both stages;
// see ShaderModule for the conventions.
struct ShaderModuleDescriptor {
  std::string label;
  std::string source;
};

enum class VertexFormat { Float32, Float32x2, Float32x3, Float32x4 };
enum class VertexStepMode { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

struct VertexState {
  std::shared_ptr<ShaderModule> module;
  std::string entry_point = "vs_main";
  std::vector<VertexBufferLayout> buffers;
};

enum class BlendFactor { Zero, One, SrcAlpha, OneMinusSrcAlpha, Constant, OneMinusConstant };
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;

  // Colours premultiplied by alpha laid over what is there.
  static constexpr BlendState premultiplied_alpha() {
    constexpr BlendComponent over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    return {over, over};
  }
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  ColorWrite write_mask = ColorWrite::All;
};

// One colour target; one sample with every sample bit set, no
// alpha-to-coverage, no depth or stencil: the only kind the drawing uses.
struct FragmentState {
  std::shared_ptr<ShaderModule> module;
  std::string entry_point = "fs_main";
  std::vector<ColorTargetState> targets;
};

enum class PrimitiveTopology { TriangleList };
enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Front, Back };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

struct RenderPipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;
  VertexState vertex;
  PrimitiveState primitive;
  FragmentState fragment;
};

// ---- Commands -------------------------------------------------------------------------------

struct CommandEncoderDescriptor {
  std::string label;
};

enum class LoadOp { Clear, Load };
enum class StoreOp { Store, Discard };

struct RenderPassColorAttachment {
  std::shared_ptr<TextureView> view;
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value;
};

// Exactly one colour attachment, no depth.
struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
};

enum class IndexFormat { Uint16, Uint32 };

// ---- Copies ------------------------------------------------------------------------------------

struct TexelCopyTextureInfo {
  std::shared_ptr<Texture> texture;
  Origin3d origin;
};

// Rows of `bytes_per_row` bytes starting `offset` bytes into the data;
// no value means tightly packed rows.
struct TexelCopyBufferLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;
};

// ---- Surfaces ----------------------------------------------------------------------------------

enum class PresentMode { Fifo, Immediate };
enum class CompositeAlphaMode { Opaque };

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
};

struct SurfaceConfiguration {
  TextureUsage usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
  std::uint32_t desired_maximum_frame_latency = 2;  // accepted; GL swaps in its own rhythm
};

}  // namespace quillmere::core::platform::gpu
