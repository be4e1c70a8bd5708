#!/usr/bin/python3
"""Builds the interface's typefaces in resources/Fonts/ from the Fontsource npm packages.

Each face comes as web subsets (latin, latin-ext, cyrillic, ...); the app wants one TrueType file per
face that covers Latvian, English and Russian, so the three subsets are merged into one font. The
result is checked before it is written: character coverage, FreeType loading, and HarfBuzz shaping
that matches the subset each sample came from (so kerning survived the merge).

Usage, from the repository root:  tools/fonts/build_fonts.py [--out resources/Fonts]
Needs npm and Debian's python3-fonttools and python3-brotli.
"""

import argparse
import base64
import ctypes
import ctypes.util
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile

from fontTools.otlLib.builder import buildLookup, buildPairPosGlyphs, buildValue
from fontTools.ttLib import TTFont

# Pinned releases; the tarball must match the registry's integrity hash recorded here.
PACKAGES = {
    "onest": ("@fontsource/onest", "5.3.1",
              "sha512-2uA9HUzQHBB8H7T2R6inmrnqPofB6+svATHM/huIG640duJr4rm+uanmAIheTTlbZvRC0ujMtf2T4U4RX51oEQ=="),
    "unbounded": ("@fontsource/unbounded", "5.3.0",
                  "sha512-pPD6hsTnjoQRr6pCsqMHbHBfauB4LZygCNQEUJHu+CO2wzDFHqELEFSG7sTwo5Z5Gr4q3OK0fIILOXBJDv6lcw=="),
}

# Output name (without .ttf) -> package, weight.
FACES = [
    ("Onest-Regular", "onest", 400),
    ("Onest-Medium", "onest", 500),
    ("Onest-SemiBold", "onest", 600),
    ("Unbounded-Bold", "unbounded", 700),
    ("Unbounded-Medium", "unbounded", 500),
]

LICENCES = {"onest": "OFL-Onest.txt", "unbounded": "OFL-Unbounded.txt"}

SUBSETS = ["latin", "latin-ext", "cyrillic"]

LATVIAN = "āčēģīķļņšūžĀČĒĢĪĶĻŅŠŪŽ"
RUSSIAN = "".join(chr(c) for c in range(ord("А"), ord("я") + 1)) + "Ёё"
BASIC = ("".join(chr(c) for c in range(0x20, 0x7F)) + "\u00a0«»„“”‘’–—…•·°±×€%№")
REQUIRED = LATVIAN + RUSSIAN + BASIC

# Samples shaped with the merged face and with the one subset that covers them: same glyph
# advances and offsets mean the subset's kerning and marks came through.
SAMPLES = {
    "latin": ["AVATAR Tower, Type: WAVY (Yo!) 1/4 \"fly\" — 100 g…", "LT VA Wo Yu Fa To P."],
    "cyrillic": ["ТУРИСТ Уголь ГОРЯЧИЙ Ёж", "Уу Гг Тт ЪЬ Ъ ЛЯ Жёлтый Уд Ту Гд"],
}


def fetch(package, version, integrity, folder):
    """Downloads the package tarball with npm pack (no scripts run) and checks its hash."""
    result = subprocess.run(["npm", "pack", "--ignore-scripts", "--silent", f"{package}@{version}"],
                            cwd=folder, check=True, capture_output=True, text=True)
    name = result.stdout.strip().splitlines()[-1]
    path = os.path.join(folder, os.path.basename(name))
    algo, expected = integrity.split("-", 1)
    with open(path, "rb") as f:
        digest = base64.b64encode(hashlib.new(algo, f.read()).digest()).decode()
    if digest != expected:
        sys.exit(f"{package}@{version}: tarball hash {algo}-{digest} does not match the pinned one")
    return path


def read_member(tar, name):
    """Reads one regular file from the tarball into memory; nothing is extracted to disk."""
    member = tar.getmember("package/" + name)
    if not member.isfile():
        sys.exit(f"{name}: not a regular file in the package")
    return tar.extractfile(member).read()


