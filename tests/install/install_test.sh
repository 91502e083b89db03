#!/usr/bin/env bash
# The installed program: installs the build into a temporary prefix and starts both programs from
# there, as a user would after `cmake --install build --prefix ~/.local`.
#   install_test.sh <build folder>
# Checks: every file in its usual place, every picture of the guide beside it; the programs and
# drivers load the installed runtime, not the build's; Linkary started by its desktop starter finds
# its drivers in lib/linkary and makes a fresh catalogue in its data folder; a second start only
# hands over to the first; vrx from the prefix finds the same drivers and finds that catalogue
# sound, beside the running program.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
prefix=$work/prefix
linkary_pid=""
cleanup() {
  if [ -n "$linkary_pid" ] && kill -0 "$linkary_pid" 2>/dev/null; then
    kill "$linkary_pid" 2>/dev/null || true
    wait "$linkary_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

# A build folder where only some targets were built cannot be installed; that is no failure of
# the installation (ctest reports the test as skipped). tools/test builds everything first.
for f in linkary vrx libnxrun.so libnxrunui.so libnxvrx.so libnxasc.so; do
  [ -e "$build/bin/$f" ] || { echo "not built in $build: bin/$f" >&2; exit 77; }
done

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; exit 1; }

# Every file in its usual place.
for f in bin/linkary bin/linkary-desktop bin/vrx; do
  check "$f is a program" test -x "$prefix/$f"
done
for f in lib/linkary/libnxrun.so lib/linkary/libnxrunui.so lib/linkary/libnxvrx.so lib/linkary/libnxasc.so \
         share/applications/linkary.desktop share/icons/hicolor/scalable/apps/linkary.svg share/man/man1/vrx.1 \
         share/doc/linkary/USER_GUIDE.md share/doc/linkary/examples/sites.csv; do
  check "$f is there" test -s "$prefix/$f"
done
guide_pictures_installed() { # every picture the installed guide shows is installed beside it
  local doc=$prefix/share/doc/linkary n=0 picture
  while read -r picture; do
    n=$((n + 1))
    [ -s "$doc/$picture" ] || { echo "missing: $picture" >&2; return 1; }
  done < <(grep -o '](screenshots/[^)]*\.png)' "$doc/USER_GUIDE.md" | sed 's/^](//; s/)$//')
  [ $n -gt 0 ]
}
check "every picture of the installed guide is beside it" guide_pictures_installed
if command -v desktop-file-validate >/dev/null; then
  check "the desktop entry is valid" desktop-file-validate "$prefix/share/applications/linkary.desktop"
fi
check "the desktop entry starts the starter and shows the icon" \
  bash -c "grep -qx 'Exec=linkary-desktop' '$prefix/share/applications/linkary.desktop' &&
           grep -qx 'Icon=linkary' '$prefix/share/applications/linkary.desktop'"

# The installed files load each other, not what lies in the build folder.
runtime_from_prefix() { # file: every libnxrun*.so it loads resolves inside $prefix/lib/linkary
  local found=0 path
  while read -r path; do
    found=1
    [ "$(realpath "$path")" = "$(realpath "$prefix/lib/linkary")/$(basename "$path")" ] || return 1
  done < <(ldd "$1" | awk '/libnxrun(ui)?\.so/ { print $3 }')
  [ $found -eq 1 ]
}
for f in bin/linkary bin/vrx lib/linkary/libnxvrx.so lib/linkary/libnxasc.so lib/linkary/libnxrunui.so; do
  check "$f finds the runtime in the prefix" runtime_from_prefix "$prefix/$f"
done

# Linkary from the prefix, as the desktop entry starts it: with no display but Qt's offscreen one,
# its own data folder, settings and single-instance name, and nothing of the build around.
export QT_QPA_PLATFORM=offscreen
export LINKARY_DATA=$work/data
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime
export LINKARY_INSTANCE=linkary-install-test-$$
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset NXRUN_DRIVER_PATH
cd "$work"
"$prefix/bin/linkary-desktop" >"$work/linkary.out" 2>&1 &
linkary_pid=$!
for _ in $(seq 1 200); do
  [ -s "$LINKARY_DATA/LINKARY.VRX" ] && [ -s "$LINKARY_DATA/CATEGORIES.VRX" ] && break
  kill -0 "$linkary_pid" 2>/dev/null || break
  sleep 0.05
done
check "linkary started from the prefix makes its catalogue in its data folder" \
  test -s "$LINKARY_DATA/LINKARY.VRX" -a -s "$LINKARY_DATA/CATEGORIES.VRX"
check "linkary is still running (its frame is open)" kill -0 "$linkary_pid"
[ $failures -eq 0 ] || cat "$work/linkary.out" >&2

# A second start hands over to the running copy and ends with 0.
check "a second start ends at once with 0" timeout 20 "$prefix/bin/linkary-desktop"

# vrx from the prefix, beside the running program: the catalogue it just made is sound and empty.
check "vrx --help" bash -c "'$prefix/bin/vrx' --help >/dev/null"
check "vrx check finds the new catalogue sound" "$prefix/bin/vrx" check "$LINKARY_DATA/LINKARY.VRX"
check "vrx check finds the category list sound" "$prefix/bin/vrx" check "$LINKARY_DATA/CATEGORIES.VRX"
check "vrx dump of the new catalogue is empty" \
  bash -c "[ -z \"\$('$prefix/bin/vrx' dump '$LINKARY_DATA/LINKARY.VRX')\" ]"

kill "$linkary_pid" 2>/dev/null || true
wait "$linkary_pid" 2>/dev/null || true
linkary_pid=""

# The program itself, started from a shell in an empty folder: it finds its drivers in the prefix.
mkdir -p "$work/direct" && cd "$work/direct"
"$prefix/bin/linkary" >"$work/direct.out" 2>&1 &
linkary_pid=$!
for _ in $(seq 1 200); do
  [ -s LINKARY.VRX ] && [ -s CATEGORIES.VRX ] && break
  kill -0 "$linkary_pid" 2>/dev/null || break
  sleep 0.05
done
check "linkary started directly from the prefix makes its catalogue in the current folder" \
  test -s LINKARY.VRX -a -s CATEGORIES.VRX
[ $failures -eq 0 ] || cat "$work/direct.out" >&2
kill "$linkary_pid" 2>/dev/null || true
wait "$linkary_pid" 2>/dev/null || true
linkary_pid=""
cd "$work"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the installed Linkary works"
