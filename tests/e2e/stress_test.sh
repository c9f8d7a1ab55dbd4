#!/usr/bin/env bash
# The program started and ended many times at random moments, with every core
# kept busy by other processes, as on a busy machine: the screensaver ended by
# a key, a preview whose parent window goes away, and a preview in an
# ordinary window ended by SIGTERM, and the screensaver whose X server goes
# away. Every run must end by itself, with exit code 0 (1 when the display
# went): a crash in one run of many is a crash.
#
#   stress_test.sh <program> [runs of each kind, 10 by default]
source "$(dirname "$0")/lib.sh"
runs=${2:-${QUILLMERE_STRESS_RUNS:-10}}
start_display 1920x1080x24

# Busy loops on every core, for the whole test.
for _ in $(seq 1 "$(nproc)"); do
  (while :; do :; done) &
  pids+=($!)
done

# A random pause between $1 and $2 milliseconds.
pause_between() {
  local ms=$(($1 + (RANDOM * 32768 + RANDOM) % ($2 - $1 + 1)))
  sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
}

failures=0
total=0
# Waits for the run to end and counts it; a run that does not end or ends
# with any other code than 0 is a failure, its log kept in the output. With
# `again`, the key is pressed again every second: a key pressed before the
# window was there reached nobody, as it would for a user. A preview whose
# parent went before the program looked for it opens an ordinary window
# ("Invalid preview window handle"), which SIGTERM then ends.
finish_run() {
  local kind=$1 again=${2:-} expected=${expected:-0}
  total=$((total + 1))
  local status=""
  for tenth in $(seq 1 200); do
    if ! kill -0 "$program" 2>/dev/null; then
      set +e
      wait "$program"
      status=$?
      set -e
      break
    fi
    if [ -n "$again" ] && [ $((tenth % 10)) -eq 0 ]; then xdotool key a; fi
    if [ "$tenth" -eq 50 ] && grep -qF "Invalid preview window handle" "$work/log" 2>/dev/null; then
      kill -TERM "$program" 2>/dev/null || true
    fi
    sleep 0.1
  done
  if [ -z "$status" ]; then
    kill -9 "$program" 2>/dev/null || true
    status="none: still running 20 s later"
  fi
  if [ "$status" != "$expected" ]; then
    failures=$((failures + 1))
    echo "run $total ($kind): exit $status" >&2
    tail -15 "$work/log" >&2 || true
    tail -15 "$work/stderr" >&2 || true
  fi
}

for i in $(seq 1 "$runs"); do
  # The screensaver, ended by a key.
  rm -f "$work/log"
  start_program /s
  pause_between 500 12000
  xdotool key a
  finish_run "screensaver ended by a key" again

  # A preview whose parent window is destroyed while it prepares or runs.
  lend_window stressparent 640x480+0+0
  rm -f "$work/log"
  start_program /p "$parent"
  pause_between 200 3000
  kill "$lender"
  wait "$lender" 2>/dev/null || true
  finish_run "preview whose parent went"

  # A preview in an ordinary window, ended by SIGTERM.
  rm -f "$work/log"
  QUILLMERE_LOG=warn start_program /p 0
  # From its first log line on: before that the process is still being
  # loaded, and a signal then ends it before any of its code has run.
  for _ in $(seq 1 200); do
    [ -s "$work/log" ] || ! kill -0 "$program" 2>/dev/null && break
    sleep 0.05
  done
  pause_between 200 5000
  kill -TERM "$program"
  finish_run "preview ended by SIGTERM"

  # The screensaver on a display of its own, whose server goes away.
  shared_display=$DISPLAY
  mkfifo "$work/lostfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/lostfd" 2>/dev/null &
  server=$!
  read -r number <"$work/lostfd"
  rm -f "$work/lostfd" "$work/log"
  export DISPLAY=":$number"
  start_program /s
  # Once its window is made: while the library makes the window, the GL
  # driver's own set-up does not survive a server that goes.
  for _ in $(seq 1 200); do
    grep -qF "Resume: window creation" "$work/log" 2>/dev/null || ! kill -0 "$program" 2>/dev/null && break
    sleep 0.05
  done
  pause_between 100 4000
  kill -9 "$server"
  wait "$server" 2>/dev/null || true
  expected=1 finish_run "screensaver whose display went"
  # Gone before the program reached it, it could not open it at all.
  if ! grep -qE "Lost the connection to the display|Cannot open display" "$work/log" "$work/stderr"; then
    failures=$((failures + 1))
    echo "run $total (screensaver whose display went): no line about the lost display" >&2
  fi
  export DISPLAY=$shared_display
done

echo "stress: $total runs, $failures failed"
[ "$failures" -eq 0 ] || fail "$failures of $total runs did not end with exit code 0"
