#include "platform/stop_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace quillmere::core::platform {
namespace {

// The handler reads and writes only these lock-free atomics, and calls only
// functions that may be called from a signal handler.
enum class Phase : int { before_loop, loop_running, after_loop };
std::atomic<Phase> phase{Phase::before_loop};
std::atomic<bool> requested{false};
static_assert(std::atomic<Phase>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void on_stop_signal(int number) {
  switch (phase.load()) {
    case Phase::loop_running:
      if (!requested.exchange(true)) return;  // the loop takes it up
      _exit(0);                               // asked again: the loop is held up
    case Phase::after_loop: _exit(0);
    case Phase::before_loop:
      std::signal(number, SIG_DFL);
      std::raise(number);
      return;
  }
}

}  // namespace

void handle_stop_signals() {
  for (const int number : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the program's reads and writes go on as if nothing happened
    ::sigaction(number, &action, nullptr);
  }
}

void event_loop_started() {
  requested = false;
  phase = Phase::loop_running;
}
void event_loop_ended() { phase = Phase::after_loop; }
bool stop_requested() { return requested.load(); }

}  // namespace quillmere::core::platform
