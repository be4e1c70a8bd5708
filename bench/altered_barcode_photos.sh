#!/usr/bin/env bash
# altered_barcode_photos.sh PHOTOS OUT: harder copies of a folder of barcode photos (with its expected.tsv)
# for the barcode photos bench, made with ImageMagick: blurred, shaken, noisy, JPEG quality 20, in
# perspective, turned 5 to 40 degrees, under glare, flat contrast, small. The copies are split by product
# code into OUT/tune and OUT/held (no code in both), each with its own expected.tsv, so that what is tuned
# on one half can be checked on the other.
set -euo pipefail
photos="$1"
out="$2"
convert=$(command -v convert-im6.q16 || command -v convert)
for half in tune held; do
    mkdir -p "$out/$half/images"
    printf 'file\tformat\tcode\tgtin\n' > "$out/$half/expected.tsv"
done
tail -n +2 "$photos/expected.tsv" | while IFS=$'\t' read -r file format code gtin _; do
    # The half by the code, so that the two never share a product.
    sum=$(printf '%s' "$gtin" | md5sum | cut -c1)
    case "$sum" in [0-7]) half=tune ;; *) half=held ;; esac
    in="$photos/$file"
    base=$(basename "${file%.*}")
    size=$("$convert" "$in" -format '%w %h' info:)
    w=${size% *}
    h=${size#* }
    dx=$((w / 12))
    dy=$((h / 12))
    declare -A kinds=(
        [blur]="-blur 0x1.6"
        [blur-more]="-blur 0x2.6"
        [shaken]="-motion-blur 0x5+0"
        [noise]="-attenuate 0.7 +noise Gaussian"
        [perspective]="-virtual-pixel edge -distort Perspective 0,0,$dx,$dy,$w,0,$((w - dx / 2)),0,0,$h,0,$h,$w,$h,$((w - dx)),$((h - dy))"
        [turned5]="-background gray60 -rotate 5"
        [turned12]="-background gray60 -rotate -12"
        [turned25]="-background gray60 -rotate 25"
        [turned40]="-background gray60 -rotate -40"
        [flat]="+level 30%,75%"
        [small]="-resize 45%"
    )
    for kind in "${!kinds[@]}"; do
        # shellcheck disable=SC2086 # the options are words
        "$convert" "$in" -colorspace Gray ${kinds[$kind]} "$out/$half/images/$base-$kind.png"
        printf '%s\t%s\t%s\t%s\n' "images/$base-$kind.png" "$format" "$code" "$gtin" >> "$out/$half/expected.tsv"
    done
    "$convert" "$in" -colorspace Gray -quality 20 "$out/$half/images/$base-jpeg20.jpg"
    printf '%s\t%s\t%s\t%s\n' "images/$base-jpeg20.jpg" "$format" "$code" "$gtin" >> "$out/$half/expected.tsv"
    # Glare: a bright blot of reflected light screened over a third of the picture.
    "$convert" "$in" -colorspace Gray \( -size "$((w * 2 / 3))x$((h * 2 / 3))" radial-gradient:gray85-black \
        -background black -gravity center -extent "${w}x${h}" \) -compose screen -composite \
        "$out/$half/images/$base-glare.png"
    printf '%s\t%s\t%s\t%s\n' "images/$base-glare.png" "$format" "$code" "$gtin" >> "$out/$half/expected.tsv"
done
