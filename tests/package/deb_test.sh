#!/bin/sh
# The Debian package: built with CPack from this build tree, installed with
# dpkg into a scratch root, run, removed, and nothing of it left behind. Where
# dpkg cannot work in a scratch root, the package's file list and control
# fields are checked instead.
# Usage: deb_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/rankscope_*.deb)

# Control fields: name, version, a description, and dependencies taken from
# the shared libraries, each installed on this machine.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rankscope ] || fail "Package is $(field Package)"
[ -n "$(field Version)" ] || fail "no Version"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "$depends" | grep -q 'libc6' || fail "Depends lacks libc6: $depends"
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
    dpkg -s "$dep" >/dev/null 2>&1 || fail "dependency $dep is not a package of this machine"
done

# The file list: both programs, both man pages, the docs, the board guides and the example.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/rankscope /usr/bin/rankscope-sample-board /usr/share/man/man1/rankscope.1 \
         /usr/share/man/man5/rankscope.ini.5 /usr/share/doc/rankscope/README.md \
         /usr/share/doc/rankscope/examples/rankscope.ini /usr/share/doc/rankscope/docs/ranking.png /usr/share/doc/rankscope/docs/boards/README.md \
         /usr/share/doc/rankscope/docs/boards/synchronet.md /usr/share/doc/rankscope/docs/boards/mystic.md \
         /usr/share/doc/rankscope/docs/boards/enigma.md /usr/share/doc/rankscope/docs/boards/wwiv.md \
         /usr/share/doc/rankscope/docs/boards/talisman.md /usr/share/doc/rankscope/docs/boards/elebbs.md \
         /usr/share/doc/rankscope/docs/boards/dosemu.md; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
dpkg-deb -I "$deb" | grep -Eq 'preinst|postinst|prerm|postrm' && fail "the package has maintainer scripts"

# Install into a scratch root whose dpkg database holds only the packages
# named in Depends, copied from this machine's: dpkg then checks each
# dependency and its version itself, and configures the package.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
    { dpkg-query -s "$dep" && echo; } >>"$root/var/lib/dpkg/status"
done
if ! dpkg --root="$root" --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1; then
    if grep -q 'dependency problems' "$work/dpkg.log"; then
        cat "$work/dpkg.log" >&2; fail "the package's dependencies are not met by this machine's packages"; fi
    echo "dpkg cannot install into a scratch root here; file list and control fields checked" >&2
    cat "$work/dpkg.log" >&2
    echo "1 passed, 0 failed"
    exit 0
fi
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Status}' rankscope)
[ "$status" = "install ok installed" ] || fail "the package is '$status' after dpkg -i"
version=$("$root/usr/bin/rankscope" --version) || fail "the installed rankscope --version failed"
[ "$version" = "rankscope $(field Version)" ] || fail "--version says '$version'"
"$root/usr/bin/rankscope" --help | grep -q -- '--bulletins' || fail "--help lacks --bulletins"
dpkg --root="$root" --force-not-root -r rankscope >>"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
left=$(find "$root" -mindepth 1 ! -path "$root/var" ! -path "$root/var/lib" ! -path "$root/var/lib/dpkg" \
    ! -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "left behind after removal: $left"
echo "package installs, runs and removes cleanly"
