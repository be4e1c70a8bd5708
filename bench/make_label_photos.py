#!/usr/bin/env python3
"""Photographed-looking ingredient lists and package fronts, with the truth of each, for the label bench.

    make_label_photos.py OUT_DIR

writes OUT_DIR/dev/*.jpg, OUT_DIR/held/*.jpg and a truth.tsv in each: file, kind ("label" or "front"),
and the true E-numbers of a label (in print order) or the name words of a front, blank-separated. The
held-out part uses its own texts, fonts and grounds. Of each text, the
first picture is held about level (0-6 degrees), the second at a steep angle (10-25 degrees).

OUT_DIR/video-dev and OUT_DIR/video-held are the harder kind, frames of a phone video: German, French
and Italian lists whose codes are printed with a space and sub-letters ("E 150d", "E 322i",
"E 160a(ii)"), small light print (capitals 10-14 px high in a 1280 x 720 frame) on coloured grounds, a curved
package held at an angle, motion blur, glare, strong JPEG; fronts with big stylised names on busy
grounds. Needs ImageMagick's `convert`; the same seed gives the same pictures.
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


# The video kind: only the languages of the hard frames, codes as they are printed there.
VIDEO_LABELS_DEV = [
    ("de", "Zutaten: Weizenmehl, Zucker, pflanzliche Fette (Palm, Shea), Magermilchpulver, Glukose-Fructose-"
           "Sirup, Kakaobutter, Emulgatoren (E 322i, E 476), Backtriebmittel (E 500 ii, E 503), Salz, "
           "Farbstoff: E 150d, Säuerungsmittel E 330. Kann Spuren von Haselnüssen enthalten. ℮ 180g",
     ["E322i", "E476", "E500", "E503", "E150d", "E330"]),
    ("de", "Zutaten: Putenfleisch 78 %, Wasser, Speisesalz, Stabilisatoren: E 450, E 451; Dextrose, "
           "Antioxidationsmittel: E 316, Konservierungsstoff: E 250, Gewürzextrakte, Rauch. "
           "Unter Schutzatmosphäre verpackt. ℮ 100g", ["E450", "E451", "E316", "E250"]),
    ("fr", "Ingrédients : sucre, farine de blé, graisse de palme, cacao maigre 7 %, sirop de glucose, "
           "émulsifiants : E 471, E 322 (tournesol), poudres à lever : E 503, E 500, sel, "
           "colorant : E 160a(ii), arôme. Traces possibles de fruits à coque. ℮ 225g",
     ["E471", "E322", "E503", "E500", "E160a"]),
    ("fr", "Ingrédients : eau, sucre, jus de citron à base de concentré 6 %, acidifiant : E 330, "
           "correcteur d'acidité : E 331, conservateurs : E 202, E 211, édulcorant : E 955, "
           "stabilisant : E 414. A conserver au frais. ℮ 150cl", ["E330", "E331", "E202", "E211", "E955", "E414"]),
    ("it", "Ingredienti: farina di grano tenero, zucchero, olio di palma, uova 9 %, latte scremato in "
           "polvere, agenti lievitanti: E 450 (i), E 500 (ii), emulsionante: E 471, sale, aromi, "
           "conservante: E 200, colorante: E 160 a. Può contenere soia. ℮ 300g",
     ["E450", "E500", "E471", "E200", "E160a"]),
    ("it", "Ingredienti: acqua, olio di semi di girasole 30 %, aceto, tuorlo d'uovo, amido modificato, "
           "sale, addensanti: E 412, E 415; acidificante: E 270, antiossidante: E 385, colorante: "
           "E 160c. ℮ 500g", ["E412", "E415", "E270", "E385", "E160c"]),
]
VIDEO_LABELS_HELD = [
    ("de", "Zutaten: Zucker, Glukosesirup, Weizenmehl, Gelatine, Säuerungsmittel: E 296, E 330, "
           "Farbstoffe: E 100, E 120, E 141; Überzugsmittel: E 903, Trennmittel E 470b, Aroma. ℮ 200g",
     ["E296", "E330", "E100", "E120", "E141", "E903", "E470b"]),
    ("fr", "Ingrédients : lait entier, sucre, crème, amidon transformé de maïs, épaississants : E 407, "
           "E 410, gélifiant E 440, colorant : E 150c, arômes, émulsifiant E 472b. ℮ 4x100g",
     ["E407", "E410", "E440", "E150c", "E472b"]),
    ("it", "Ingredienti: carne di suino, sale, destrosio, aromi naturali, antiossidanti: E 301, E 300, "
           "conservanti: E 252, E 250, stabilizzante E 451 i. ℮ 120g",
     ["E301", "E300", "E252", "E250", "E451i"]),
]
VIDEO_FRONTS_DEV = [
    ("Bergbauer", "Frische Vollmilch", "3,8% Fett ℮ 1l"),
    ("Le Moulin", "Madeleines Pur Beurre", "moelleuses ℮ 250g"),
    ("Casa Rossi", "Biscotti Integrali", "con miele ℮ 400g"),
    ("Sonnhof", "Apfel Zimt Tee", "20 Beutel ℮ 45g"),
    ("Hofgut", "Bauernbrot Roggen", "frisch gebacken ℮ 750g"),
    ("Fromagerie Blanc", "Camembert Normandie", "au lait cru ℮ 250g"),
    ("Pastificio Lume", "Spaghetti Integrali", "trafilati al bronzo ℮ 500g"),
    ("Nordland", "Haferflocken Zart", "Vollkorn ℮ 500g"),
    ("Les Jardins", "Confiture Abricot", "extra ℮ 370g"),
    ("Dolce Sole", "Succo Arancia Rossa", "100% frutta ℮ 1l"),
    ("Alpenwiese", "Bergkäse Würzig", "gereift ℮ 200g"),
    ("Bonne Mer", "Sardines Huile Olive", "℮ 115g"),
]
VIDEO_FRONTS_HELD = [
    ("Ô Délice", "Crêpes Fourrées Chocolat", "x6 ℮ 192g"),
    ("Gusto Vero", "Pesto Genovese", "basilico ℮ 190g"),
    ("Waldquelle", "Kräuter Limonade", "erfrischend ℮ 0,5l"),
    ("Terra Nostra", "Polenta Istantanea", "pronta in 5 minuti ℮ 500g"),
    ("Le Fournil", "Pain Complet Tranché", "℮ 500g"),
]

VIDEO_GROUNDS_DEV = [("#c8102e", "#f2f2f2"), ("#1d5c2e", "#f4f0d8"), ("#e88a1a", "#fff6c0"),
                     ("#2b4c9a", "#e8ecff"), ("#d8c090", "#6b5030"), ("#9fc89a", "#2f5a30")]
VIDEO_GROUNDS_HELD = [("#7a1f5c", "#f8e0f0"), ("#f0c000", "#705000"), ("#3a8fb0", "#ffffff")]


def video_photograph(flat, out, rng, steep, fill, bend):
    """A phone-video frame of a curved package: at an angle, in perspective, bent, motion-blurred, under
    glare and a strong JPEG."""
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", flat]).split())
    angle = rng.choice([-1, 1]) * (rng.uniform(8, 20) if steep else rng.uniform(0, 5))
    jitter = lambda v, s: v + rng.uniform(-0.1, 0.1) * s
    corners = [(0, 0), (w, 0), (w, h), (0, h)]
    persp = " ".join(f"{x},{y} {jitter(x, w):.1f},{jitter(y, h):.1f}" for x, y in corners)
    blur = rng.uniform(0.8, 1.8)
    with tempfile.TemporaryDirectory() as scratch:
        glare = os.path.join(scratch, "glare.png")
        gx, gy = rng.randint(400, 880), rng.randint(200, 520)
        run(["-size", "1280x720", "xc:black", "-fill", "white", "-draw",
             f"ellipse {gx},{gy} {rng.randint(60, 200)},{rng.randint(30, 90)} 0,360", "-blur", "0x40",
             "-evaluate", "multiply", str(rng.uniform(0.4, 0.8)), glare], rng)
        run([flat, "-background", "#5a5248", "-wave", f"{bend:.1f}x{w * 2:.0f}", "-virtual-pixel",
             "background", "-distort", "Perspective", persp, "-rotate", f"{angle:.1f}", "-resize",
             f"{fill * 100:.2f}%", "-gravity", "center", "-extent", "1280x720",
             "-motion-blur", f"0x{blur:.1f}+{rng.uniform(0, 180):.0f}", glare, "-compose", "screen",
             "-composite", "-attenuate", "0.6", "+noise", "Gaussian", "-quality", str(rng.randint(45, 70)),
             out], rng)


def video_label(text, ground, font, out, rng, steep):
    """Small light print on a coloured panel: the pointsize is chosen so that, after the frame's scale,
    the capitals are 10-14 px high."""
    band, ink = ground
    render = 40.0
    capitals = rng.uniform(10, 14)
    fill = capitals / (render * 0.72)
    with tempfile.TemporaryDirectory() as scratch:
        flat = os.path.join(scratch, "flat.png")
        print_ = os.path.join(scratch, "print.png")
        # A block that ends 450-800 px wide in the frame.
        width = int(rng.randint(450, 800) / fill)
        run(["-background", "none", "-fill", ink, "-font", FONTS[font], "-pointsize", f"{render:.0f}",
             "-interline-spacing", "-4", "-size", f"{width}x", "caption:" + text.replace("%", "%%"), print_], rng)
        w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", print_]).split())
        # Wide enough that the perspective moves no print off the panel.
        pad = int(max(render * 3, 0.15 * max(w, h)))
        # The panel sits on a package of another colour, with a stripe and a heading block beside it.
        run(["-size", f"{w + 2 * pad}x{h + 2 * pad}", f"xc:{band}", "-attenuate", str(rng.uniform(0.3, 0.7)),
             "+noise", "Multiplicative", "-fill", ink, "-draw",
             f"rectangle 0,{int(pad * 0.3)} {w + 2 * pad},{int(pad * 0.5)}", "-blur", "0x2", print_, "-gravity",
             "center", "-composite", flat], rng)
        # A package curves across its width: the lines bow by up to a line's height.
        video_photograph(flat, out, rng, steep, fill, rng.uniform(0.3, 1.0) * render)


def video_front(brand, name, small, ground, fonts, out, rng, steep):
    """A big stylised name, outlined and shadowed, on a busy ground of blotches and shapes."""
    band, ink = ground
    with tempfile.TemporaryDirectory() as scratch:
        flat = os.path.join(scratch, "flat.png")
        shapes = []
        for _ in range(14):
            x, y, r = rng.randint(0, 1100), rng.randint(0, 800), rng.randint(30, 160)
            color = rng.choice(["#ffffff80", "#00000040", ink + "90", "#ff000060", "#00ff0040", "#ffff0070"])
            shapes += ["-fill", color, "-draw", f"circle {x},{y} {x + r},{y}"]
        # Two lines for a long name, cut at the word nearest its middle.
        words = name.split()
        cut = min(range(1, len(words) + 1), key=lambda k: abs(len(" ".join(words[:k])) - len(name) / 2))
        rest = " ".join(words[cut:])
        title = " ".join(words[:cut]) + (("\n" if len(name) > 16 else " ") + rest if rest else "")
        arc = rng.choice([[], ["-distort", "Arc", str(rng.randint(10, 30))]])
        run(["-size", "1100x800", f"plasma:{band}-{band}", "-blur", "0x3"] + shapes +
            ["-gravity", "north", "-font", FONTS[fonts[0]], "-pointsize", "54", "-fill", ink, "-stroke", band,
             "-strokewidth", "1", "-annotate", "+0+50", brand,
             "(", "-background", "none", "-fill", ink, "-stroke", "#101010", "-strokewidth", "3", "-font",
             FONTS[fonts[1]], "-pointsize", str(rng.randint(90, 125)), "-gravity", "center", "label:" + title,
             "(", "+clone", "-background", "black", "-shadow", "70x4+6+6", ")", "+swap", "-background", "none",
             "-layers", "merge"] + arc + ["-resize", "1040x>", ")",
             "-gravity", "center", "-geometry", "+0+10", "-composite",
             "-stroke", "none", "-font", FONTS["sans"], "-pointsize", "30", "-fill", ink, "-gravity", "south",
             "-annotate", "+0+40", small.replace("%", "%%"), flat], rng)
        video_photograph(flat, out, rng, steep, rng.uniform(0.55, 0.75), rng.uniform(5, 25))


def build_video(folder, labels, fronts, grounds, label_fonts, front_fonts, seed, repeats):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(seed)
    rows = []
    for i, (lang, text, codes) in enumerate(labels):
        for k in range(repeats):
            name = f"video_{lang}_{i:02d}_{k}.jpg"
            video_label(text, rng.choice(grounds), rng.choice(label_fonts), os.path.join(folder, name), rng,
                        k % 2 == 1)
            rows.append((name, "label", " ".join(codes)))
    for i, (brand, name_words, small) in enumerate(fronts):
        for k in range(repeats):
            name = f"vfront_{i:02d}_{k}.jpg"
            video_front(brand, name_words, small, rng.choice(grounds),
                        (rng.choice(front_fonts), rng.choice(front_fonts)), os.path.join(folder, name), rng,
                        k % 2 == 1)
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
    build_video(os.path.join(out, "video-dev"), VIDEO_LABELS_DEV, VIDEO_FRONTS_DEV, VIDEO_GROUNDS_DEV,
                ["sans", "condensed", "liberation", "narrow"], ["bold", "bolditalic", "serifbold", "notobold"],
                3, 2)
    build_video(os.path.join(out, "video-held"), VIDEO_LABELS_HELD, VIDEO_FRONTS_HELD, VIDEO_GROUNDS_HELD,
                ["serif", "noto"], ["display", "condbold"], 4, 2)


if __name__ == "__main__":
    main()
