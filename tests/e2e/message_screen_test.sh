#!/usr/bin/env bash
# A face kind that is not drawn (.swf) shows the message screen; the reason
# goes to the log.
source "$(dirname "$0")/lib.sh"
start_display 800x600x24
touch "$work/clock.swf"
QUILLMERE_LOG=error start_program "$work/clock.swf"
wait_for_log 'No GPU, showing a message instead of the clock: SWF support requires the `swf` feature'
sleep 1
colours=$(screenshot message_screen)
[ "$colours" -gt 2 ] || fail "the message screen is empty: $colours colours"
xdotool mousemove 10 10 mousemove 400 300
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
echo "message screen: $colours colours"
