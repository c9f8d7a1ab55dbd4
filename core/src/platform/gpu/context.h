#pragma once
// Inside the GPU layer: the GL contexts of one device. Every GL call of the
// layer runs through Context::run, on the thread that asks for it:
//
// - The thread that requested the adapter owns the window's context (the
//   context's thread). It draws, presents and reads back.
// - Any other thread makes and writes objects on a helper context of its own,
//   shared with the window's: the first time it needs one it takes one of the
//   device's helpers, which it keeps until it ends. Helpers live on hidden
//   windows that the context's thread makes (one up front, more when threads
//   wait for one, in its own next GL work).
//
// GL shares textures, buffers, samplers, shaders, programs and syncs between
// the contexts, but not framebuffers and vertex arrays: those are made only on
// the window's context, when it first draws, and deleted there. Work a helper
// does on an object is fenced and flushed at once (Fence); any other context
// waits for that fence in its own command stream before it touches the
// object. So a worker's objects are complete for the drawing before the worker
// can hand them over, and no thread ever runs another thread's work, except
// deletions: programs and shaders are always deleted on the context's thread,
// and other objects let go on a thread without a helper too.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "result.h"

struct SDL_Window;

namespace quillmere::core::platform::gpu::detail {

inline constexpr std::string_view log_target = "quillmere_core::platform::gpu";

struct DriverInfo {
  std::string vendor;
  std::string renderer;
  std::string version;
  int gl_version = 0;  // 33 for 3.3
  bool khr_debug = false;
  // Immutable texture storage (GL 4.2, ARB_texture_storage): the driver makes
  // it without holding the lock that every texture upload and draw of the
  // shared contexts takes, so a worker's large new textures do not stall the
  // drawing.
  bool texture_storage = false;
  GLint max_label_length = 0;
  GLint max_texture_size = 0;
  GLint uniform_buffer_offset_alignment = 0;
  GLint max_texture_units = 0;
  GLint max_uniform_buffer_bindings = 0;
};

// The last GL work a helper context did on one object, until another context
// has waited for it. Each object's own state carries one.
class Fence {
 public:
  Fence() = default;
  Fence(const Fence&) = delete;
  Fence& operator=(const Fence&) = delete;

 private:
  friend class Context;
  std::mutex mutex_;
  GLsync sync_ = nullptr;
  const void* writer_ = nullptr;  // the GL context whose work it fences
};

struct Helper;
struct HelperPool;

class Context {
 public:
  using Operation = std::function<void(Context&)>;

  // A new GL 3.3 core context, current on the calling thread, which becomes
  // the context's thread. It lives on a hidden window of its own so that it
  // outlives any surface's window.
  static Result<std::shared_ptr<Context>> create();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool on_context_thread() const { return std::this_thread::get_id() == owner_; }

  // Runs `operation` now, on the calling thread, with a GL context of this
  // device current: the window's on the context's thread, the thread's
  // helper elsewhere (waiting for one when every helper is taken). False,
  // with nothing run, when no helper can be had (the device is going).
  bool run(const Operation& operation);

  // Runs a release now where a GL context of this device is at hand: on the
  // context's thread, or on a thread that has a helper; else it is left to
  // the context's thread's next GL work.
  void release(Operation operation);
  // Runs a release on the context's thread: at once there, else at its next
  // GL work. Programs and shaders go this way: the driver keeps its own
  // compiled forms of them with the context that draws with them, and
  // deleting them from another context while it does is not safe.
  void release_where_drawn(Operation operation);

  // Makes `count` helpers ready for other threads, on the context's thread.
  void prepare_helpers(std::size_t count);

  // ---- inside an operation ----

  // After work on `fence`'s object: on a helper, the work is fenced and
  // flushed, for other contexts to wait for. The window's own work needs no
  // fence: it is the only context that draws.
  void written(Fence& fence) const;
  // Before work on an object: waits, in this context's command stream, for
  // what another context fenced on it.
  void wait_for(Fence& fence) const;
  // Drops a fence with its object.
  void forget(Fence& fence) const;

  // Framebuffers and vertex arrays, made only on the window's context, are
  // deleted there: at once on the context's thread, else at its next work.
  void delete_framebuffer(GLuint name);
  void delete_vertex_array(GLuint name);

  // A debug label on a GL object, where KHR_debug exists.
  void label(GLenum identifier, GLuint name, std::string_view text) const;

  const DriverInfo& driver() const { return driver_; }

  // ---- the context's thread only ----

  // Draws into `window` from now on (surfaces present this way); false, with
  // the context back on its own window, when GL cannot draw into it.
  bool make_current(SDL_Window* window);
  // Called when a window the context may draw into goes away.
  void forget_window(SDL_Window* window);

  // Debug groups around the work of an encoder and of a pass.
  void push_group(std::string_view text) const;
  void pop_group() const;

  // The storage of a texture let go here is kept for the next texture of
  // the same format and size made here, instead of being deleted: the
  // loading indicator makes one texture of one size every frame, and a
  // software driver spends long on making (and clearing) each. 0: none kept.
  GLuint take_spare_texture(GLenum internal_format, std::uint32_t width, std::uint32_t height);
  void keep_spare_texture(GLuint name, GLenum internal_format, std::uint32_t width, std::uint32_t height);

 private:
  Context() = default;
  void ensure_current();
  // Leaves an operation to the context's thread's next GL work.
  void later(Operation operation);
  // The context's thread's own chores before its work: deferred releases
  // and a helper for a thread that waits for one.
  void tend();
  Result<std::shared_ptr<Helper>> make_helper();
  // The calling thread's helper, made current and counted as working (for
  // a HelperWork to end); null when none can be had. Without `take`, only a
  // helper the thread holds already.
  Helper* helper_here(bool take);

  std::thread::id owner_;
  SDL_Window* home_ = nullptr;
  SDL_Window* current_window_ = nullptr;
  void* gl_ = nullptr;  // SDL_GLContext
  bool video_started_ = false;
  DriverInfo driver_;

  std::shared_ptr<HelperPool> helpers_;

  struct SpareTexture {
    GLuint name;
    GLenum internal_format;
    std::uint32_t width;
    std::uint32_t height;
  };
  std::vector<SpareTexture> spare_textures_;  // the context's thread's, oldest first

  std::mutex releases_mutex_;
  std::vector<Operation> releases_;  // left to the context's thread
};

// Releases an object's GL state once nothing uses the object any more.
template <class Impl>
void release(const std::shared_ptr<Context>& context, const std::shared_ptr<Impl>& impl) {
  if (context && impl) context->release([impl](Context& c) { impl->release(c); });
}
template <class Impl>
void release_where_drawn(const std::shared_ptr<Context>& context, const std::shared_ptr<Impl>& impl) {
  if (context && impl) context->release_where_drawn([impl](Context& c) { impl->release(c); });
}

}  // namespace quillmere::core::platform::gpu::detail
