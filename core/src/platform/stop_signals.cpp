#include "platform/stop_signals.h"

#include <unistd.h>

#include <signal.h>
#include <atomic>

namespace quillmere::core::platform {
namespace {

// The handler reads and writes only these lock-free atomics, and calls only
// functions that may be called from a signal handler.
std::atomic<bool> loop_running{false};
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_stop_signal(int) {
  if (loop_running.load() && !requested.exchange(true)) return;  // the loop takes it up
  _exit(0);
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
  loop_running = true;
}
void event_loop_ended() { loop_running = false; }
bool stop_requested() { return requested.load(); }

}  // namespace quillmere::core::platform