def subset_font(data):
    font = TTFont(io.BytesIO(data), recalcTimestamp=False)
    font.flavor = None
    buffer = io.BytesIO()
    font.save(buffer)
    buffer.seek(0)
    return buffer


def kerning(font):
    """Every glyph pair's total kerning (x advance of the first glyph) from the font's kern feature,
    applied as a shaper does: the lookups in order, in each the first subtable that takes the pair."""
    gpos = font["GPOS"].table
    indices = sorted({i for record in gpos.FeatureList.FeatureRecord if record.FeatureTag == "kern"
                      for i in record.Feature.LookupListIndex})
    glyphs = font.getGlyphOrder()
    totals = {}
    flags = 0
    for index in indices:
        lookup = gpos.LookupList.Lookup[index]
        if lookup.LookupType == 9:
            if any(st.ExtensionLookupType != 2 for st in lookup.SubTable):
                sys.exit("kern lookup of an unexpected type")
            subtables = [st.ExtSubTable for st in lookup.SubTable]
        elif lookup.LookupType == 2:
            subtables = lookup.SubTable
        else:
            sys.exit("kern lookup of an unexpected type")
        flags |= lookup.LookupFlag
        for st in subtables:
            if st.ValueFormat1 & ~4 or st.ValueFormat2:
                sys.exit("kern subtable with values other than the first glyph's x advance")
        for first in glyphs:
            left = set(glyphs)
            for st in subtables:
                coverage = st.Coverage.glyphs
                if first not in coverage or not left:
                    continue
                if st.Format == 1:
                    for record in st.PairSet[coverage.index(first)].PairValueRecord:
                        if record.SecondGlyph in left:
                            left.discard(record.SecondGlyph)
                            value = getattr(record.Value1, "XAdvance", 0) or 0
                            totals[first, record.SecondGlyph] = totals.get((first, record.SecondGlyph), 0) + value
                else:
                    row = st.Class1Record[st.ClassDef1.classDefs.get(first, 0)].Class2Record
                    for second in left:
                        value = getattr(row[st.ClassDef2.classDefs.get(second, 0)].Value1, "XAdvance", 0) or 0
                        totals[first, second] = totals.get((first, second), 0) + value
                    left = set()
    return {pair: value for pair, value in totals.items() if value}, flags


def merge(subsets):
    """Merges subsets of one font into the first. They share glyph names (cut from the same font),
    so each glyph is taken once; kerning is the union of the subsets' pairs, built as one lookup.
    The first subset's substitutions and mark positioning are kept as they are."""
    fonts = [TTFont(buffer, recalcTimestamp=False) for buffer in subsets]
    base = fonts[0]
    order = list(base.getGlyphOrder())
    known = set(order)
    glyf, hmtx = base["glyf"], base["hmtx"]
    cmaps = [t for t in base["cmap"].tables if t.isUnicode()]
    classes = base["GDEF"].table.GlyphClassDef.classDefs
    pairs, flags = kerning(base)
    for font in fonts[1:]:
        for name in font.getGlyphOrder():
            if name not in known:
                known.add(name)
                order.append(name)
                glyf.glyphs[name] = font["glyf"][name]
                hmtx.metrics[name] = font["hmtx"].metrics[name]
            elif hmtx.metrics[name] != font["hmtx"].metrics[name]:
                sys.exit(f"glyph {name} differs between subsets")
        for code, name in font.getBestCmap().items():
            for table in cmaps:
                if table.cmap.setdefault(code, name) != name:
                    sys.exit(f"U+{code:04X} maps to different glyphs in different subsets")
        for name, cls in font["GDEF"].table.GlyphClassDef.classDefs.items():
            classes.setdefault(name, cls)
        more, moreFlags = kerning(font)
        flags |= moreFlags
        for pair, value in more.items():
            if pairs.setdefault(pair, value) != value:
                sys.exit(f"kerning of {pair} differs between subsets")
        os2, other = base["OS/2"], font["OS/2"]
        for field in ("ulUnicodeRange1", "ulUnicodeRange2", "ulUnicodeRange3", "ulUnicodeRange4",
                      "ulCodePageRange1", "ulCodePageRange2"):
            setattr(os2, field, getattr(os2, field) | getattr(other, field))
    base.setGlyphOrder(order)
    glyf.setGlyphOrder(order)

    # The kern feature now points at one new lookup holding every pair.
    gpos = base["GPOS"].table
    glyphMap = base.getReverseGlyphMap(rebuild=True)
    values = {pair: (buildValue({"XAdvance": value}), None) for pair, value in pairs.items()}
    lookup = buildLookup(buildPairPosGlyphs(values, glyphMap), flags)
    gpos.LookupList.Lookup.append(lookup)
    gpos.LookupList.LookupCount = len(gpos.LookupList.Lookup)
    for record in gpos.FeatureList.FeatureRecord:
        if record.FeatureTag == "kern":
            record.Feature.LookupListIndex = [len(gpos.LookupList.Lookup) - 1]
            record.Feature.LookupCount = 1

    # STAT describes a family of axes and instances, meaningless for one merged static face.
    if "STAT" in base:
        del base["STAT"]
    buffer = io.BytesIO()
    base.save(buffer)
    return buffer.getvalue()


