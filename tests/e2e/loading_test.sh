#!/usr/bin/env bash
# A face that is slow to prepare, full screen at 1920 x 1080 while it is
# prepared: the loading indicator keeps turning until the clock comes, a key
# pressed during the loading ends the run at once, and each resize during the
# loading prepares the face again for its own size.
source "$(dirname "$0")/lib.sh"
start_display 1920x1080x24
export QUILLMERE_LOG=info,quillmere_core::renderer::svg::loading=debug

# 60 glyph sets of 60 frames each: about a second and a half of preparing on
# a quiet machine with several cores, where the built-in face takes a
# fraction of that.
face="$work/slow_face.svg"
python3 - >"$face" <<'EOF'
parts, drawing = [], []
for s in range(60):
    x = 20 + s * 6
    parts.append(f'<sprite id="d{s}" value="$second % 60" glyphs="set{s}" at="at{s}"/>')
    drawing.append(f'<circle id="at{s}" cx="{x}" cy="260" r="1" fill="#000000"/>')
    for f in range(60):
        drawing.append(f'<g id="set{s}_{f}"><rect x="{x - 10}" y="250" width="{4 + f}" height="20" '
                       f'fill="#40{f * 20 % 256:02x}e0"/></g>')
print('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><metadata><quillmere>' + ''.join(parts)
      + '</quillmere></metadata><rect width="400" height="300" fill="#102030"/>' + ''.join(drawing) + '</svg>')
EOF

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Each line of the log as its time (milliseconds since the epoch), a tab and
# its message.
timed_log() {
  python3 - "$work/log" <<'EOF'
import datetime, re, sys
for line in open(sys.argv[1]):
    m = re.match(r'\[(\S+)Z \S+ +\S+\] (.*)', line)
    if m:
        t = datetime.datetime.fromisoformat(m.group(1)).replace(tzinfo=datetime.timezone.utc)
        print(f"{round(t.timestamp() * 1000)}\t{m.group(2)}")
EOF
}

# The loading frames on screen while the face is prepared, the longest wait
# between two of them or before the preview is taken, and every wait. Not
# counted: the first frame, which the set-up draws while the window is still
# hidden (the wait after it is the window being shown), and the drawing of
# the clock's own first frame after the preview is taken.
loading_frames() {
  timed_log | awk -F'\t' '
    function mark(t) {
      if (last != "") { gap = t - last; waits = waits (waits == "" ? "" : ",") gap; if (gap > longest) longest = gap }
      last = t
    }
    taken { next }
    $2 == "Loading indicator frame presented" { if (++frames > 1) mark($1); next }
    index($2, "Startup: preview preparation took") == 1 { mark($1); taken = 1 }
    END { print frames - 1, longest + 0, waits }'
}

# While the face is prepared the indicator is drawn again and again, never
# waiting long. Other programs on a busy machine can hold the processor for
# a while: one of three runs must show it.
for attempt in 1 2 3; do
  rm -f "$work/log"
  start_program "$face"
  wait_for_log "First frame rendered" 60
  read -r frames longest gaps <<<"$(loading_frames)"
  xdotool key a
  wait_for_exit
  [ "$status" -eq 0 ] || fail "exit code $status"
  [ "$frames" -ge 4 ] && [ "$longest" -le 250 ] && break
  echo "run $attempt: $frames loading frames, longest wait $longest ms (waits in ms: $gaps)"
done
[ "$frames" -ge 4 ] || fail "only $frames loading frames on screen before the clock"
[ "$longest" -le 250 ] || fail "the loading indicator stood still for $longest ms (waits in ms: $gaps)"

# A key 0.3 s into the loading ends the run within 0.3 s (the loop ends and
# says why), and the program then goes cleanly, soon.
rm -f "$work/log"
start_program "$face"
wait_for_log "Loading indicator frame presented"
sleep 0.3
! grep -qF "First frame rendered" "$work/log" || fail "the clock was ready before the key: nothing to measure"
pressed=$(now_ms)
xdotool key a
wait_for_log "Exiting: key pressed" 5
took=$(($(timed_log | awk -F'\t' '$2 == "Exiting: key pressed" { print $1; exit }') - pressed))
wait_for_exit 5
[ "$status" -eq 0 ] || fail "exit code $status after the key"
[ "$took" -le 300 ] || fail "the run ended $took ms after the key"

# Two resizes during the loading: each prepares the face again, for its size
# (a resize once the clock is drawn logs no such line).
rm -f "$work/log"
start_program "$face"
wait_for_log "Loading indicator frame presented"
window=$(xdotool search --name '^Quillmere$' | head -1)
[ -n "$window" ] || fail "no window named Quillmere"
xdotool windowsize "$window" 1280 720
wait_for_log "Resize to 1280x720 while preparing, preparing again"
xdotool windowsize "$window" 1600 900
wait_for_log "Resize to 1600x900 while preparing, preparing again"
wait_for_log "First frame rendered" 60
xdotool key a
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status after the resizes"
echo "loading: $frames frames, longest wait $longest ms; a key ended the run in $took ms; two resizes restarted it"
