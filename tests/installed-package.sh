#!/bin/sh
# Installs the built library into a temporary prefix (not the one it was configured with) and
# builds a host against it, once through the CMake package and once through a plain pkg-config
# call; both must print the expected texts. Neither host may need the date library, which the
# library keeps to itself.
set -eu
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build_dir" --prefix "$tmp/prefix" >/dev/null
cmake -S "$source_dir/consumer" -B "$tmp/build" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DCMAKE_DISABLE_FIND_PACKAGE_date=TRUE >/dev/null
cmake --build "$tmp/build" >/dev/null
expected=$(printf '%s\nVulnerabilities\nAntivirus\n[0xb040621] AgentSettingTypeExt::parse failed to determine known type: inventory\n%%Y%%m%%d' \
    '{"isDefaultBehavior":false,"options":{"a":"1"},"syncEnabled":false,"type":"Inventory"}')
out=$(LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/build/consumer")
[ "$out" = "$expected" ] || { echo "cmake consumer printed:"; echo "$out"; exit 1; }

pcdir=$(dirname "$(find "$tmp/prefix" -name agentmodel.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs agentmodel)
case "$flags" in
    *date*|*TZDB*|*C_LOCALE*) echo "pkg-config hands the date library to hosts: $flags"; exit 1 ;;
esac
c++ -std=c++20 "$source_dir/consumer/consumer.cpp" $flags -o "$tmp/pc-consumer"
out=$(LD_LIBRARY_PATH="$(dirname "$pcdir")" "$tmp/pc-consumer")
[ "$out" = "$expected" ] || { echo "pkg-config consumer printed:"; echo "$out"; exit 1; }
# Installation directories given as absolute paths stand in the .pc file as they are.
cmake -S "$source_dir/.." -B "$tmp/absolute" -G Ninja -DAGENTMODEL_TESTS=OFF -DAGENTMODEL_BENCH=OFF \
    -DAGENTMODEL_EXAMPLES=OFF -DCMAKE_INSTALL_LIBDIR=/opt/am/lib \
    -DCMAKE_INSTALL_INCLUDEDIR=/opt/am/include >/dev/null
dirs=$(for variable in libdir includedir; do
    PKG_CONFIG_PATH="$tmp/absolute" pkg-config --variable=$variable agentmodel
done | tr '\n' ' ')
[ "$dirs" = "/opt/am/lib /opt/am/include/agentmodel " ] ||
    { echo "absolute installation directories in the .pc file: $dirs"; exit 1; }
echo "installed package: CMake and pkg-config consumers built and ran"
