#!/usr/bin/env bash
# The command line's failures: exit codes and the texts users read.
source "$(dirname "$0")/lib.sh"

set +e
"$exe" /p >"$work/out" 2>"$work/err"
code=$?
set -e
[ "$code" -eq 1 ] || fail "/p alone: exit code $code"
grep -qE '^\[[0-9T:.-]+Z ERROR quillmere_windows\] Preview mode requires window handle$' "$work/err" ||
  fail "/p alone: $(cat "$work/err")"

echo notes >"$work/notes.txt"
set +e
"$exe" "$work/notes.txt" >"$work/out" 2>"$work/err"
code=$?
set -e
[ "$code" -eq 1 ] || fail "notes.txt: exit code $code"
expected="Error: \"Unsupported file format: $work/notes.txt. Supported: .svg, .swf, .json\""
grep -qxF -- "$expected" "$work/err" || fail "notes.txt: $(cat "$work/err")"

set +e
QUILLMERE_LOG_FILE=/nonexistent/folder/log "$exe" /p >"$work/out" 2>"$work/err"
set -e
grep -qxF "Cannot open log file /nonexistent/folder/log: No such file or directory" "$work/err" ||
  fail "log file: $(cat "$work/err")"
grep -qF "Preview mode requires window handle" "$work/err" || fail "log file: logging did not go to the error stream"
echo "command line: ok"