class FreeType:
    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("freetype") or "libfreetype.so.6")
        self.handle = ctypes.c_void_p()
        if self.lib.FT_Init_FreeType(ctypes.byref(self.handle)):
            sys.exit("FreeType does not start")
        self.lib.FT_Get_Char_Index.restype = ctypes.c_uint
        self.lib.FT_Get_Char_Index.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.FT_New_Memory_Face.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_long,
                                                ctypes.c_long, ctypes.POINTER(ctypes.c_void_p)]
        self.lib.FT_Load_Glyph.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int32]
        self.lib.FT_Set_Pixel_Sizes.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.lib.FT_Done_Face.argtypes = [ctypes.c_void_p]

    def check(self, data, text):
        """Loads the face from memory and renders every character of text; returns the problems."""
        face = ctypes.c_void_p()
        if self.lib.FT_New_Memory_Face(self.handle, data, len(data), 0, ctypes.byref(face)):
            return ["FreeType cannot load the face"]
        problems = []
        self.lib.FT_Set_Pixel_Sizes(face, 0, 48)
        for ch in text:
            index = self.lib.FT_Get_Char_Index(face, ord(ch))
            if index == 0:
                problems.append(f"no glyph for U+{ord(ch):04X} {ch}")
            elif self.lib.FT_Load_Glyph(face, index, 4):  # FT_LOAD_RENDER
                problems.append(f"glyph for U+{ord(ch):04X} does not render")
        self.lib.FT_Done_Face(face)
        return problems


class HbPosition(ctypes.Structure):
    _fields_ = [("x_advance", ctypes.c_int32), ("y_advance", ctypes.c_int32),
                ("x_offset", ctypes.c_int32), ("y_offset", ctypes.c_int32), ("var", ctypes.c_uint32)]


