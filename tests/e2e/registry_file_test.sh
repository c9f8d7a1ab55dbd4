#!/usr/bin/env bash
# The registry file as users may leave it. One unreadable line is skipped with
# a warning and every other value still applies, in the screensaver and in the
# settings dialog, whose save keeps the line. A pipe in place of the file is
# refused at once: the screensaver runs on the defaults.
source "$(dirname "$0")/lib.sh"
registry="$work/registry.reg"
cat >"$registry" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Quillmere\Tindravel]
"backgroundcolor"="#2050a0"
"wave"=dword:1x
"seconds"=dword:00000000
"size"=dword:00000032

[HKEY_CURRENT_USER\Software\Elsewhere]
"keep"="this"
REG
skipped="Skipping line 5 of the registry file $registry: a dword that is not 1 to 8 hexadecimal digits"

# Runs the screensaver until its first frame, checks that its background has
# the colour $2 (a screenshot named $1), and ends it with a key.
check_screensaver_background() {
  wait_for_log "First frame rendered"
  sleep 0.5
  screenshot "$1" >/dev/null
  local corner
  corner=$(convert "$shots/$1.png" -format '%[pixel:p{2,2}]' info:)
  [ "$corner" = "$2" ] || fail "the background is $corner, not $2"
  xdotool key a
  wait_for_exit
  [ "$status" -eq 0 ] || fail "exit code $status"
}

start_display 1280x720x24
start_program /s
wait_for_log "$skipped"
check_screensaver_background registry_bad_line "srgb(32,80,160)"

# The dialog starts from the stored values; Enter saves them as they are.
QUILLMERE_LOG=warn start_program /c
window=$(wait_for_window '^Tindravel')
sleep 0.5
xdotool windowfocus "$window" 2>/dev/null || true
sleep 0.2
xdotool key Return
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"
grep -qF "$skipped" "$work/log" || fail "the dialog did not report the skipped line"
for line in '"backgroundcolor"="#2050a0"' '"seconds"=dword:00000000' '"size"=dword:00000032' \
  '"wave"=dword:00000000' '"wave"=dword:1x' '"keep"="this"'; do
  grep -qxF "$line" "$registry" || fail "missing $line in $(cat "$registry")"
done
! ls "$work" | grep -q damaged || fail "the file was moved aside"

# A pipe is not read (which would wait for a writer for ever).
rm "$registry"
mkfifo "$registry"
QUILLMERE_LOG=info start_program /s
wait_for_log "Cannot use the registry file $registry: it is not a regular file" 5
check_screensaver_background registry_pipe "srgb(0,0,0)"
[ -p "$registry" ] || fail "the pipe was replaced"
echo "registry file: a bad line skipped, the other values applied and kept; a pipe refused"
