#!/usr/bin/env bash
# The settings dialog: Enter accepts it and the values are kept per user.

source "$(dirname "$0")/lib.sh"
start_display 1024x768x24
start_program /c
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Tindravel' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no settings dialog"
sleep 0.5
colours=$(screenshot settings_dialog)
xdotool windowfocus "$window" 2>/dev/null || true
sleep 0.2
xdotool key Return
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
registry="$work/registry.reg"
[ -s "$registry" ] || fail "nothing was saved"
grep -q '^\[HKEY_CURRENT_USER\\Software\\Quillmere\\Tindravel\]' "$registry" || fail "no key: $(cat "$registry")"
# A colour left at its default is stored as no value.
! grep -qi '"backgroundcolor"' "$registry" || fail "the default colour was stored"
for value in '"seconds"=dword:00000001' '"timeformat"="auto"' '"size"=dword:0000005a'; do
  grep -qiF "$value" "$registry" || fail "missing $value in $(cat "$registry")"
done
echo "settings dialog: saved, $colours colours"
