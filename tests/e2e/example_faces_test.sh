#!/usr/bin/env bash
# Every example face of docs/examples loads and is drawn at full size with no
# warning or error in the log (so neither the message screen), and a mouse
# button ends it.
source "$(dirname "$0")/lib.sh"
examples="$(cd "$(dirname "$0")/../.." && pwd)/docs/examples"
faces=("$examples"/*.svg)
[ -f "${faces[0]}" ] || fail "no example faces in $examples"
start_display 800x600x24
export QUILLMERE_LOG=warn,quillmere_core::view=info,quillmere_core::renderer::svg::renderer=info

no_warnings() {
  if grep -E '^\[[^]]* (WARN|ERROR) ' "$work/log" >&2; then fail "$1: warnings or errors in the log"; fi
}

for face in "${faces[@]}"; do
  name=$(basename "$face" .svg)
  rm -f "$work/log"
  start_program "$face"
  wait_for_log "First frame rendered"
  no_warnings "$name"
  wait_for_log "Full size background ready"
  sleep 0.5
  colours=$(screenshot "example_$name")
  xdotool click 1
  wait_for_exit
  [ "$status" -eq 0 ] || fail "$name: exit code $status"
  no_warnings "$name"
  [ "$colours" -gt 16 ] || fail "$name: only $colours colours on screen"
  echo "$name: loaded and drawn, $colours colours"
done
