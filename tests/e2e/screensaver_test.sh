#!/usr/bin/env bash
# The screensaver with the built-in face: shown full screen with the clock
# drawn, ended by a key press with exit code 0.
source "$(dirname "$0")/lib.sh"
start_display 1280x720x24
start_program /s
wait_for_log "First frame rendered"
wait_for_log "Full size background ready" 60
sleep 1.5
colours=$(screenshot screensaver)
[ "$colours" -gt 50 ] || fail "the clock looks empty: $colours colours"
grep -qF "GPU adapter: " "$work/log" || fail "no GPU adapter line"
xdotool key a
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
grep -qE '^\[[0-9T:.-]+Z INFO  quillmere_core::app\] Exiting: key pressed$' "$work/log" || fail "no exit line"
echo "screensaver: $colours colours, ended by a key"
