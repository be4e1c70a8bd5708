#!/usr/bin/env bash
# Cross-builds Kavero for arm64, runs its tests under qemu-user, builds the arm64 .deb, and checks that
# both architectures compute the same scores, Nutri-Score points and barcodes. Slow: CI runs it only with
# KAVERO_CI_ARM64=1.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
build="${BUILD_ARM64:-build-arm64}"
native_build="${BUILD:-build}"

bash scripts/install-deps.sh --arch arm64
root="${KAVERO_ARM64_SYSROOT:-$PWD/.cache/arm64-sysroot}"
export KAVERO_ARM64_SYSROOT="$root"
# Every arm64 program the tests start (the kavero command among them) runs through binfmt's qemu-user,
# which finds the arm64 libraries here.
export QEMU_LD_PREFIX="$root"
# With a ccache base folder, ccache rewrites the root's path in the compiler's own list of include
# folders, which CMake then fails to recognise: the root's /usr/include would come in as -isystem ahead
# of the C++ headers and break them.
unset CCACHE_BASEDIR

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" -DKAVERO_TESTS=ON -DKAVERO_BENCH=OFF
cmake --build "$build" -j "$jobs"

machine="$(readelf -h "$build/kavero" | sed -n 's/^ *Machine: *//p')"
[ "$machine" = AArch64 ] || { echo "test-arm64.sh: $build/kavero is $machine, not AArch64" >&2; exit 1; }

echo "Tests under qemu-user; the GL tests (label render) are skipped under emulation: llvmpipe under qemu is too slow to be useful."
mkdir -p "$build/tmp"
(cd "$build" && TMPDIR="$PWD/tmp" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    ctest --output-on-failure -j "$(( (jobs + 1) / 2 ))" -LE 'render|package' --timeout 900)

# The same answers on both machines.
[ -x "$native_build/kavero" ] || { cmake -S . -B "$native_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$native_build" -j "$jobs" --target kavero; }
compare() {
    local name="$1"; shift
    local native arm
    native="$(KAVERO_DATA_DIR="$build/tmp/data-native" "$native_build/kavero" --offline "$@" 2>&1 || true)"
    arm="$(KAVERO_DATA_DIR="$build/tmp/data-arm64" "$build/kavero" --offline "$@" 2>&1 || true)"
    if [ "$native" != "$arm" ]; then
        echo "test-arm64.sh: $name differs between $(dpkg --print-architecture) and arm64" >&2
        diff <(echo "$native") <(echo "$arm") >&2 || true
        exit 1
    fi
    echo "same on both: $name"
}
documents=(resources/Demo/*.json tests/fixtures/products/*.json)
compare "scores and Nutri-Score points" score --json "${documents[@]}"
compare "decoded barcodes" scan --json tests/fixtures/recognition/*.png tests/fixtures/recognition/*.jpg

KAVERO_TESTS=ON BUILD="$build" bash scripts/deb.sh arm64
