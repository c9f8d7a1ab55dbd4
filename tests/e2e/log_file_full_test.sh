#!/usr/bin/env bash
# A log file that cannot take another byte (a full disk; /dev/full here) does
# not end the screensaver: the program says so once on the error stream, logs
# there from then on, and runs and ends as usual.
source "$(dirname "$0")/lib.sh"
start_display 1280x720x24
ln -s stderr "$work/log"  # the records end up on the error stream
QUILLMERE_LOG=info QUILLMERE_LOG_FILE=/dev/full QUILLMERE_REGISTRY_FILE="$work/registry.reg" \
  "$exe" /s >"$work/stdout" 2>"$work/stderr" &
program=$!
pids+=($program)
wait_for_log "First frame rendered"
wait_for_log "Full size background ready" 60
sleep 1
kill -0 "$program" 2>/dev/null || fail "the program ended"
xdotool key a
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
said=$(grep -cxF "Cannot write log file /dev/full: No space left on device" "$work/stderr" || true)
[ "$said" -eq 1 ] || fail "the failed log file was reported $said times"
grep -qE '^\[[0-9T:.-]+Z INFO  quillmere_core::app\] Exiting: key pressed$' "$work/stderr" || fail "no exit line"
echo "log file full: reported once, the records went to the error stream, ended by a key"
