#!/usr/bin/env bash
# The package as a user gets it: built with CPack, unpacked into a scratch root, and run from there with
# the build tree out of reach (no KAVERO_* variables, another working folder, a relocated copy too).
#     package_test.sh BUILD_DIR SOURCE_DIR CASE
# Cases: deb, install, metadata, version. Exit 77 (skipped) when a tool the case needs is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
case_name="$3"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kavero-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "skipped: $1 is not installed (scripts/install-deps.sh installs it)"; exit 77; }; }

version="$(sed -n 's/^project(kavero VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")"
[ -n "$version" ] || fail "no version in CMakeLists.txt"

# Runs the installed program as a fresh user would: nothing of the build's environment, an empty home.
run_installed() {
    local bin="$1"; shift
    mkdir -p "$scratch/home"
    (cd "$scratch/home" && env -i PATH=/usr/bin:/bin HOME="$scratch/home" LANG=C.UTF-8 \
        SDL_VIDEODRIVER=offscreen "$bin" "$@")
}

check_runs() {
    local root="$1" bin="$1/usr/bin/kavero"
    [ -x "$bin" ] || bin="$1/bin/kavero"
    [ "$(run_installed "$bin" --version)" = "kavero $version" ] || fail "--version of $bin"
    run_installed "$bin" score "$root/$2/kavero/Demo/3017620422003.json" > "$scratch/score.txt" \
        || fail "score on a shipped document"
    grep -q "Nutella" "$scratch/score.txt" || fail "score did not name the product"
    cp "$source/tests/fixtures/recognition/barcode_ean13.png" "$scratch/code.png"
    run_installed "$bin" scan "$scratch/code.png" > "$scratch/scan.txt" || fail "scan found no code"
    grep -Eq '[0-9]{13}' "$scratch/scan.txt" || fail "scan printed no EAN-13: $(cat "$scratch/scan.txt")"
    # A still photo as the camera goes through the camera plug-in, found from the program's own place.
    run_installed "$bin" --headless --demo camera --camera "$scratch/code.png" --frames 2 --size 90x160 \
        > "$scratch/camera.txt" 2>&1 || fail "a still photo as the camera: $(cat "$scratch/camera.txt")"
}

case "$case_name" in
deb)
    need dpkg-deb
    (cd "$build" && cpack -G DEB -B "$scratch/out" > "$scratch/cpack.log") || { cat "$scratch/cpack.log"; fail "cpack"; }
    deb="$(ls "$scratch/out"/kavero_"$version"_*.deb)"
    arch="$(dpkg --print-architecture)"
    [ "$(basename "$deb")" = "kavero_${version}_${arch}.deb" ] || fail "package name $(basename "$deb")"
    info="$(dpkg-deb -f "$deb" Depends Section Maintainer Description)"
    grep -q '^Depends: .*libc6 (>= ' <<<"$info" || fail "Depends not computed from the libraries: $info"
    grep -q 'tesseract-ocr-lav' <<<"$info" || fail "Depends without the recogniser's data"
    grep -q '^Section: utils' <<<"$info" || fail "no Section"
    grep -q '^Maintainer: .*<' <<<"$info" || fail "no Maintainer"
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./(usr/)?$|^\./usr/(bin|share)/|^\./usr/lib/(kavero/(libkavero-(camera|matcher)\.so)?)?$' \
        && fail "files outside /usr/bin, /usr/share and the plug-ins"
    dpkg -x "$deb" "$scratch/root"
    check_runs "$scratch/root" usr/share
    # Any prefix works: the program finds its resources from its own place.
    mv "$scratch/root/usr" "$scratch/elsewhere"
    mkdir -p "$scratch/moved" && mv "$scratch/elsewhere" "$scratch/moved/opt"
    check_runs "$scratch/moved/opt" share
    ;;
install)
    DESTDIR= cmake --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log"
    outside="$(grep -v "^$scratch/prefix/" "$build/install_manifest.txt" || true)"
    [ -z "$outside" ] || fail "installed outside the prefix: $outside"
    for f in bin/kavero lib/kavero/libkavero-camera.so lib/kavero/libkavero-matcher.so share/applications/app.kavero.Kavero.desktop share/metainfo/app.kavero.Kavero.metainfo.xml \
             share/icons/hicolor/scalable/apps/app.kavero.Kavero.svg share/icons/hicolor/64x64/apps/app.kavero.Kavero.png \
             share/icons/hicolor/128x128/apps/app.kavero.Kavero.png share/icons/hicolor/256x256/apps/app.kavero.Kavero.png \
             share/man/man1/kavero.1.gz share/kavero/Strings.json; do
        [ -e "$scratch/prefix/$f" ] || fail "missing $f"
    done
    check_runs "$scratch/prefix" share
    # The menu entry starts the program it installed.
    exec_line="$(sed -n 's/^Exec=//p' "$scratch/prefix/share/applications/app.kavero.Kavero.desktop")"
    [ "$exec_line" = kavero ] || fail "Exec=$exec_line"
    ;;
metadata)
    need desktop-file-validate
    need appstreamcli
    desktop-file-validate "$source/data/app.kavero.Kavero.desktop" || fail "desktop entry"
    appstreamcli validate --no-net --explain "$build/app.kavero.Kavero.metainfo.xml" || fail "metainfo"
    # The man page comes from --help: every option --help lists is in it.
    need help2man
    zcat "$build/kavero.1.gz" > "$scratch/kavero.1"
    for option in $("$build/kavero" --help | grep -oE '^ +(-[a-zA-Z], *)?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+'); do
        grep -qF -- "${option//-/\\-}" "$scratch/kavero.1" || fail "man page lacks $option"
    done
    ;;
version)
    # One version: the program, the metainfo's newest release and the changelog's newest release agree.
    [ "$("$build/kavero" --version)" = "kavero $version" ] || fail "kavero --version"
    grep -q "<release version=\"$version\"" "$build/app.kavero.Kavero.metainfo.xml" || fail "metainfo release"
    newest="$(grep -m1 -oE '^## \[[0-9]+\.[0-9]+\.[0-9]+\]' "$source/CHANGELOG.md" | tr -d '#[] ')"
    [ "$newest" = "$version" ] || fail "CHANGELOG.md's newest release is $newest, not $version"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
