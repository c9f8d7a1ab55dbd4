#pragma once
// Inside the GPU layer: the GL context and the thread it belongs to. Every GL
// call of the layer runs through Context::run, which runs it at once on the
// context's thread (after what other threads queued) and queues it elsewhere.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
  GLint max_label_length = 0;
  GLint max_texture_size = 0;
  GLint uniform_buffer_offset_alignment = 0;
  GLint max_texture_units = 0;
  GLint max_uniform_buffer_bindings = 0;
};

class Context {
 public:
  // Operations get the context they run in.
  using Operation = std::function<void(Context&)>;

  // A new GL 3.3 core context, current on the calling thread, which becomes
  // the context's thread. It lives on a hidden window of its own so that it
  // outlives any surface's window.
  static Result<std::shared_ptr<Context>> create();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool on_context_thread() const { return std::this_thread::get_id() == owner_; }

  // On the context's thread: runs what is queued, then `operation`, with the
  // context current. On any other thread: queues it.
  void run(Operation operation);

  // On the context's thread: runs what is queued. Elsewhere: nothing.
  void flush();

  // ---- the context's thread only ----

  const DriverInfo& driver() const { return driver_; }

  // Draws into `window` from now on (surfaces present this way); false, with
  // the context back on its own window, when GL cannot draw into it.
  bool make_current(SDL_Window* window);
  // Called when a window the context may draw into goes away.
  void forget_window(SDL_Window* window);

  // A debug label on a GL object, where KHR_debug exists.
  void label(GLenum identifier, GLuint name, std::string_view text) const;
  // Debug groups around the work of an encoder and of a pass.
  void push_group(std::string_view text) const;
  void pop_group() const;

 private:
  Context() = default;
  void ensure_current();
  void run_queue();

  std::thread::id owner_;
  SDL_Window* home_ = nullptr;
  SDL_Window* current_window_ = nullptr;
  void* gl_ = nullptr;  // SDL_GLContext
  bool video_started_ = false;
  DriverInfo driver_;

  std::mutex mutex_;
  std::deque<Operation> queue_;
  bool running_queue_ = false;  // context's thread only
};

// Queues the GL release of an object's state behind everything that still
// uses it.
template <class Impl>
void release_later(const std::shared_ptr<Context>& context, const std::shared_ptr<Impl>& impl) {
  if (context && impl) context->run([impl](Context&) { impl->release(); });
}

}  // namespace quillmere::core::platform::gpu::detail
