#!/usr/bin/env bash
# The pointer rests away from the middle of the screen when the screensaver
# starts: moves of up to 10 pixels from there keep it, a longer move ends it.
source "$(dirname "$0")/lib.sh"
start_display 1280x720x24
# The server puts the pointer back in the middle whenever its last client
# leaves; this client stays, so the pointer rests where it is put.
xdotool mousemove 300 200 sleep 600 &
pids+=($!)
for _ in $(seq 1 50); do
  xdotool getmouselocation | grep -q '^x:300 y:200 ' && break
  sleep 0.1
done
xdotool getmouselocation | grep -q '^x:300 y:200 ' || fail "the pointer is not at 300,200"
start_program /s
wait_for_log "First frame rendered"
wait_for_log "Full size background ready" 60
sleep 0.5
xdotool mousemove 302 200
sleep 0.3
xdotool mousemove 306 207
sleep 1
kill -0 "$program" 2>/dev/null || fail "a move of a few pixels ended the screensaver"
xdotool mousemove 340 200
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
grep -qE '^\[[0-9T:.-]+Z INFO  quillmere_core::app\] Exiting: mouse moved$' "$work/log" || fail "no exit line"
echo "pointer at rest: moves of 2 and 9 pixels kept the screensaver, 40 pixels ended it"
