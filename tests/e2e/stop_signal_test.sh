#!/usr/bin/env bash
# SIGTERM and SIGINT end the program at any moment with exit code 0: facing a
# display that accepts the connection and never answers, within 2 seconds;
# while the clock runs, as a closed window does.
source "$(dirname "$0")/lib.sh"

# A display on 127.0.0.1 that takes every connection and never says a word.
python3 -c '
import socket, sys
for number in range(50, 100):
    server = socket.socket()
    try:
        server.bind(("127.0.0.1", 6000 + number))
    except OSError:
        server.close()
        continue
    server.listen(8)
    print(number, flush=True)
    connections = []
    while True:
        connections.append(server.accept()[0])
sys.exit(1)
' >"$work/silent" &
pids+=($!)
for _ in $(seq 1 50); do
  [ -s "$work/silent" ] && break
  sleep 0.1
done
[ -s "$work/silent" ] || fail "no silent display"
silent="127.0.0.1:$(head -1 "$work/silent")"

for signal in TERM INT; do
  # A background job would start with SIGINT ignored, and keep it so.
  DISPLAY=$silent QUILLMERE_LOG=info QUILLMERE_REGISTRY_FILE="$work/registry.reg" \
    env --default-signal=INT "$exe" /s >"$work/stdout" 2>"$work/stderr" &
  program=$!
  pids+=($program)
  sleep 1
  kill -0 "$program" 2>/dev/null || fail "SIG$signal: the program did not wait for the silent display"
  kill -"$signal" "$program"
  wait_for_exit 2
  [ "$status" -eq 0 ] || fail "SIG$signal facing the silent display: exit code $status"
  echo "silent display: SIG$signal ended the program with exit code 0"
done

start_display 1280x720x24
for signal in TERM INT; do
  rm -f "$work/log"
  QUILLMERE_LOG=info QUILLMERE_LOG_FILE="$work/log" QUILLMERE_REGISTRY_FILE="$work/registry.reg" \
    env --default-signal=INT "$exe" /s >"$work/stdout" 2>"$work/stderr" &
  program=$!
  pids+=($program)
  wait_for_log "First frame rendered"
  wait_for_log "Full size background ready" 60
  kill -"$signal" "$program"
  wait_for_exit 5
  [ "$status" -eq 0 ] || fail "SIG$signal while the clock runs: exit code $status"
  grep -qE '^\[[0-9T:.-]+Z INFO  quillmere_core::app\] Window closed$' "$work/log" || fail "SIG$signal: no closing line"
  echo "running clock: SIG$signal ended it with exit code 0"
done
