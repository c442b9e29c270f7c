# Shared by the scripts: installs the Debian packages the build needs when any is missing,
# and configures and builds one build folder.

PACKAGES="g++ cmake ninja-build pkg-config nlohmann-json3-dev libhowardhinnant-date-dev tzdata
libc-bin libgtest-dev libbenchmark-dev cron"

root=$(cd "$(dirname "$0")/.." && pwd)

install_missing() {
    missing=""
    for p in $PACKAGES; do
        dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# build DIR [cmake options...]
build() {
    dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}
