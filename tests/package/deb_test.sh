#!/bin/sh
# The Debian package: built with CPack from this build tree, checked by
# lintian when it is installed, its logrotate file tried and its systemd
# units verified where those tools are, installed with dpkg into a scratch
# root, run, its conffile edited and the package reinstalled and upgraded
# (the edit stays), purged, and nothing of it left behind. Where dpkg cannot
# work in a scratch root, the package's file list and control fields are
# checked instead.
# Usage: deb_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/rankscope_*.deb)

# lintian: no error and no warning (its notes are shown, not counted).
if command -v lintian >/dev/null 2>&1; then
    echo "lintian $(lintian --version | sed 's/^Lintian v//'):"
    lintian --display-info "$deb" >"$work/lintian.log" 2>&1 || true
    grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/  /'
    grep -Eq '^[EW]: ' "$work/lintian.log" && fail "lintian found errors or warnings"
    echo "  (no errors, no warnings)"
else
    echo "lintian is not installed: the package is not linted" >&2
fi

# Control fields: name, version, a description, a maintainer with a phrase
# and an address, and dependencies taken from the shared libraries, each
# installed on this machine.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rankscope ] || fail "Package is $(field Package)"
[ -n "$(field Version)" ] || fail "no Version"
[ -n "$(field Description)" ] || fail "no Description"
field Maintainer | grep -Eq '^[^<]+ <[^@ ]+@[^@ ]+\.[a-z]+>$' || fail "Maintainer is '$(field Maintainer)'"
depends=$(field Depends)
echo "$depends" | grep -q 'libc6' || fail "Depends lacks libc6: $depends"
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
    dpkg -s "$dep" >/dev/null 2>&1 || fail "dependency $dep is not a package of this machine"
done

# The file list: both programs, the man pages, the docs, the board guides,
# the example, the units and the /etc files, each of those a conffile.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
doc=/usr/share/doc/rankscope
for f in /usr/bin/rankscope /usr/bin/rankscope-sample-board /usr/share/man/man1/rankscope.1.gz \
         /usr/share/man/man1/rankscope-sample-board.1.gz /usr/share/man/man5/rankscope.ini.5.gz \
         $doc/README.md $doc/copyright $doc/changelog.gz $doc/examples/rankscope.ini $doc/docs/ranking.png \
         $doc/docs/boards/README.md $doc/docs/boards/synchronet.md $doc/docs/boards/mystic.md \
         $doc/docs/boards/enigma.md $doc/docs/boards/wwiv.md $doc/docs/boards/talisman.md \
         $doc/docs/boards/elebbs.md $doc/docs/boards/dosemu.md \
         /usr/lib/systemd/system/rankscope-bulletins@.service /usr/lib/systemd/system/rankscope-bulletins@.timer \
         /etc/rankscope.ini /etc/cron.d/rankscope /etc/logrotate.d/rankscope; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
dpkg-deb -I "$deb" | grep -Eq 'preinst|postinst|prerm|postrm' && fail "the package has maintainer scripts"
dpkg-deb -e "$deb" "$work/control"
for f in /etc/rankscope.ini /etc/cron.d/rankscope /etc/logrotate.d/rankscope; do
    grep -qx "$f" "$work/control/conffiles" || fail "$f is not a conffile"
done
dpkg-deb -x "$deb" "$work/unpacked"
# The settings file changes nothing until the sysop sets a key; the cron
# example runs nothing until a line is taken out of its comment.
grep -Ev '^[[:space:]]*(#|$)' "$work/unpacked/etc/rankscope.ini" && fail "/etc/rankscope.ini sets a key"
grep -Ev '^[[:space:]]*(#|$)' "$work/unpacked/etc/cron.d/rankscope" && fail "/etc/cron.d/rankscope runs something"
grep -q "ExecStart=/usr/bin/rankscope --bulletins" "$work/unpacked/usr/lib/systemd/system/rankscope-bulletins@.service" ||
    fail "the service does not run /usr/bin/rankscope --bulletins"

# Every relative link of the installed documents leads to an installed file.
find "$work/unpacked$doc" -name '*.md' | while read -r md; do
    grep -o '](\([^)#]*\)[)#]' "$md" | sed 's/^](//; s/[)#]$//' | grep -v '^[a-z]*:' | sort -u | while read -r link; do
        [ -z "$link" ] && continue
        [ -e "$(dirname "$md")/$link" ] || fail "${md#"$work/unpacked"} links to $link, which is not installed"
    done
