#!/usr/bin/env bash
# The built-in face full screen at 1920 x 1080 while it is prepared: the
# loading indicator keeps turning until the clock comes, a key pressed during
# the loading ends the run at once, and each resize during the loading
# prepares the face again for its own size.
source "$(dirname "$0")/lib.sh"
start_display 1920x1080x24
export QUILLMERE_LOG=info,quillmere_core::renderer::svg::loading=debug

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Prints the loading frames on screen while the face is prepared, and the
# longest wait between two of them or before the preview is taken. Not
# counted: the first frame, which the set-up draws while the window is still
# hidden (the wait after it is the window being shown), and the drawing of
# the clock's own first frame after the preview is taken.
loading_frames() {
  python3 - "$work/log" <<'EOF'
import datetime, re, sys
frames, taken = [], None
for line in open(sys.argv[1]):
    m = re.match(r'\[(\S+)Z', line)
    if not m or taken is not None:
        continue
    t = datetime.datetime.fromisoformat(m.group(1)).timestamp() * 1000
    if 'Loading indicator frame presented' in line:
        frames.append(t)
    elif 'Startup: preview preparation took' in line:
        taken = t
shown = frames[1:] + [taken]
gaps = [b - a for a, b in zip(shown, shown[1:])]
print(len(frames) - 1, round(max(gaps)) if gaps else 0)
EOF
}

# While the face is prepared the indicator is drawn again and again, never
# waiting long.
start_program /s
wait_for_log "First frame rendered" 60
read -r frames longest <<<"$(loading_frames)"
[ "$frames" -ge 4 ] || fail "only $frames loading frames on screen before the clock"
[ "$longest" -le 250 ] || fail "the loading indicator stood still for $longest ms"
xdotool key a
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"

# A key 0.3 s into the loading ends the run within 0.3 s, cleanly.
rm -f "$work/log"
start_program /s
wait_for_log "Loading indicator frame presented"
sleep 0.3
! grep -qF "First frame rendered" "$work/log" || fail "the clock was ready before the key: nothing to measure"
pressed=$(now_ms)
xdotool key a
while kill -0 "$program" 2>/dev/null; do sleep 0.01; done
took=$(($(now_ms) - pressed))
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status after the key"
grep -qF "Exiting: key pressed" "$work/log" || fail "no exit line"
[ "$took" -le 300 ] || fail "the run ended $took ms after the key"

# Two resizes during the loading: each prepares the face again, for its size
# (a resize once the clock is drawn logs no such line).
rm -f "$work/log"
start_program /s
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
