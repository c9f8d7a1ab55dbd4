#!/usr/bin/env bash
# Face paths that name no readable face, a folder and a named pipe without a
# writer, show the message screen at once; a key ends it with exit code 0.
source "$(dirname "$0")/lib.sh"
start_display 800x600x24
mkdir "$work/folder.svg"
mkfifo "$work/pipe.svg"

shows_message() {
  local name=$1 path=$2 reason=$3
  rm -f "$work/log"
  QUILLMERE_LOG=error start_program "$path"
  wait_for_log "No GPU, showing a message instead of the clock: Failed to load SVG: $reason" 10
  sleep 1
  local colours
  colours=$(screenshot "$name")
  [ "$colours" -gt 2 ] || fail "$name: the message screen is empty: $colours colours"
  xdotool key a
  wait_for_exit
  [ "$status" -eq 0 ] || fail "$name: exit code $status"
  echo "$name: message screen, $colours colours, ended by a key"
}

shows_message face_folder "$work/folder.svg" "Is a directory (os error 21)"
shows_message face_pipe "$work/pipe.svg" "the face is a named pipe, not a regular file"
