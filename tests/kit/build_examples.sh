#!/bin/sh
# The door kit installed from this build tree into a scratch root, and the
# example doors built out of tree against it: the wall with make and
# pkg-config only (linking the shared library, and the archive) and with
# CMake as a C project on the archive, the time bank with find_package.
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
# The wall again with CMake as a C project on the archive: no C++ compiler
# links it, so the archive's target must bring the C++ runtime itself.
mkdir -p "$out/wall-cmake"
cat >"$out/wall-cmake/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(wall LANGUAGES C)
find_package(RankscopeDoor 2 REQUIRED)
add_executable(wall-cmake-static "$source/examples/wall/wall.c")
target_link_libraries(wall-cmake-static PRIVATE RankscopeDoor::door_static)
END
cmake -S "$out/wall-cmake" -B "$out/wall-cmake/build" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$out/wall-cmake/build" >/dev/null
cmake -S "$source/examples/timebank" -B "$out/timebank" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$out/timebank" >/dev/null
echo "built $out/wall/wall, wall-static, wall-cmake/build/wall-cmake-static and $out/timebank/timebank against $root"
