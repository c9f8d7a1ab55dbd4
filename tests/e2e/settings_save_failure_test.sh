#!/usr/bin/env bash
# A save that fails (the settings file would lie under a plain file) keeps the
# settings dialog open and shows why in an error box; Escape then leaves the
# dialog with exit code 0 and nothing saved.
source "$(dirname "$0")/lib.sh"
start_display 1024x768x24
echo plain >"$work/plain"
QUILLMERE_REGISTRY_FILE="$work/plain/registry.reg" QUILLMERE_LOG=error start_program /c

# The dialog and, after a failed save, its error box carry the same title.
windows() { xdotool search --name '^Tindravel Settings$' 2>/dev/null | wc -l; }
for _ in $(seq 1 100); do
  [ "$(windows)" -ge 1 ] && break
  sleep 0.1
done
[ "$(windows)" -ge 1 ] || fail "no settings dialog"
sleep 0.5
dialog=$(xdotool search --name '^Tindravel Settings$' | head -1)
xdotool windowfocus "$dialog" 2>/dev/null || true
sleep 0.2
xdotool key Return
wait_for_log "Cannot save settings: " 10
for _ in $(seq 1 50); do
  [ "$(windows)" -ge 2 ] && break
  sleep 0.1
done
[ "$(windows)" -ge 2 ] || fail "no error box after the failed save"
sleep 0.5
colours=$(screenshot settings_save_failure)
kill -0 "$program" 2>/dev/null || fail "the dialog closed after a failed save"

xdotool key Return  # closes the error box
sleep 0.5
[ "$(windows)" -eq 1 ] || fail "the error box is still open"
kill -0 "$program" 2>/dev/null || fail "the dialog closed with the error box"
xdotool windowfocus "$dialog" 2>/dev/null || true
sleep 0.2
xdotool key Escape
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
[ -f "$work/plain" ] && [ "$(cat "$work/plain")" = plain ] || fail "the plain file was changed"
echo "settings save failure: error box shown ($colours colours), dialog kept open, Escape left it"
