# Shared steps of the end-to-end tests: a private X display, the program run
# as a user runs it, its log, and screenshots.
set -euo pipefail

exe=$1
work=$(mktemp -d)
shots=${QUILLMERE_SHOTS:-$work}
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/log" ]; then echo "--- log" >&2; cat "$work/log" >&2; fi
  if [ -s "$work/stderr" ]; then echo "--- error stream" >&2; tail -40 "$work/stderr" >&2; fi
  exit 1
}

# Starts Xvfb on a free display and points DISPLAY at it.
start_display() {
  local fifo="$work/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x720x24}" -nolisten tcp 3>"$fifo" 2>/dev/null &
  pids+=($!)
  local number
  read -r number <"$fifo"
  export DISPLAY=":$number"
}

# Runs the program in the background with its log in $work/log and its
# settings in $work/registry.reg (or in $QUILLMERE_REGISTRY_FILE when set).
start_program() {
  QUILLMERE_LOG=${QUILLMERE_LOG:-info} QUILLMERE_LOG_FILE="$work/log" \
    QUILLMERE_REGISTRY_FILE=${QUILLMERE_REGISTRY_FILE:-$work/registry.reg} \
    "$exe" "$@" >"$work/stdout" 2>"$work/stderr" &
  program=$!
  pids+=($program)
}

# Waits up to $2 seconds (default 30) for the log to hold the text $1.
wait_for_log() {
  local text=$1 seconds=${2:-30}
  for _ in $(seq 1 $((seconds * 10))); do
    if [ -f "$work/log" ] && grep -qF -- "$text" "$work/log"; then return 0; fi
    if ! kill -0 "$program" 2>/dev/null; then fail "the program ended before logging: $text"; fi
    sleep 0.1
  done
  fail "no log line: $text"
}

# Waits for the program to end; its exit code in $status.
wait_for_exit() {
  local seconds=${1:-15}
  for _ in $(seq 1 $((seconds * 10))); do
    if ! kill -0 "$program" 2>/dev/null; then
      set +e
      wait "$program"
      status=$?
      set -e
      return 0
    fi
    sleep 0.1
  done
  fail "the program did not end"
}

# Saves the screen as $shots/$1.png and prints the number of its colours.
screenshot() {
  local png="$shots/$1.png"
  xwd -root -silent | convert xwd:- "$png"
  convert "$png" -format %k info:
}

# Waits up to $2 seconds (default 10) for a window whose title matches the
# pattern $1 and prints its id; fails when none comes, unless $3 is "try".
wait_for_window() {
  local window
  for _ in $(seq 1 $((${2:-10} * 10))); do
    window=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$window" ]; then echo "$window"; return 0; fi
    sleep 0.1
  done
  [ "${3:-}" = try ] && return 1
  fail "no window named $1"
}

# Opens a window of another program, titled $1 at the geometry $2, for a
# preview to draw into: the program's id in $lender, the window's in $parent.
# The lending program is not ours: one whose window has not come within
# 5 seconds is started once more, and what it wrote is shown when that fails
# too.
lend_window() {
  for attempt in 1 2; do
    xmessage -title "$1" -geometry "$2" parent 2>"$work/lender.err" &
    lender=$!
    pids+=($lender)
    if parent=$(wait_for_window "^$1\$" 5 try); then return 0; fi
    kill "$lender" 2>/dev/null || true
  done
  cat "$work/lender.err" >&2
  fail "no window named ^$1\$"
}
