#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kavero need.
# Idempotent: asks apt only for what is missing, and refreshes the package lists only then.
#
#     scripts/install-deps.sh                  this machine's packages
#     scripts/install-deps.sh --arch arm64     also a cross toolchain, qemu-user and an arm64 root
#                                              (.cache/arm64-sysroot, or $KAVERO_ARM64_SYSROOT) holding
#                                              the arm64 builds of every library below
set -euo pipefail

arch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) arch="${2:-}"; shift 2 ;;
        --arch=*) arch="${1#--arch=}"; shift ;;
        *) echo "install-deps.sh: unknown argument: $1" >&2; exit 2 ;;
    esac
done
if [ -n "$arch" ] && [ "$arch" != arm64 ]; then
    echo "install-deps.sh: only --arch arm64 is known" >&2
    exit 2
fi

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config git
    # sanitizer builds and fuzzing (clang with its runtimes: ASan, UBSan, TSan, libFuzzer)
    clang libclang-rt-14-dev
    # core: text, regex, JSON, command line
    libicu-dev libpcre2-dev nlohmann-json3-dev libsimdjson-dev libcli11-dev zlib1g-dev
    # offline tool: gzip shards, the package search index
    libdeflate-dev libsqlite3-dev
    # network
    libcurl4-openssl-dev libcpp-httplib-dev libssl-dev ca-certificates
    # window, rendering, images, text drawing
    libsdl2-dev libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgbm1
    libstb-dev libjpeg62-turbo-dev libfreetype-dev libharfbuzz-dev fonts-noto-core
    # physics, camera, recognition, speech
    libbullet-dev libopencv-dev libzxing-dev libzbar-dev
    libtesseract-dev tesseract-ocr tesseract-ocr-lav tesseract-ocr-eng tesseract-ocr-rus tesseract-ocr-osd
    libespeak-ng-dev espeak-ng
    # desktop services
    xdg-utils
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xauth xvfb imagemagick
    # the crash-safety tests mount a small or read-only data folder in a namespace of their own (nsenter)
    util-linux
    # font tool (tools/fonts)
    python3-fonttools python3-brotli
    # installing and packaging: the man page, the validators of the desktop entry and the metainfo
    help2man desktop-file-utils appstream dpkg-dev
)

if [ "$arch" = arm64 ]; then
    packages+=(crossbuild-essential-arm64 qemu-user-static binfmt-support mmdebstrap arch-test)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ "$arch" = arm64 ] || exit 0

# The arm64 libraries live in a root of their own: several -dev packages (OpenCV's among them) cannot be
# installed for two architectures side by side. The root holds every library and data package above,
# in its arm64 build, plus what dpkg-shlibdeps needs to answer for the arm64 program.
root="${KAVERO_ARM64_SYSROOT:-$(cd "$(dirname "$0")/.." && pwd)/.cache/arm64-sysroot}"
# Programs of the root (its maintainer scripts, the tests) run through qemu-user.
if [ -d /proc/sys/fs/binfmt_misc ] && [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    "${sudo[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || true
fi
if [ -e /proc/sys/fs/binfmt_misc/register ] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    "${sudo[@]}" sh -c 'cat /usr/lib/binfmt.d/qemu-aarch64.conf > /proc/sys/fs/binfmt_misc/register'
fi
target=(libstdc++-12-dev dpkg-dev)
for p in "${packages[@]}"; do
    case "$p" in
        *-dev | tesseract-ocr-* | libegl-mesa0 | libgl1-mesa-dri | libgbm1 | espeak-ng | fonts-*) ;;
        *) continue ;;
    esac
    [ "$p" = dpkg-dev ] || target+=("$p")
done
# The root's absolute links (the BLAS and LAPACK behind OpenCV go through /etc/alternatives) would
# resolve against this machine's own files when the cross linker or qemu-user reads them: they are made
# relative to the root. What points into /dev, /proc or /run is left as it is.
relative_links() {
    local link target
    while IFS= read -r -d '' link; do
        target="$(readlink "$link")"
        case "$target" in
            /usr/* | /lib/* | /bin/* | /sbin/* | /etc/*) ;;
            *) continue ;;
        esac
        "${sudo[@]}" ln -sfn "$(realpath -m -s --relative-to="$(dirname "$link")" "$root$target")" "$link"
    done < <(find "$root" -xdev -type l -lname '/*' -print0)
}
stamp="$root/.kavero-packages"
wanted="$(printf '%s\n' "${target[@]}" | sort)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    relative_links
    exit 0
fi
if [ -x "$root/usr/bin/apt-get" ]; then
    echo "Bringing the arm64 root in $root up to date"
    "${sudo[@]}" chroot "$root" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" chroot "$root" apt-get install -y --no-install-recommends "${target[@]}"
else
    echo "Making the arm64 root in $root (${#target[@]} packages; this takes a while)"
    mkdir -p "$(dirname "$root")"
    include="$(IFS=,; echo "${target[*]}")"
    "${sudo[@]}" mmdebstrap --architectures=arm64 --variant=apt --mode=root --include="$include" \
        bookworm "$root"
fi
relative_links
printf '%s\n' "$wanted" | "${sudo[@]}" tee "$stamp" >/dev/null
