#pragma once
// Inside the GPU layer: the one GL context of a device, and the thread that
// owns it. Only the context's thread talks to GL:
//
// - The thread that requested the adapter owns the context (the context's
//   thread, the event loop's). It draws, presents and reads back, and any
//   GL work it asks for runs at once.
// - Any other thread records what it asks for (`record`): the operation keeps
//   what it needs (the object's state, the bytes it uploads) and runs later on
//   the context's thread, in the order recorded, when that thread carries out
//   recorded work within a deadline (`run_recorded`). A worker that hands
//   objects over waits first until its work has run (`wait_for_recorded`), so
//   the objects are complete before anyone draws with them.
//
// No GL object is touched by two threads, and no thread but the context's
// makes a GL call: the driver's state is never shared.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "platform/gpu/driver_info.h"
#include "platform/gpu/held_bytes.h"
#include "platform/gpu/spare_textures.h"
#include "result.h"

struct SDL_Window;

namespace quillmere::core::platform::gpu::detail {

class Context {
 public:
  using Operation = std::function<void(Context&)>;
  using Clock = std::chrono::steady_clock;

  // A new GL 3.3 core context, current on the calling thread, which becomes
  // the context's thread. It lives on a hidden window of its own so that it
  // outlives any surface's window.
  static Result<std::shared_ptr<Context>> create();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool on_context_thread() const { return std::this_thread::get_id() == owner_; }

  // On the context's thread, runs `operation` now with the context current;
  // elsewhere, records it for `run_recorded`. The operation must own what it
  // reads when it may be recorded.
  void record(Operation operation);

  // The context's thread only: runs `operation` now with the context current.
  // False, with nothing run, elsewhere.
  bool run_here(const Operation& operation);

  // `bytes`, borrowed on the context's thread (the work runs before the call
  // returns), else kept by `owner` or copied.
  HeldBytes hold(std::span<const std::byte> bytes, std::shared_ptr<const void> owner) const;

  // The context's thread only: carries out recorded work, oldest first, until
  // `deadline` has passed (one operation at the least, when there is any).
  // True while recorded work is left.
  bool run_recorded(Clock::time_point deadline);
  bool has_recorded_work() const;
  // Inside an operation on the context's thread: carries out recorded work
  // until `done` holds or none is left. The context's own work on an object
  // that another thread made, before that thread's work on it has run, runs
  // after it, as it would have in WebGPU.
  void catch_up(const std::function<bool()>& done);

  // Waits until the work recorded so far, by any thread, has been carried
  // out. False when `stop` is asked first. At once on the context's thread.
  bool wait_for_recorded(std::stop_token stop);

  // ---- inside an operation ----

  // A debug label on a GL object, where KHR_debug exists.
  void label(GLenum identifier, GLuint name, std::string_view text) const;

  const DriverInfo& driver() const { return driver_; }

  // Draws into `window` from now on (surfaces present this way); false, with
  // the context back on its own window, when GL cannot draw into it.
  bool make_current(SDL_Window* window);
  // Called when a window the context may draw into goes away.
  void forget_window(SDL_Window* window);

  // Debug groups around the work of an encoder and of a pass.
  void push_group(std::string_view text) const;
  void pop_group() const;

  // Texture storage kept for the next texture of the same format and size.
  SpareTextures& spare_textures() { return spare_textures_; }

 private:
  Context() = default;
  void ensure_current();

  std::thread::id owner_;
  SDL_Window* home_ = nullptr;
  SDL_Window* current_window_ = nullptr;
  void* gl_ = nullptr;  // SDL_GLContext
  bool video_started_ = false;
  DriverInfo driver_;

  SpareTextures spare_textures_;

  // Recorded work. Each operation has a number, counted from 1; `done_` is
  // the number of the last one carried out.
  mutable std::mutex recorded_mutex_;
  std::condition_variable_any recorded_done_;
  std::deque<Operation> recorded_;
  std::uint64_t recorded_count_ = 0;
  std::uint64_t done_ = 0;
};

// Releases an object's GL state once nothing uses the object any more: on the
// context's thread, at once there or with the work recorded before it.
template <class Impl>
void release(const std::shared_ptr<Context>& context, const std::shared_ptr<Impl>& impl) {
  if (!context || !impl) return;
  impl->dropped = true;  // work recorded for it before is skipped
  context->record([impl](Context& c) { impl->release(c); });
}

}  // namespace quillmere::core::platform::gpu::detail
