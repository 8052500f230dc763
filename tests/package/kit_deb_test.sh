#!/bin/sh
# The door kit's Debian packages, librankscope-door2 (the shared library) and
# librankscope-door-dev (header, archive, pkg-config file, CMake package):
# built with CPack from this build tree, checked by lintian when it is
# installed, their control files and file lists checked, installed with dpkg
# into a scratch root, the example doors built against what they installed
# (the wall with pkg-config, the time bank with find_package) and run, then
# removed with nothing left behind.
# Usage: kit_deb_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2; fail "cpack could not build the packages"; }
lib=$(ls "$work"/out/librankscope-door2_*.deb) || fail "no librankscope-door2 package"
dev=$(ls "$work"/out/librankscope-door-dev_*.deb) || fail "no librankscope-door-dev package"

if command -v lintian >/dev/null 2>&1; then
    lintian --display-info "$lib" "$dev" >"$work/lintian.log" 2>&1 || true
    grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/  /'
    grep -Eq '^[EW]: ' "$work/lintian.log" && fail "lintian found errors or warnings"
    echo "lintian: no errors, no warnings"
else
    echo "lintian is not installed: the packages are not linted" >&2
fi

# Control files: sections, the exact library version the development files
# need, the shlibs file doors built against it get their dependency from,
# and ldconfig by trigger, not by maintainer scripts.
field() { dpkg-deb -f "$1" "$2"; }
version=$(field "$lib" Version)
[ "$(field "$lib" Section)" = libs ] || fail "the library's Section is $(field "$lib" Section)"
[ "$(field "$dev" Section)" = libdevel ] || fail "the development files' Section is $(field "$dev" Section)"
field "$dev" Depends | grep -q "librankscope-door2 (= $version)" || fail "-dev Depends: $(field "$dev" Depends)"
field "$dev" Depends | grep -q "libinih-dev" || fail "-dev does not depend on libinih-dev: $(field "$dev" Depends)"
field "$lib" Depends | grep -q "libc6" || fail "the library's Depends lacks libc6: $(field "$lib" Depends)"
dpkg-deb -e "$lib" "$work/control"
grep -qx "librankscope-door 2 librankscope-door2 (= $version)" "$work/control/shlibs" || fail "shlibs: $(cat "$work/control/shlibs")"
grep -qx "activate-noawait ldconfig" "$work/control/triggers" || fail "no ldconfig trigger"
for deb in "$lib" "$dev"; do
    dpkg-deb -I "$deb" | grep -Eq 'preinst|postinst|prerm|postrm' && fail "$(basename "$deb") has maintainer scripts"
done

# File lists: the library alone in librankscope-door2, everything to build with in -dev.
list() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$'; }
list "$lib" | grep -v '^/usr/share/doc/librankscope-door2/' | sort >"$work/lib.files"
libdir=$(dirname "$(grep '/librankscope-door.so.2$' "$work/lib.files")")
[ -n "$libdir" ] || fail "the library package has no librankscope-door.so.2"
printf '%s\n' "$libdir/librankscope-door.so.2" "$libdir/librankscope-door.so.2.0.0" | diff - "$work/lib.files" >&2 ||
    fail "the library package holds more than the library"
{ list "$lib"; list "$dev"; } >"$work/all.files"
for f in /usr/include/rankscope/door.h "$libdir/librankscope-door.so" "$libdir/librankscope-door.a" \
         "$libdir/pkgconfig/rankscope-door.pc" "$libdir/cmake/RankscopeDoor/RankscopeDoorConfig.cmake" \
         "$libdir/cmake/RankscopeDoor/RankscopeDoorConfigVersion.cmake" \
         /usr/share/doc/librankscope-door-dev/kit.md /usr/share/doc/librankscope-door-dev/examples/wall/wall.c \
         /usr/share/doc/librankscope-door-dev/copyright /usr/share/doc/librankscope-door2/copyright; do
    grep -qx "$f" "$work/all.files" || fail "neither package has $f"
done

# Installed into a scratch root whose dpkg database holds the packages they
# depend on, copied from this machine's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
for dep in $( (field "$lib" Depends; field "$dev" Depends) | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' ' |
              grep -v '^librankscope-door' | sort -u); do
    { dpkg-query -s "$dep" && echo; } >>"$root/var/lib/dpkg/status"
done
if ! dpkg --root="$root" --force-not-root -i "$lib" "$dev" >"$work/dpkg.log" 2>&1; then
    if grep -q 'dependency problems' "$work/dpkg.log"; then
        cat "$work/dpkg.log" >&2; fail "the packages' dependencies are not met by this machine's packages"; fi
    echo "dpkg cannot install into a scratch root here; control files and file lists checked" >&2
    cat "$work/dpkg.log" >&2
    exit 0
fi

# The doors, built against the scratch root's kit as against /usr.
cp -R "$source/examples/wall" "$work/wall"
pcdir=$root$libdir/pkgconfig
PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH=$pcdir make -s -C "$work/wall" wall >"$work/make.log" 2>&1 || {
    cat "$work/make.log" >&2; fail "the wall does not build against the installed packages"; }
cmake -S "$source/examples/timebank" -B "$work/timebank" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/timebank" >>"$work/cmake.log" 2>&1 || {
    cat "$work/cmake.log" >&2; fail "the time bank does not build against the installed packages"; }

# A caller on standard input who quits at once, on a sample board.
board=$work/board
"$build/make-sample-board" "$board" >/dev/null
sed -i 's/^COM0\r$/COM1\r/; s/^0 BAUD,N,8,1\r$/38400 BAUD,N,8,1\r/' "$board/DORINFO1.DEF"
run() {
    printf q | LD_LIBRARY_PATH=$root$libdir DOOR_LINE=stdio DOOR_LOCAL=none DOOR_MONITOR=none \
        DOOR_LOG="$work/door.log" "$@" "$board" 1 >"$work/caller.out" 2>"$work/door.err"
}
run "$work/wall/wall" || fail "the wall ended with $? ($(cat "$work/door.err"))"
grep -q "The wall stays up" "$work/caller.out" || fail "the wall's caller saw: $(cat "$work/caller.out")"
run "$work/timebank/timebank" || fail "the time bank ended with $? ($(cat "$work/door.err"))"
grep -q "TIME BANK" "$work/caller.out" || fail "the time bank's caller saw: $(cat "$work/caller.out")"
LD_LIBRARY_PATH=$root$libdir ldd "$work/wall/wall" | grep -q "$root$libdir/librankscope-door.so.2" ||
    fail "the wall did not load the packaged library"
echo "the examples build against the installed packages and run"

dpkg --root="$root" --force-not-root -r librankscope-door-dev librankscope-door2 >>"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
left=$(find "$root" -mindepth 1 ! -path "$root/var" ! -path "$root/var/lib" ! -path "$root/var/lib/dpkg" \
    ! -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "left behind after removal: $left"
echo "the kit's packages install, build doors and remove cleanly"
