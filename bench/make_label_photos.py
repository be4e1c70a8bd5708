#!/usr/bin/env python3
"""Photographed-looking ingredient lists and package fronts, with the truth of each, for the label bench.

    make_label_photos.py OUT_DIR

writes OUT_DIR/dev/*.jpg, OUT_DIR/held/*.jpg and a truth.tsv in each: file, kind ("label" or "front"),
and the true E-numbers of a label (in print order) or the name words of a front, blank-separated. The
held-out part uses its own texts, fonts and grounds. Of each text, the
first picture is held about level (0-6 degrees), the second at a steep angle (10-25 degrees). Needs ImageMagick's `convert`; the same seed gives
the same pictures.
"""
import os
import random
import subprocess
import sys
import tempfile

FONTS = {
    "sans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "condensed": "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
    "liberation": "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "narrow": "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed.ttf",
    "serif": "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "noto": "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "bold": "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "bolditalic": "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "display": "/usr/share/fonts/truetype/noto/NotoSerifDisplay-BoldItalic.ttf",
    "serifbold": "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "notobold": "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "condbold": "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
}

# Ingredient lists as printed, with the E-numbers they hold in print order.
LABELS_DEV = [
    ("de", "Zutaten: Weizenmehl, Zucker, Palmfett, Glukosesirup, Kakao (4 %), Speisesalz, "
           "Backtriebmittel: E 500, E 450; Emulgator: E 322 (Sonnenblume), Farbstoff: E 150d, "
           "Säuerungsmittel: Citronensäure, Verdickungsmittel: E 415. Kann Spuren von Nüssen enthalten. "
           "℮ 180 g", ["E500", "E450", "E322", "E150d", "E415"]),
    ("de", "Zutaten: Schweinefleisch (82 %), Trinkwasser, Nitritpökelsalz (Speisesalz, Konservierungsstoff "
           "E 250), Dextrose, Gewürze, Stabilisator: E 451, Antioxidationsmittel: E 301, "
           "Geschmacksverstärker: E 621. Mindestens haltbar bis: siehe Rückseite. ℮ 200 g",
     ["E250", "E451", "E301", "E621"]),
    ("fr", "Ingrédients : sucre, sirop de glucose, eau, gélifiant : E440, acidifiants : E330, E 296, "
           "arômes, colorants : E 100, E 160a, E 133, agent d'enrobage : E 903. "
           "Peut contenir des traces de lait. ℮ 250 g", ["E440", "E330", "E296", "E100", "E160a", "E133", "E903"]),
    ("fr", "Ingrédients : lait écrémé, crème, sucre, fraises (8 %), amidon modifié, épaississants : "
           "E 412, E 407, E-410, colorant : E 120, arôme naturel, ferments lactiques. ℮ 4 x 125 g",
     ["E412", "E407", "E410", "E120"]),
    ("it", "Ingredienti: farina di frumento, zucchero, olio di girasole, sciroppo di glucosio, "
           "agenti lievitanti: E 503, E 500, emulsionante: E 471, sale, aromi, conservante: E 202, "
           "correttore di acidità: E 330. Può contenere tracce di soia. ℮ 400 g",
     ["E503", "E500", "E471", "E202", "E330"]),
    ("it", "Ingredienti: pomodoro, acqua, olio extra vergine di oliva, sale, zucchero, amido modificato, "
           "addensante: E 1422, E 415, acidificante: E 260, antiossidante: E 300. ℮ 350 g",
     ["E1422", "E415", "E260", "E300"]),
    ("en", "Ingredients: wheat flour, sugar, vegetable oils (palm, rapeseed), cocoa powder, glucose syrup, "
           "raising agents (E 503, E 500, E 450), salt, emulsifiers (E 471, soya lecithin E 322), "
           "flavouring, colour (E 150c). May contain milk. ℮ 300 g", ["E503", "E500", "E450", "E471", "E322", "E150c"]),
    ("lv", "Sastāvdaļas: cukurs, glikozes sīrups, ūdens, želejviela (E 440), skābuma regulētāji (E 330, "
           "E 331), aromatizētājs, krāsvielas (E 100, E 141, E 160c), pārklājuma viela (E 903). "
           "Var saturēt piena pēdas. ℮ 150 g", ["E440", "E330", "E331", "E100", "E141", "E160c", "E903"]),
    ("ru", "Состав: мука пшеничная, сахар, масло подсолнечное, яйцо, разрыхлители (Е 500, Е 503), "
           "эмульгатор Е 322, ароматизатор, консервант Е 202, регулятор кислотности Е 330. "
           "Может содержать следы орехов. ℮ 250 г", ["E500", "E503", "E322", "E202", "E330"]),
]
LABELS_HELD = [
    ("de", "Zutaten: Zucker, Glukosesirup, Gelatine, Dextrose, Säuerungsmittel: E 330, E 334, Aroma, "
           "Frucht- und Pflanzenkonzentrate, Überzugsmittel: E 901, E 903, Farbstoff: E 171. ℮ 175 g",
     ["E330", "E334", "E901", "E903", "E171"]),
    ("fr", "Ingrédients : farine de blé, beurre, sucre, œufs, poudres à lever : E 450, E 500, "
           "émulsifiant : E 472e, sel, conservateur : E 200, colorant : E 160 a. ℮ 320 g",
     ["E450", "E500", "E472e", "E200", "E160a"]),
    ("it", "Ingredienti: latte, zucchero, panna, cacao magro, emulsionanti: E 471, E 477, stabilizzanti: "
           "E 410, E 412, E 407, aromi. ℮ 500 g", ["E471", "E477", "E410", "E412", "E407"]),
    ("en", "Ingredients: water, sugar, carbon dioxide, acid (E 338), colour (E 150d), sweeteners "
           "(E 951, E 950), preservative (E 211), caffeine. ℮ 330 ml", ["E338", "E150d", "E951", "E950", "E211"]),
    ("lv", "Sastāvdaļas: cūkgaļa, ūdens, sāls, stabilizētāji (E 450, E 451), glikoze, antioksidants "
           "(E 316), konservants (E 250), garšvielas. ℮ 300 g", ["E450", "E451", "E316", "E250"]),
    ("ru", "Состав: молоко, сахар, крахмал, стабилизаторы (Е 1442, Е 407), краситель Е 160b, "
           "ароматизатор. ℮ 400 г", ["E1442", "E407", "E160b"]),
]

