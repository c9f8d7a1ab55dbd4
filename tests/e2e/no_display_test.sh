#!/usr/bin/env bash
# Without a display every mode that needs a window ends at once with exit
# code 1 and an error line naming the missing display, rather than running
# unseen.
source "$(dirname "$0")/lib.sh"
face="$(cd "$(dirname "$0")/../.." && pwd)/core/tests/fixtures/clock/test_face.svg"
expected='Error: "Cannot open display: DISPLAY is not set"'
for mode in /s /p "$face"; do
  arguments=("$mode")
  [ "$mode" = /p ] && arguments+=(1234)
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER QUILLMERE_REGISTRY_FILE="$work/registry.reg" \
    timeout 10 "$exe" "${arguments[@]}" >"$work/out" 2>"$work/err"
  code=$?
  set -e
  [ "$code" -eq 1 ] || fail "${arguments[*]}: exit code $code (124: still running after 10 s)"
  grep -qxF -- "$expected" "$work/err" || fail "${arguments[*]}: $(cat "$work/err")"
done
echo "no display: every mode ends with: $expected"