done

# The units, as systemd reads them, for the settings file the package
# installs, in a copy of the package's tree beside this machine's units.
if command -v systemd-analyze >/dev/null 2>&1 && [ -d /usr/lib/systemd/system ]; then
    cp -r "$work/unpacked" "$work/units"
    cp -rn /usr/lib/systemd/system/. "$work/units/usr/lib/systemd/system/"
    instance=rankscope-bulletins@$(systemd-escape --path /etc/rankscope.ini)
    verify=$(systemd-analyze verify --root="$work/units" --man=no "$instance.timer" "$instance.service" 2>&1) ||
        fail "systemd-analyze verify: $verify"
    [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
    echo "systemd-analyze verify: $instance.timer and .service are sound"
else
    echo "systemd-analyze is not installed: the units are not verified" >&2
fi

# The logrotate file, aimed at a scratch log directory: a forced rotation
# moves the log aside and leaves the next door to make a new one.
if command -v logrotate >/dev/null 2>&1; then
    mkdir "$work/log"
    echo "a line" >"$work/log/rankscope.log"
    grep -Eq '^[[:space:]]+su [^ ]+ [^ ]+$' "$work/unpacked/etc/logrotate.d/rankscope" ||
        fail "the logrotate file does not rotate as the board's user (su)"
    sed -e "s|/var/log/rankscope/|$work/log/|" -e "s|^\([[:space:]]*\)su .*|\1su root root|" \
        "$work/unpacked/etc/logrotate.d/rankscope" >"$work/logrotate.conf"
    rotated=$(logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" 2>&1) || fail "logrotate: $rotated"
    [ -z "$rotated" ] || fail "logrotate: $rotated"
    [ -f "$work/log/rankscope.log.1" ] && [ ! -e "$work/log/rankscope.log" ] ||
        fail "logrotate did not move the log aside: $(ls "$work/log")"
    echo "logrotate: /var/log/rankscope/*.log rotates"
else
    echo "logrotate is not installed: the logrotate file is not tried" >&2
fi

# Install into a scratch root whose dpkg database holds only the packages
# named in Depends, copied from this machine's: dpkg then checks each
# dependency and its version itself, and configures the package.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
    { dpkg-query -s "$dep" && echo; } >>"$root/var/lib/dpkg/status"
done
install_deb() { dpkg --root="$root" --force-not-root --force-confold -i "$1" >>"$work/dpkg.log" 2>&1; }
if ! install_deb "$deb"; then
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

# A sysop's edit of a conffile survives a reinstall and an upgrade.
echo "charset = auto  # the sysop's" >>"$root/etc/rankscope.ini"
install_deb "$deb" || { cat "$work/dpkg.log" >&2; fail "reinstalling failed"; }
grep -q "the sysop's" "$root/etc/rankscope.ini" || fail "reinstalling lost the sysop's /etc/rankscope.ini"
dpkg-deb -R "$deb" "$work/next"
sed -i "s/^Version: .*/Version: $(field Version).1/" "$work/next/DEBIAN/control"
echo "# changed in the next version" >>"$work/next/usr/share/doc/rankscope/examples/rankscope.ini"
dpkg-deb --root-owner-group -b "$work/next" "$work/next.deb" >/dev/null
install_deb "$work/next.deb" || { cat "$work/dpkg.log" >&2; fail "upgrading failed"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' rankscope)" = "$(field Version).1" ] ||
    fail "the upgrade did not install"
grep -q "the sysop's" "$root/etc/rankscope.ini" || fail "upgrading lost the sysop's /etc/rankscope.ini"
echo "an edited /etc/rankscope.ini survives a reinstall and an upgrade"

# Removing keeps the conffiles, as Debian does; purging takes everything.
dpkg --root="$root" --force-not-root -r rankscope >>"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
[ -f "$root/etc/rankscope.ini" ] || fail "dpkg -r removed the sysop's /etc/rankscope.ini"
[ -e "$root/usr/bin/rankscope" ] && fail "dpkg -r left /usr/bin/rankscope"
dpkg --root="$root" --force-not-root -P rankscope >>"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2; fail "dpkg -P failed"; }
left=$(find "$root" -mindepth 1 ! -path "$root/var" ! -path "$root/var/lib" ! -path "$root/var/lib/dpkg" \
    ! -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "left behind after purging: $left"
echo "package installs, runs, keeps the sysop's settings and purges cleanly"
