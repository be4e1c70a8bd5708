#!/usr/bin/env bash
# Builds kavero_<version>_<arch>.deb:  scripts/deb.sh [amd64|arm64]  (make deb [ARCH=arm64])
# The native package takes its Depends from CPack's dpkg-shlibdeps run; the arm64 one from dpkg-shlibdeps
# run inside the arm64 root, where the arm64 libraries and their symbol files are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
native="$(dpkg --print-architecture)"
arch="${1:-$native}"
jobs="${JOBS:-$(nproc)}"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

if [ "$arch" = "$native" ]; then
    build="${BUILD:-build}"
    bash scripts/install-deps.sh
    [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j "$jobs"
    (cd "$build" && cpack -G DEB)
elif [ "$arch" = arm64 ]; then
    build="${BUILD:-build-arm64}"
    bash scripts/install-deps.sh --arch arm64
    root="${KAVERO_ARM64_SYSROOT:-$PWD/.cache/arm64-sysroot}"
    export KAVERO_ARM64_SYSROOT="$root"
    cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" \
        -DKAVERO_TESTS="${KAVERO_TESTS:-OFF}" -DKAVERO_BENCH=OFF
    cmake --build "$build" -j "$jobs"
    # dpkg-shlibdeps wants a source package around the program it reads.
    work="$(mktemp -d "$root/tmp/kavero-shlibdeps.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/debian"
    printf 'Source: kavero\n\nPackage: kavero\nArchitecture: arm64\n' > "$work/debian/control"
    aarch64-linux-gnu-strip -o "$work/kavero" "$build/kavero"
    # The plug-ins bring OpenCV's libraries: their needs are the package's too.
    aarch64-linux-gnu-strip -o "$work/libkavero-camera.so" "$build/libkavero-camera.so"
    aarch64-linux-gnu-strip -o "$work/libkavero-matcher.so" "$build/libkavero-matcher.so"
    inside="/tmp/$(basename "$work")"
    depends="$(chroot "$root" sh -c "cd '$inside' && dpkg-shlibdeps -O -e kavero -e libkavero-camera.so -e libkavero-matcher.so" |
        sed -n 's/^shlibs:Depends=//p')"
    if [ -z "$depends" ]; then
        echo "deb.sh: dpkg-shlibdeps gave no dependencies for the arm64 program" >&2
        exit 1
    fi
    printf '%s\n' "$depends" > "$build/shlibdeps.txt"
    cmake -S . -B "$build" -DKAVERO_SHLIBDEPS_FILE="$PWD/$build/shlibdeps.txt"
    (cd "$build" && cpack -G DEB)
else
    echo "deb.sh: unknown architecture $arch (amd64 or arm64)" >&2
    exit 2
fi
ls -1 "$build"/kavero_*_"$arch".deb
