#!/bin/sh
# The door kit installed from this build tree into a scratch root, and the
# example doors built out of tree against it: the wall with make and
# pkg-config only (linking the shared library, and the archive), the time bank with CMake's find_package.
#   build_examples.sh BUILD_DIR SOURCE_DIR LIBDIR
set -e
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
libdir=$3
root=$build/kit-root
out=$build/kit-examples
rm -rf "$root" "$out"
cmake --install "$build" --prefix "$root" --component library >/dev/null
cmake --install "$build" --prefix "$root" --component development >/dev/null
mkdir -p "$out"
cp -R "$source/examples/wall" "$out/wall"
PKG_CONFIG_PATH="$root/$libdir/pkgconfig" make -s -C "$out/wall" wall wall-static
cmake -S "$source/examples/timebank" -B "$out/timebank" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$out/timebank" >/dev/null
echo "built $out/wall/wall, wall-static and $out/timebank/timebank against $root"
