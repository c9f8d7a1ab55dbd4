#!/usr/bin/env bash
# The preview draws into the window it is given, ignores input, and ends when
# its window is closed or its parent goes away; an unusable handle gives an
# ordinary window.
source "$(dirname "$0")/lib.sh"
start_display 640x480x24
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
start_program /p "$((root))" --seconds false
wait_for_log "First frame rendered"
xdotool key a mousemove 5 5 mousemove 300 300
sleep 1
kill -0 "$program" || fail "input ended the preview"
colours=$(screenshot preview)
[ "$colours" -gt 20 ] || fail "the preview looks empty: $colours colours"
window=$(xdotool search --name '^Quillmere$' | head -1)
[ -n "$window" ] || fail "no window"
xdotool windowclose "$window" 2>/dev/null || xdotool windowkill "$window"
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
[ ! -s "$work/registry.reg" ] || ! grep -q seconds "$work/registry.reg" || fail "the command line changed the registry"

# The preview ends at once, and normally, when the program that lent it its
# window ends and takes the window along.
lend_window previewparent 320x240+0+0
rm -f "$work/log"
start_program /p "$parent"
wait_for_log "First frame rendered"
kill "$lender"
wait_for_exit 10
[ "$status" -eq 0 ] || fail "exit code $status once the parent window was gone"
grep -qF "Window closed" "$work/log" || fail "no \"Window closed\" once the parent window was gone"

QUILLMERE_LOG=error start_program /p 12a
wait_for_log "Invalid preview window handle: 12a"
kill "$program"
echo "preview: $colours colours"
