#!/usr/bin/env bash
# A face of 5,000 small hands, each turning with the milliseconds, costs much
# a frame; a key still ends the screensaver within half a second.
source "$(dirname "$0")/lib.sh"
face="$work/hands.svg"
python3 - "$face" <<'PY'
import sys
parts, hands = [], []
for i in range(5000):
    x, y = 20 + (i % 100) * 7.6, 20 + (i // 100) * 11
    parts.append(f'<rotate id="h{i}" value="$second*6+$millisecond*0.006+{i}" center-x="{x + 1:.1f}" center-y="{y + 5}"/>')
    hands.append(f'<g id="h{i}"><rect x="{x:.1f}" y="{y}" width="2" height="5" fill="#e0e0e0"/></g>')
with open(sys.argv[1], "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600">'
              f'<metadata><quillmere>{"".join(parts)}</quillmere></metadata>'
              f'<rect width="800" height="600" fill="#203040"/>{"".join(hands)}</svg>')
PY
start_display 1920x1080x24
start_program "$face"
wait_for_log "First frame rendered" 120
sleep 1
kill -0 "$program" 2>/dev/null || fail "the program ended before the key"
pressed=$(date +%s%N)
xdotool key a
while kill -0 "$program" 2>/dev/null; do
  [ $(($(date +%s%N) - pressed)) -lt 5000000000 ] || fail "the program still runs 5 s after the key"
  sleep 0.01
done
took=$((($(date +%s%N) - pressed) / 1000000))
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
grep -qF "Exiting: key pressed" "$work/log" || fail "no exit line"
[ "$took" -le 500 ] || fail "the program ended ${took} ms after the key"
echo "5,000 hands: ended ${took} ms after the key"
