#!/usr/bin/env bash
# A face file given as the first argument is read and drawn full screen; a
# mouse button ends it. A face file that cannot be read shows the message.
source "$(dirname "$0")/lib.sh"
face="$(cd "$(dirname "$0")/../.." && pwd)/core/tests/fixtures/clock/test_face.svg"
start_display 800x600x24
start_program "$face"
wait_for_log "Loading SVG file: $face"
wait_for_log "SVG loaded: $(stat -c %s "$face") bytes"
wait_for_log "First frame rendered"
sleep 0.5
colours=$(screenshot face_file)
xdotool click 1
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
grep -qF "Exiting: mouse or touch input" "$work/log" || fail "no exit line"

QUILLMERE_LOG=error start_program "$work/missing.svg"
wait_for_log "No GPU, showing a message instead of the clock: Failed to load SVG: No such file or directory (os error 2)"
kill "$program"
echo "face file: $colours colours"
