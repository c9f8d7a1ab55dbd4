#!/usr/bin/env bash
# The start-up's stage lines of the built-in face come in the order of its
# steps, each with the time its own stage took as the debug trace around that
# stage shows it, and the first frame counts from the start of the view's
# set-up.
source "$(dirname "$0")/lib.sh"
start_display 1920x1080x24
QUILLMERE_LOG=debug start_program /s
wait_for_log "First frame rendered"
xdotool key a
wait_for_exit
[ "$status" -eq 0 ] || fail "exit code $status"

python3 - "$work/log" <<'EOF' || fail "the start-up log does not tell its stages as they ran"
import datetime, re, sys

lines = []
for line in open(sys.argv[1]):
    m = re.match(r'\[(\S+)Z \S+ +\S+\] (.*)', line)
    if m:
        lines.append((datetime.datetime.fromisoformat(m.group(1)).timestamp() * 1000, m.group(2)))

def at(text):
    for t, message in lines:
        if message.startswith(text):
            return t, message
    sys.exit(f"no line: {text}")

def seconds(text):
    m = re.fullmatch(r'([0-9.]+)(s|ms|µs|ns)', text)
    return float(m.group(1)) * {'s': 1000, 'ms': 1, 'µs': 1e-3, 'ns': 1e-6}[m.group(2)]

stages = [(m.group(1), seconds(m.group(2))) for _, message in lines
          if (m := re.fullmatch(r'Startup: (.*) took (\S+)', message))]
names = [name for name, _ in stages]
if names != ["metadata parse", "OpenGL init", "pipeline creation", "preview preparation"]:
    sys.exit(f"stages out of order: {names}")
took = dict(stages)

# What the trace shows of each stage: its debug lines' times.
trace = {
    "metadata parse": seconds(at("Metadata parsed in ")[1].split()[-1]),
    "OpenGL init": at("Creating render pipeline...")[0] - at("Using SVG content")[0],
    "pipeline creation": at("Pipeline created")[0] - at("Creating render pipeline...")[0],
    "preview preparation": at("Startup: preview preparation")[0] - at("Startup: pipeline creation")[0],
}
for name, shown in trace.items():
    # Log times have whole milliseconds.
    if abs(took[name] - shown) > 0.2 * shown + 2:
        sys.exit(f"{name}: logged {took[name]:.1f} ms, the trace shows {shown:.1f} ms")

setup = seconds(at("Resume: renderer setup took ")[1].split()[-1])
first = seconds(re.search(r'rendered (\S+) after start', at("First frame rendered")[1]).group(1))
if first < setup:
    sys.exit(f"the first frame came {first:.1f} ms after start, before the {setup:.1f} ms of set-up had ended")
print("startup:", ", ".join(f"{name} {took[name]:.0f} ms (trace {shown:.0f})" for name, shown in trace.items()))
EOF
