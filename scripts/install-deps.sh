#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kavero need.
# Idempotent: asks apt only for what is missing, and refreshes the package lists only then.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config git
    # core: text, regex, JSON, command line
    libicu-dev libpcre2-dev nlohmann-json3-dev libsimdjson-dev libcli11-dev zlib1g-dev
    # offline tool: gzip shards, the package search index
    libdeflate-dev libsqlite3-dev
    # network
    libcurl4-openssl-dev libcpp-httplib-dev libssl-dev ca-certificates
    # window, rendering, images, text drawing
    libsdl2-dev libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgbm1
    libstb-dev libfreetype-dev libharfbuzz-dev fonts-noto-core
    # physics, camera, recognition, speech
    libbullet-dev libopencv-dev libzxing-dev
    libtesseract-dev tesseract-ocr tesseract-ocr-lav tesseract-ocr-eng tesseract-ocr-rus
    libespeak-ng-dev espeak-ng
    # desktop services
    xdg-utils
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xauth xvfb imagemagick
    # font tool (tools/fonts)
    python3-fonttools python3-brotli
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
