# Shared by the installation tests (sourced): the checks' bookkeeping, the start of Linkary from an
# installed tree and the questions asked of the installed files. The sourcing script sets
# `work` (its scratch folder) and calls `finish` last.

failures=0
linkary_pid=""
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

stop_linkary() {
  if [ -n "$linkary_pid" ] && kill -0 "$linkary_pid" 2>/dev/null; then
    kill "$linkary_pid" 2>/dev/null || true
    wait "$linkary_pid" 2>/dev/null || true
  fi
  linkary_pid=""
}
# Every install from a build folder writes what it put where into the folder's
# install_manifest.txt, the list the README's uninstall reads: the list of the user's own last
# install is put back when the test ends (cpack puts it back itself, but only once it is done).
# ctest runs the installation tests one at a time.
manifest=""
keep_install_manifest() { # build folder
  manifest=$1/install_manifest.txt
  if [ -e "$manifest" ]; then cp -p "$manifest" "$work/install_manifest.kept"; fi
}
restore_install_manifest() {
  [ -n "$manifest" ] || return 0
  if [ -e "$work/install_manifest.kept" ]; then cp -p "$work/install_manifest.kept" "$manifest"; else rm -f "$manifest"; fi
}
cleanup() { stop_linkary; restore_install_manifest; rm -rf "$work"; }
trap cleanup EXIT

finish() { # the verdict: the number of failed checks, or what works
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}

# A build folder where only some targets were built cannot be installed; that is no failure of
# the installation (ctest reports the test as skipped). tools/test builds everything first. Then
# the build's own install manifest is kept.
require_full_build() { # build folder
  local f
  for f in linkary vrx libnxrun.so libnxrunui.so libnxvrx.so libnxasc.so; do
    [ -e "$1/bin/$f" ] || { echo "not built in $1: bin/$f" >&2; exit 77; }
  done
  keep_install_manifest "$1"
}

# Linkary from an installed tree: with no display but Qt's offscreen one, its own settings, state
# and single-instance name under $work, and nothing of the build around.
isolate_linkary() {
  export QT_QPA_PLATFORM=offscreen
  export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime
  export LINKARY_INSTANCE=linkary-${0##*/}-$$
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset NXRUN_DRIVER_PATH LD_LIBRARY_PATH
}

# Starts a program in the background (linkary_pid) with its output in a file and waits until the
# catalogue is made in the given folder, or the program has ended.
start_linkary() { # program, catalogue folder, output file
  "$1" >"$3" 2>&1 &
  linkary_pid=$!
  local _
  for _ in $(seq 1 200); do
    [ -s "$2/LINKARY.VRX" ] && [ -s "$2/CATEGORIES.VRX" ] && break
    kill -0 "$linkary_pid" 2>/dev/null || break
    sleep 0.05
  done
}
catalogue_made() { test -s "$1/LINKARY.VRX" -a -s "$1/CATEGORIES.VRX"; }

# Every libnxrun*.so a file links resolves inside the given folder.
runtime_from() { # folder, file
  local found=0 path
  while read -r path; do
    found=1
    [ "$(realpath "$path")" = "$(realpath "$1")/$(basename "$path")" ] || return 1
  done < <(ldd "$2" | awk '/libnxrun(ui)?\.so/ { print $3 }')
  [ $found -eq 1 ]
}

# Every picture the installed guide shows is installed beside it.
guide_pictures_installed() { # documentation folder
  local n=0 picture
  while read -r picture; do
    n=$((n + 1))
    [ -s "$1/$picture" ] || { echo "missing: $picture" >&2; return 1; }
  done < <(grep -o '](screenshots/[^)]*\.png)' "$1/USER_GUIDE.md" | sed 's/^](//; s/)$//')
  [ $n -gt 0 ]
}

# The desktop entry starts the starter from PATH and shows the icon of the hicolor theme.
desktop_entry_sound() { # desktop entry
  grep -qx 'Exec=linkary-desktop' "$1" && grep -qx 'Icon=linkary' "$1"
}
