#pragma once
// SIGTERM and SIGINT (the session ending, the user's interrupt) end the
// program at any moment.
//
// While the event loop runs, a signal asks the loop to end, and it ends as
// when its windows are closed. At any other moment, and when a signal comes
// again before the loop has taken up the first, the process ends at once:
// before the loop the display may accept the connection and never answer,
// and the library that opens it then waits for ever. Either way the exit code
// is 0, as for every other end of the screensaver.

namespace quillmere::core::platform {

// Once, at the start of the program, before any other thread runs. A signal
// that the program was started with ignored (a background job's SIGINT)
// stays ignored.
void handle_stop_signals();

// For the event loop: it runs from `event_loop_started` to
// `event_loop_ended`, and ends when `stop_requested` says so.
void event_loop_started();
void event_loop_ended();
bool stop_requested();

}  // namespace quillmere::core::platform