# Package fronts: brand, product name (the words to find), the small print.
FRONTS_DEV = [
    ("ALPENHOF", "Bio Hafer Drink", "ungesüßt · vegan ℮ 1 l"),
    ("Maison Duval", "Biscuits Chocolat Noir", "pur beurre ℮ 200 g"),
    ("Dolce Vita", "Crema Nocciola", "senza olio di palma ℮ 350 g"),
    ("Rīgas Piens", "Kefīrs Klasiskais", "2,5% tauku ℮ 900 g"),
    ("Northfield", "Crunchy Peanut Butter", "no added sugar ℮ 340 g"),
    ("Молочный край", "Творог Домашний", "5% жирности ℮ 200 г"),
]
FRONTS_HELD = [
    ("Sonnentau", "Knusper Müsli Beere", "mit Vollkorn ℮ 750 g"),
    ("La Ferme", "Yaourt Nature Brebis", "4 x 125 g"),
    ("Laima", "Šokolādes Konfektes", "piena šokolāde ℮ 185 g"),
    ("Green Valley", "Tomato Basil Soup", "ready to heat ℮ 400 g"),
]

GROUNDS_DEV = [("#f4e7c5", "#e8d49a"), ("#d9ecd0", "#b9d9a9"), ("#f3d6d6", "#e2b0b0"),
               ("#c8102e", "#a00c24"), ("#1d5c2e", "#2f7a45"), ("#e6e0f0", "#cbbfe0")]
GROUNDS_HELD = [("#fbe3b0", "#f0c770"), ("#cfe3f5", "#9fc4e8"), ("#7a1f5c", "#5a1044")]


def ink_for(ground, rng):
    """Small light print: dark grounds get light ink, light grounds a mid-dark, low-contrast ink."""
    r, g, b = (int(ground[i:i + 2], 16) for i in (1, 3, 5))
    if (r + g + b) / 3 < 128:
        return rng.choice(["#f2f2f2", "#fff4d0", "#e8e8e8"])
    return rng.choice(["#555555", "#6b4a2a", "#3a5a3a", "#604060", "#4a4a4a"])


def run(args, rng):
    # ImageMagick's noise takes its own random seed unless given one.
    subprocess.run(["convert", "-seed", str(rng.randrange(1 << 31))] + args, check=True)


