#!/usr/bin/env bash
# The Debian package: builds it from the build folder with cpack, unpacks it into a scratch root
# with dpkg -x and starts both programs from there, as they run after `apt install ./linkary_*.deb`.
#   package_test.sh <build folder>
# Checks: the package's name and version; every library a program or driver is linked with, and
# Qt's X11 display plugin, comes from the package itself or from a package it depends on, and apt
# would install it here with nothing else; lintian finds no error, and every warning it gives is
# one docs/packaging.md lists; every file in its place under /usr, with no run path and no file
# that points into the build folder; the desktop entry, the AppStream metadata and the man pages
# are clean; the metadata and the changelog name the package's version. From the root: Linkary,
# by its desktop starter and by itself, loads the runtime and the drivers of the root and makes
# its catalogue; a second start hands over with 0; both programs answer --version with the
# package's version and no display; vrx loads the root's driver and finds the catalogue sound.
set -euo pipefail
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
root=$work/root
source "$(dirname "$0")/common.sh"
require_full_build "$build"
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian appstreamcli desktop-file-validate man; do
  command -v "$tool" >/dev/null || { echo "needs $tool (tools/bootstrap installs it)" >&2; exit 77; }
done

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/package/linkary_${version}_$(dpkg --print-architecture).deb
check "cpack made $(basename "$deb")" test -s "$deb"
[ -s "$deb" ] || exit 1
check "the package is linkary $version" \
  test "$(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')" = "Package: linkary Version: $version "
dpkg-deb -x "$deb" "$root"
lib=$root/usr/lib/linkary
elf_files() { find "$root" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' _ {} \; -print; }

# The dependencies: every library named in a file's NEEDED list is in the package, or belongs to
# one of the packages the package depends on.
depends=" $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (|].*$//' | tr '\n' ' ')"
needed_libraries() { # "name path" of every library a file of the package needs from outside it
  local file
  while read -r file; do
    readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | while read -r needed; do
      [ -e "$lib/$needed" ] && continue
      ldd "$file" | awk -v n="$needed" '$1 == n && $2 == "=>" { print n, $3 } $1 ~ "/" n "$" { print n, $1 }'
    done
  done < <(elf_files) | sort -u
}
owner_of() { # a library's path -> the installed package that holds it (dpkg knows one of its names)
  local candidate
  for candidate in "$1" "$(realpath "$1")" "${1#/usr}" "/usr$1"; do
    dpkg -S "$candidate" 2>/dev/null | sed -n '1s/[:,].*//p' | grep . && return 0
  done
  return 1
}
dependencies_complete() {
  local name path package ok=0
  while read -r name path; do
    package=$(owner_of "$path") || { echo "$name ($path) belongs to no package" >&2; ok=1; continue; }
    case "$depends" in
      *" $package "*) ;;
      *) echo "$name is in $package, which the package does not depend on" >&2; ok=1 ;;
    esac
  done < <(needed_libraries)
  return $ok
}
check "every library the package's files need comes from a package it depends on" dependencies_complete
# Qt loads its display plugin at run time, out of shlibdeps' sight: the X11 one must come with a
# package the package depends on.
x11_plugin_depended_on() {
  local package
  package=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' | sed -n '1s/[:,].*//p')
  case "$depends" in *" $package "*) ;; *) echo "the X11 plugin is in ${package:-no package}" >&2; return 1 ;; esac
}
check "Qt's X11 display plugin comes with a package it depends on" x11_plugin_depended_on

# The machine that built the package has every library it needs, so apt installs it alone: no
# dependency names a package or version that is not there.
installs_alone() {
  apt-get install -s --no-install-recommends "$deb" >"$work/apt.out" 2>&1 || { cat "$work/apt.out" >&2; return 1; }
  test "$(awk '$1 == "Inst" { print $2 }' "$work/apt.out")" = linkary || { cat "$work/apt.out" >&2; return 1; }
}
check "apt would install the package here with nothing else" installs_alone

# Lintian: no error; every warning is one docs/packaging.md lists.
lintian_clean() {
  lintian "$deb" >"$work/lintian.out" 2>/dev/null || true
  cat "$work/lintian.out"
  local ok=0 tag
  grep -q '^E: ' "$work/lintian.out" && ok=1
  while read -r tag; do
    grep -q -- "\`$tag\`" "$top/docs/packaging.md" || { echo "lintian warning $tag is not in docs/packaging.md" >&2; ok=1; }
  done < <(awk '/^W: / { print $3 }' "$work/lintian.out" | sort -u)
  return $ok
}
check "lintian finds no error and no warning docs/packaging.md does not list" lintian_clean

# Every file in its place.
for f in bin/linkary bin/linkary-desktop bin/vrx; do
  check "/usr/$f is a program" test -x "$root/usr/$f"
done
for f in lib/linkary/libnxrun.so lib/linkary/libnxrunui.so lib/linkary/libnxvrx.so lib/linkary/libnxasc.so \
         share/applications/linkary.desktop share/icons/hicolor/scalable/apps/linkary.svg \
         share/metainfo/io.github.linkary.Linkary.metainfo.xml \
         share/man/man1/linkary.1.gz share/man/man1/linkary-desktop.1.gz share/man/man1/vrx.1.gz \
         share/doc/linkary/copyright share/doc/linkary/changelog.gz share/doc/linkary/USER_GUIDE.md \
         share/doc/linkary/README.md share/doc/linkary/examples/sites.csv; do
  check "/usr/$f is there" test -s "$root/usr/$f"
