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
source "$(dirname "$0")/common.sh"
require_full_build "$build"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; exit 1; }

# Every file in its usual place.
for f in bin/linkary bin/linkary-desktop bin/vrx; do
  check "$f is a program" test -x "$prefix/$f"
done
for f in lib/linkary/libnxrun.so lib/linkary/libnxrunui.so lib/linkary/libnxvrx.so lib/linkary/libnxasc.so \
         share/applications/linkary.desktop share/icons/hicolor/scalable/apps/linkary.svg share/man/man1/vrx.1 \
         share/man/man1/linkary.1 share/metainfo/io.github.linkary.Linkary.metainfo.xml \
         share/doc/linkary/USER_GUIDE.md share/doc/linkary/examples/sites.csv; do
  check "$f is there" test -s "$prefix/$f"
done
check "every picture of the installed guide is beside it" guide_pictures_installed "$prefix/share/doc/linkary"
if command -v desktop-file-validate >/dev/null; then
  check "the desktop entry is valid" desktop-file-validate "$prefix/share/applications/linkary.desktop"
fi
check "the desktop entry starts the starter and shows the icon" \
  desktop_entry_sound "$prefix/share/applications/linkary.desktop"

# The installed files load each other, not what lies in the build folder.
for f in bin/linkary bin/vrx lib/linkary/libnxvrx.so lib/linkary/libnxasc.so lib/linkary/libnxrunui.so; do
  check "$f finds the runtime in the prefix" runtime_from "$prefix/lib/linkary" "$prefix/$f"
done

# Linkary from the prefix, as the desktop entry starts it, in its own data folder.
isolate_linkary
export LINKARY_DATA=$work/data
cd "$work"
start_linkary "$prefix/bin/linkary-desktop" "$LINKARY_DATA" "$work/linkary.out"
check "linkary started from the prefix makes its catalogue in its data folder" catalogue_made "$LINKARY_DATA"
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
stop_linkary

# The program itself, started from a shell in an empty folder: it finds its drivers in the prefix.
mkdir -p "$work/direct" && cd "$work/direct"
start_linkary "$prefix/bin/linkary" "$work/direct" "$work/direct.out"
check "linkary started directly from the prefix makes its catalogue in the current folder" \
  catalogue_made "$work/direct"
[ $failures -eq 0 ] || cat "$work/direct.out" >&2
stop_linkary
cd "$work"

finish "the installed Linkary works"