class HarfBuzz:
    def __init__(self):
        lib = ctypes.CDLL(ctypes.util.find_library("harfbuzz") or "libharfbuzz.so.0")
        lib.hb_blob_create.restype = ctypes.c_void_p
        lib.hb_blob_create.argtypes = [ctypes.c_char_p, ctypes.c_uint, ctypes.c_int, ctypes.c_void_p,
                                       ctypes.c_void_p]
        lib.hb_face_create.restype = ctypes.c_void_p
        lib.hb_face_create.argtypes = [ctypes.c_void_p, ctypes.c_uint]
        lib.hb_font_create.restype = ctypes.c_void_p
        lib.hb_font_create.argtypes = [ctypes.c_void_p]
        lib.hb_buffer_create.restype = ctypes.c_void_p
        lib.hb_buffer_add_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_uint,
                                           ctypes.c_int]
        lib.hb_buffer_guess_segment_properties.argtypes = [ctypes.c_void_p]
        lib.hb_shape.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint]
        lib.hb_buffer_get_glyph_positions.restype = ctypes.POINTER(HbPosition)
        lib.hb_buffer_get_glyph_positions.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint)]
        lib.hb_buffer_destroy.argtypes = [ctypes.c_void_p]
        lib.hb_font_destroy.argtypes = [ctypes.c_void_p]
        lib.hb_face_destroy.argtypes = [ctypes.c_void_p]
        lib.hb_blob_destroy.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def positions(self, data, text):
        lib = self.lib
        blob = lib.hb_blob_create(data, len(data), 1, None, None)  # read-only, caller keeps data
        face = lib.hb_face_create(blob, 0)
        font = lib.hb_font_create(face)
        buffer = lib.hb_buffer_create()
        raw = text.encode("utf-8")
        lib.hb_buffer_add_utf8(buffer, raw, len(raw), 0, -1)
        lib.hb_buffer_guess_segment_properties(buffer)
        lib.hb_shape(font, buffer, None, 0)
        count = ctypes.c_uint()
        pos = lib.hb_buffer_get_glyph_positions(buffer, ctypes.byref(count))
        result = [(pos[i].x_advance, pos[i].x_offset, pos[i].y_offset) for i in range(count.value)]
        lib.hb_buffer_destroy(buffer)
        lib.hb_font_destroy(font)
        lib.hb_face_destroy(face)
        lib.hb_blob_destroy(blob)
        return result


def verify(name, merged, subsets, freetype, harfbuzz):
    problems = freetype.check(merged, REQUIRED)
    for subset, samples in SAMPLES.items():
        cmap = TTFont(io.BytesIO(subsets[subset])).getBestCmap()
        for text in samples:
            if any(ord(ch) not in cmap for ch in text):
                sys.exit(f"{name}: sample {text!r} is not all in the {subset} subset")
            if harfbuzz.positions(merged, text) != harfbuzz.positions(subsets[subset], text):
                problems.append(f"shaping of {text!r} differs from the {subset} subset")
    kerned = harfbuzz.positions(merged, "AV")[0][0] != harfbuzz.positions(merged, "AA")[0][0]
    if not kerned:
        problems.append("no kerning between A and V")
    if problems:
        sys.exit(f"{name}: " + "; ".join(problems))
    font = TTFont(io.BytesIO(merged))
    print(f"{name}: {len(font.getGlyphOrder())} glyphs, {len(font.getBestCmap())} characters, "
          f"{font['name'].getDebugName(5)}, {len(merged)} bytes")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--out", default=os.path.join(root, "resources", "Fonts"))
    args = parser.parse_args()

    freetype, harfbuzz = FreeType(), HarfBuzz()
    with tempfile.TemporaryDirectory() as folder:
        tarballs = {key: tarfile.open(fetch(*spec, folder)) for key, spec in PACKAGES.items()}
        outputs = {}
        for name, key, weight in FACES:
            files = {s: read_member(tarballs[key], f"files/{key}-{s}-{weight}-normal.woff2") for s in SUBSETS}
            fonts = {s: subset_font(data) for s, data in files.items()}
            merged = merge([fonts[s] for s in SUBSETS])
            verify(name, merged, {s: f.getvalue() for s, f in fonts.items()}, freetype, harfbuzz)
            outputs[name + ".ttf"] = merged
        for key, file in LICENCES.items():
            outputs[file] = read_member(tarballs[key], "LICENSE")
        for tar in tarballs.values():
            tar.close()

    os.makedirs(args.out, exist_ok=True)
    for file, data in outputs.items():
        path = os.path.join(args.out, file)
        if os.path.islink(path):
            os.unlink(path)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote", os.path.relpath(path))


if __name__ == "__main__":
    main()
