#!/bin/sh
# Installs the built library into a temporary prefix and builds a host against it, once through
# the CMake package and once through pkg-config; both must print the expected texts.
set -eu
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build_dir" --prefix "$tmp/prefix" >/dev/null
cmake -S "$source_dir/consumer" -B "$tmp/build" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/build" >/dev/null
expected=$(printf '%s\nVulnerabilities\nAntivirus\n[0xb040621] AgentSettingTypeExt::parse failed to determine known type: inventory\n%%Y%%m%%d' \
    '{"isDefaultBehavior":false,"options":{"a":"1"},"syncEnabled":false,"type":"Inventory"}')
out=$(LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/build/consumer")
[ "$out" = "$expected" ] || { echo "cmake consumer printed:"; echo "$out"; exit 1; }

libdir=$(ls -d "$tmp/prefix/lib"*/pkgconfig | head -n 1)
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --define-variable=prefix="$tmp/prefix" --cflags --libs agentmodel)
c++ -std=c++20 "$source_dir/consumer/consumer.cpp" $flags -o "$tmp/pc-consumer"
out=$(LD_LIBRARY_PATH="$(dirname "$libdir")" "$tmp/pc-consumer")
[ "$out" = "$expected" ] || { echo "pkg-config consumer printed:"; echo "$out"; exit 1; }
echo "installed package: CMake and pkg-config consumers built and ran"
