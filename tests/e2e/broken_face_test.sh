#!/usr/bin/env bash
# A face that cannot be drawn shows the message screen with why, not the words
# about a missing graphics card, and stays until a key: a face whose drawing
# has no area (it fails in the first preparation) and a truncated face (it
# fails while it is read).
source "$(dirname "$0")/lib.sh"
start_display 800x600x24

# The screen of a missing graphics card, to tell the others from: without
# OpenGL 3.3 there is no adapter.
rm -f "$work/log"
MESA_GL_VERSION_OVERRIDE=2.1 start_program
wait_for_log "No GPU, showing a message instead of the clock: Failed to find adapter: "
wait_for_log "First frame rendered"
sleep 0.5
screenshot graphics_card >/dev/null
kill "$program"
wait_for_exit

# Runs the face $1 until its message screen has been up for a second, checks
# it against the graphics card's, ends it with a key. The log must hold $2.
broken_face() {
  local name=$1 reason=$2
  rm -f "$work/log"
  start_program "$work/$name.svg"
  wait_for_log "$reason"
  wait_for_log "First frame rendered"
  sleep 1
  kill -0 "$program" 2>/dev/null || fail "$name: the program ended by itself"
  local colours
  colours=$(screenshot "$name")
  [ "$colours" -gt 2 ] || fail "$name: the message screen is empty: $colours colours"
  # The logo is shared; the words under it differ.
  local differing
  differing=$(compare -metric AE "$shots/graphics_card.png" "$shots/$name.png" null: 2>&1 || true)
  [ "${differing%% *}" -gt 500 ] || fail "$name: the screen shows the graphics card's words ($differing pixels differ)"
  xdotool key a
  wait_for_exit
  [ "$status" -eq 0 ] || fail "$name: exit code $status"
  grep -qF "Exiting: key pressed" "$work/log" || fail "$name: no exit line"
  echo "$name: $colours colours, $differing pixels unlike the graphics card's screen"
}

printf '<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"><rect width="10" height="10"/></svg>' \
  >"$work/no_area.svg"
broken_face no_area "Renderer preparation failed: The face has no area to draw: its drawing is 0 by 0"

face="$(cd "$(dirname "$0")/../.." && pwd)/core/tests/fixtures/clock/test_face.svg"
head -c 1000 "$face" >"$work/truncated.svg"
broken_face truncated "No GPU, showing a message instead of the clock: Failed to parse SVG: "

# A face with more moving parts than the texture memory allows at this size:
# 600 parts, each as large as the drawing, 1 MB each in the 720 x 360 face.
python3 - "$work/too_many_parts.svg" <<'PY'
import sys
parts = range(600)
metadata = "".join(f'<rotate id="p{i}" value="$second * 6"/>' for i in parts)
drawing = "".join(f'<g id="p{i}"><rect width="200" height="100" fill="#ffffff" fill-opacity="0.01"/></g>' for i in parts)
with open(sys.argv[1], "w") as out:
    out.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">'
              f'<metadata><quillmere>{metadata}</quillmere></metadata>{drawing}</svg>')
PY
broken_face too_many_parts \
  "Renderer preparation failed: The face's moving parts need 594 MB of textures at this size, more than the 512 MB this program allows"