def photograph(flat, out, rng, steep, table="#8a7a66"):
    """The flat print as a phone-video frame: held level or at a steep angle, in perspective, blurred,
    under glare, JPEG."""
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", flat]).split())
    angle = rng.choice([-1, 1]) * (rng.uniform(10, 25) if steep else rng.uniform(0, 6))
    # Perspective: each corner moved by up to 7 % of the size.
    jitter = lambda v, s: v + rng.uniform(-0.07, 0.07) * s
    corners = [(0, 0), (w, 0), (w, h), (0, h)]
    persp = " ".join(f"{x},{y} {jitter(x, w):.1f},{jitter(y, h):.1f}" for x, y in corners)
    blur = rng.uniform(0.4, 1.1)
    glare_x = rng.randint(0, 1280)
    glare_y = rng.randint(0, 720)
    with tempfile.TemporaryDirectory() as scratch:
        glare = os.path.join(scratch, "glare.png")
        run(["-size", "1280x720", "radial-gradient:white-black", "-roll",
             f"{glare_x - 640:+d}{glare_y - 360:+d}", "-evaluate", "multiply", str(rng.uniform(0.25, 0.5)), glare], rng)
        fill = min(1280 / (w * 1.15), 720 / (h * 1.15)) * rng.uniform(0.6, 1.0)
        run([flat, "-virtual-pixel", "background", "-background", table, "-distort", "Perspective", persp,
             "-rotate", f"{angle:.1f}", "-resize", f"{fill * 100:.1f}%", "-gravity", "center",
             "-extent", "1280x720", "-blur", f"0x{blur:.2f}", glare, "-compose", "screen", "-composite",
             "-attenuate", "0.4", "+noise", "Gaussian", "-quality", str(rng.randint(60, 80)), out], rng)


def label(text, ground, font, out, rng, steep):
    with tempfile.TemporaryDirectory() as scratch:
        flat = os.path.join(scratch, "flat.png")
        print_ = os.path.join(scratch, "print.png")
        width = rng.randint(650, 950)
        run(["-background", "none", "-fill", ink_for(ground[0], rng), "-font", FONTS[font], "-pointsize",
             f"{rng.uniform(19, 26):.1f}", "-interline-spacing", "-2", "-size", f"{width}x", "caption:" + text.replace("%", "%%"),
             print_], rng)
        w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", print_]).split())
        # A printed ground: a tint running across the label, the grain of the board, a few soft blotches.
        run(["-size", f"{w + 80}x{h + 80}", f"gradient:{ground[0]}-{ground[1]}", "-rotate", "90", "-resize",
             f"{w + 80}x{h + 80}!", "-attenuate", str(rng.uniform(0.4, 0.9)), "+noise", "Multiplicative",
             "-blur", "0x1", print_, "-gravity", "center", "-composite", flat], rng)
        photograph(flat, out, rng, steep)


def front(brand, name, small, ground, fonts, out, rng, steep):
    with tempfile.TemporaryDirectory() as scratch:
        flat = os.path.join(scratch, "flat.png")
        ink = ink_for(ground[0], rng)
        outline = "#202020" if ink.startswith("#f") or ink.startswith("#e") else "#ffffff"
        run(["-size", "1100x800", f"gradient:{ground[0]}-{ground[1]}", "-gravity", "north",
             "-font", FONTS[fonts[0]], "-pointsize", "48", "-fill", ink, "-annotate", "+0+60", brand,
             "-font", FONTS[fonts[1]], "-pointsize", str(rng.randint(88, 120)), "-fill", ink,
             "-stroke", outline, "-strokewidth", "2", "-gravity", "center", "-size", "1000x",
             "-annotate", f"{rng.uniform(-6, 6):+.1f}x{0:+.1f}+0-20",
             name.replace(" ", "\n", 1) if len(name) > 18 else name,
             "-stroke", "none", "-font", FONTS["sans"], "-pointsize", "30", "-gravity", "south",
             "-annotate", "+0+50", small.replace("%", "%%"), flat], rng)
        photograph(flat, out, rng, steep, table="#6f6a60")


def build(folder, labels, fronts, grounds, label_fonts, front_fonts, seed, repeats):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(seed)
    rows = []
    for i, (lang, text, codes) in enumerate(labels):
        for k in range(repeats):
            name = f"label_{lang}_{i:02d}_{k}.jpg"
            label(text, rng.choice(grounds), rng.choice(label_fonts), os.path.join(folder, name), rng, k % 2 == 1)
            rows.append((name, "label", " ".join(codes)))
    for i, (brand, name_words, small) in enumerate(fronts):
        for k in range(repeats):
            name = f"front_{i:02d}_{k}.jpg"
            front(brand, name_words, small, rng.choice(grounds), (rng.choice(front_fonts), rng.choice(front_fonts)),
                  os.path.join(folder, name), rng, k % 2 == 1)
            rows.append((name, "front", name_words))
    with open(os.path.join(folder, "truth.tsv"), "w", encoding="utf-8") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    build(os.path.join(out, "dev"), LABELS_DEV, FRONTS_DEV, GROUNDS_DEV,
          ["sans", "condensed", "liberation", "narrow"], ["bold", "bolditalic", "serifbold", "notobold"], 1, 2)
    build(os.path.join(out, "held"), LABELS_HELD, FRONTS_HELD, GROUNDS_HELD,
          ["serif", "noto"], ["display", "condbold"], 2, 2)


if __name__ == "__main__":
    main()