done
check "nothing is outside /usr" test "$(ls "$root")" = usr
check "every picture of the guide is beside it" guide_pictures_installed "$root/usr/share/doc/linkary"
run_paths_relative() { # only $ORIGIN-relative run paths: nothing points into the build folder
  local file
  while read -r file; do
    if readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)' | grep -v '\[\$ORIGIN[^:]*\]$'; then
      echo "${file#$root} has a run path of its own" >&2
      return 1
    fi
  done < <(elf_files)
}
check "every run path is relative to the file's own folder" run_paths_relative
check "no file names the build folder" bash -c "! grep -rlF '$build/' '$root'"

# The desktop entry, the AppStream metadata and the man pages.
check "desktop-file-validate has nothing to say" \
  test -z "$(desktop-file-validate "$root/usr/share/applications/linkary.desktop" 2>&1)"
check "the desktop entry starts the starter and shows the icon" \
  desktop_entry_sound "$root/usr/share/applications/linkary.desktop"
check "appstreamcli validates the metadata with its desktop entry and icon" \
  appstreamcli validate-tree --no-net --strict "$root"
check "the metadata's newest release is $version" \
  bash -c "grep -m1 '<release ' '$root/usr/share/metainfo/io.github.linkary.Linkary.metainfo.xml' | grep -q 'version=\"$version\"'"
check "the changelog's newest entry is $version" \
  bash -c "zcat '$root/usr/share/doc/linkary/changelog.gz' | head -1 | grep -q '^linkary ($version) '"
man_page_clean() { # page name: it renders with no warning and names the program
  local out
  out=$(cd "$root/usr/share/man" && LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "man1/$1.1.gz" 2>"$work/man.err")
  [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; return 1; }
  grep -A1 '^NAME' <<<"$out" | grep -q -- "$1"
}
for page in linkary linkary-desktop vrx; do
  check "man $page renders cleanly" man_page_clean "$page"
done

# The programs from the root answer --version and --help without a display.
answers_alone() { # expected first words of the answer, program, argument
  local out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$2" "$3") || return 1
  [ "$(wc -l <<<"$out")" -eq 1 ] && [[ "$out" == "$1"* ]]
}
check "linkary --version names the package's version" answers_alone "linkary $version" "$root/usr/bin/linkary" --version
check "linkary --help answers on one line" answers_alone "usage: linkary" "$root/usr/bin/linkary" --help
check "vrx --version names the package's version" answers_alone "vrx $version" "$root/usr/bin/vrx" --version

# The programs from the root: the runtime and the drivers they load are the root's.
for f in bin/linkary bin/vrx lib/linkary/libnxvrx.so lib/linkary/libnxasc.so lib/linkary/libnxrunui.so; do
  check "/usr/$f finds the runtime in the root" runtime_from "$lib" "$root/usr/$f"
done
drivers_from_root() { # a file listing loaded paths: every libnx*.so in it is the root's
  local paths
  paths=$(grep -o '/[^ ]*/libnx[a-z]*\.so' "$1" | xargs -r realpath -m | sort -u)
  grep -q '/libnxvrx\.so$' <<<"$paths" || { echo "the driver is not loaded" >&2; return 1; }
  ! grep -v "^$(realpath "$lib")/" <<<"$paths"
}
isolate_linkary
export LINKARY_DATA=$work/data
cd "$work"
start_linkary "$root/usr/bin/linkary-desktop" "$LINKARY_DATA" "$work/linkary.out"
check "linkary-desktop from the root makes the catalogue in its data folder" catalogue_made "$LINKARY_DATA"
check "linkary is still running (its frame is open)" kill -0 "$linkary_pid"
cp "/proc/$linkary_pid/maps" "$work/desktop.maps" 2>/dev/null || true
check "linkary has loaded the root's runtime and drivers" drivers_from_root "$work/desktop.maps"
check "a second start ends at once with 0" timeout 20 "$root/usr/bin/linkary-desktop"
[ $failures -eq 0 ] || cat "$work/linkary.out" >&2

check "vrx check from the root finds the new catalogue sound" "$root/usr/bin/vrx" check "$LINKARY_DATA/LINKARY.VRX"
# (check reads the file itself; dump reads it through the driver)
LD_DEBUG=files "$root/usr/bin/vrx" dump "$LINKARY_DATA/CATEGORIES.VRX" 2>"$work/vrx.loaded" >/dev/null || true
check "vrx dump from the root loads the root's driver" drivers_from_root "$work/vrx.loaded"
stop_linkary

# Linkary by itself, from a shell in an empty folder, with no driver path given.
mkdir -p "$work/direct" && cd "$work/direct"
start_linkary "$root/usr/bin/linkary" "$work/direct" "$work/direct.out"
check "linkary from the root makes its catalogue in the current folder" catalogue_made "$work/direct"
cp "/proc/$linkary_pid/maps" "$work/direct.maps" 2>/dev/null || true
check "linkary by itself has loaded the root's drivers" drivers_from_root "$work/direct.maps"
[ $failures -eq 0 ] || cat "$work/direct.out" >&2
stop_linkary
cd "$work"

finish "the Debian package installs and works"
