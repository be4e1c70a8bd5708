#!/usr/bin/env bash
# Makes the pictures of the user guide (docs/images/) from the app itself: the screens gallery, the
# scan screen's modes on the simulated phone, and the table demo. Run after a build; never edit the
# pictures by hand.
#     tools/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
kavero="$build/kavero"
[ -x "$kavero" ] || { echo "screenshots.sh: no $kavero; build first (make build)" >&2; exit 2; }
out=docs/images
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

"$kavero" --headless --lang en --theme light --demo screens --out "$scratch/light" >/dev/null
"$kavero" --headless --lang en --theme dark --demo screens --out "$scratch/dark" >/dev/null
cp "$scratch/light/Product.png" "$out/product.png"
cp "$scratch/light/Product-2.png" "$out/product-details.png"
cp "$scratch/dark/Product.png" "$out/product-dark.png"
cp "$scratch/light/History.png" "$out/history.png"
cp "$scratch/light/Profile.png" "$out/profile.png"
cp "$scratch/light/Settings.png" "$out/settings.png"
cp "$scratch/light/Onboarding.png" "$out/onboarding.png"
cp "$scratch/light/NutritionDialog.png" "$out/nutrition-entry.png"

# Each camera mode over the simulated phone's scene for it.
mode_shot() {
    local mode="$1" scenario="$2" frames="$3"
    mkdir -p "$scratch/data-$mode"
    printf '{"onboarding": 1, "lang": "en"}' > "$scratch/data-$mode/prefs.json"
    {
        printf 'frames 5\n'
        [ "$mode" = Scan ] || printf 'tap "%s"\n' "$mode"
        printf 'frames %s\nscreenshot %s\n' "$frames" "$out/scan-$(tr '[:upper:]' '[:lower:]' <<<"$mode").png"
    } > "$scratch/$mode.txt"
    "$kavero" --data-dir "$scratch/data-$mode" --headless --no-splash --offline --camera "sim:$scenario" \
        --script "$scratch/$mode.txt" >/dev/null
}
mode_shot Scan shelf 60
mode_shot Label label 240
mode_shot Nutrition nutrition 60
mode_shot Basket shelf 60

"$kavero" --headless --demo table --nutrient sugar --grams 37 --frames 420 --screenshot "$out/table.png" >/dev/null
"$kavero" --headless --demo table --nutrient salt --grams 13 --frames 420 --screenshot "$out/table-salt.png" >/dev/null

# Small files: no metadata, best zlib effort.
for f in "$out"/*.png; do
    convert "$f" -strip -define png:compression-level=9 "$f"
    size=$(stat -c %s "$f")
    if [ "$size" -gt 307200 ]; then
        # Photographic scenes (the wooden table) keep their look in a 256-colour palette.
        convert "$f" -colors 256 -define png:compression-level=9 "$f"
        size=$(stat -c %s "$f")
    fi
    [ "$size" -le 307200 ] || echo "screenshots.sh: $f is $((size / 1024)) KB, above 300 KB" >&2
done
ls -1 "$out"
