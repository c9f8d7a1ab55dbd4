#pragma once
// The one way this program runs work on a thread of its own: a std::jthread,
// asked to stop through its stop token and joined when its owner lets it go,
// so that no worker outlives what it uses (the GPU device, the window, the
// display, the process's own state at exit).
//
//   WorkerThread worker = WorkerThread::start([](std::stop_token stop) { ... }, IfNoThread::RunHere);
//
// `OwnThread` adds a result, taken with `get`; preparation jobs add a channel
// (renderer/svg/preparation_jobs.h).

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "log.h"
#include "renderer/svg/renderer_log_target.h"

namespace quillmere::core {

// What happens when the system gives no new thread.
enum class IfNoThread {
  RunHere,     // the work runs at once on the thread that starts it
  EndProgram,  // "failed to spawn thread" is logged and the program ends
};

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(WorkerThread&&) noexcept = default;
  // A thread that is replaced is stopped and joined first.
  WorkerThread& operator=(WorkerThread&&) noexcept = default;

  template <class Work>
  static WorkerThread start(Work work, IfNoThread if_no_thread) {
    // Held apart, so that the work is still here should the thread not start.
    auto held = std::make_shared<Work>(std::move(work));
    WorkerThread worker;
    try {
      worker.thread_ = std::jthread([held](std::stop_token stop) { (*held)(stop); });
    } catch (const std::system_error& failure) {
      if (if_no_thread == IfNoThread::EndProgram) {
        log::error(renderer::svg::kRendererLogTarget, "failed to spawn thread: {}", failure.what());
        std::abort();
      }
      (*held)(std::stop_token());
    }
    return worker;
  }

  void request_stop() { thread_.request_stop(); }
  // Waits for the work to end; nothing to wait for once it has.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

// Work on a thread of its own whose result is taken later. When no thread can
// be started, the work runs at once where it is started.
template <class R>
class OwnThread {
 public:
  template <class Work>
  explicit OwnThread(Work work) : result_(std::make_shared<std::optional<R>>()) {
    thread_ = WorkerThread::start(
        [result = result_, work = std::move(work)](std::stop_token) mutable { *result = work(); }, IfNoThread::RunHere);
  }

  // True until the result is taken.
  bool valid() const { return result_ != nullptr; }
  void wait() { thread_.join(); }
  // The result, once the work has ended; once only.
  R get() {
    thread_.join();
    R value = std::move(**result_);
    result_.reset();
    return value;
  }

 private:
  std::shared_ptr<std::optional<R>> result_;
  WorkerThread thread_;  // last: joined before the result goes
};

template <class Work>
OwnThread<std::invoke_result_t<std::decay_t<Work>>> start_on_own_thread(Work work) {
  return OwnThread<std::invoke_result_t<std::decay_t<Work>>>(std::move(work));
}

}  // namespace quillmere::core
