#!/usr/bin/env bash
# Runs a program without any display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) and checks
# that it ends with 0 after printing exactly one line that matches a pattern (an extended regular
# expression, anchored at both ends), and nothing on standard error.
# Usage: one_line_answer.sh PATTERN PROGRAM ARGS...
set -uo pipefail
pattern=$1; shift
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$out" 2>"$err" </dev/null
rc=$?
status=0
[ "$rc" -eq 0 ] || { echo "exit code $rc, expected 0"; status=1; }
[ "$(wc -l <"$out")" -eq 1 ] || { echo "expected one line, printed $(wc -l <"$out")"; status=1; }
grep -Eqx -- "$pattern" "$out" || { echo "the answer does not match: $pattern"; status=1; }
[ ! -s "$err" ] || { echo "standard error is not empty"; status=1; }
if [ $status -ne 0 ]; then
  echo "--- $*"; cat "$out"; echo "--- standard error"; cat "$err"
fi
exit $status
