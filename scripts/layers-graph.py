#!/usr/bin/env python3
"""Draws the libraries of src/ and the includes between them, as the sources have them.

    scripts/layers-graph.py [--check] [--svg docs/layers.svg]

Reads the kavero_library() and kavero_plugin() lines of src/CMakeLists.txt (which folders make which
library, which libraries each links; a plug-in links none but sees the headers of one, drawn dashed),
then every #include "..." of src/. An arrow A -> B means a file of A includes a
header of B. An include of a library that A does not link (directly or through others) is an upward
or sideways include: it is drawn red and listed, and --check exits 1 on one. Without --svg the DOT
text goes to stdout; with it, Graphviz (apt-get install graphviz) draws the picture, leaving out the
arrows that others imply.
"""
import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"


def libraries():
    text = (SRC / "CMakeLists.txt").read_text()
    libs = {}
    for match in re.finditer(r"kavero_(library|plugin)\(\s*(\w+)(.*?)\)", text, re.S):
        kind, name, body = match.group(1), match.group(2), match.group(3)
        words = body.split()
        folders, deps, mode = [], [], None
        for word in words:
            if word in ("FOLDERS", "DEPS", "SEES", "FILE"):
                mode = word
            elif mode == "FOLDERS":
                folders.append(word)
            elif mode == ("SEES" if kind == "plugin" else "DEPS"):
                deps.append(word)
        libs[name] = {"folders": folders, "deps": [d for d in deps if not d.startswith(("PkgConfig::", "$"))],
                      "plugin": kind == "plugin"}
    return libs


def reachable(libs, name, seen=None):
    seen = set() if seen is None else seen
    for dep in libs.get(name, {}).get("deps", []):
        if dep in libs and dep not in seen:
            seen.add(dep)
            reachable(libs, dep, seen)
    return seen


def owner(libs, folder):
    for name, lib in libs.items():
        if folder in lib["folders"]:
            return name
    return None


def edges(libs):
    found = {}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    for name, lib in libs.items():
        for folder in lib["folders"]:
            for path in sorted((SRC / folder).glob("*")):
                if path.suffix not in (".h", ".cpp"):
                    continue
                for header in include.findall(path.read_text(errors="replace")):
                    target = owner(libs, str(pathlib.PurePosixPath(header).parent))
                    if target and target != name:
                        found.setdefault((name, target), []).append(f"{path.relative_to(ROOT)} -> {header}")
    return found


def dot(libs, found, faults):
    lines = ["digraph layers {", '  rankdir=BT; node [shape=box, fontname="Helvetica", fontsize=11];',
             '  edge [color="#555555", arrowsize=0.6];']
    for name in libs:
        colour = "#dfe9f5" if name.startswith("engine_") or libs[name]["plugin"] else "#f6e7d3"
        style = "filled,dashed" if libs[name]["plugin"] else "filled"
        lines.append(f'  {name} [style="{style}", fillcolor="{colour}"];')
    for (a, b) in sorted(found):
        style = ' [color="#d23a2f", penwidth=2]' if (a, b) in faults else ""
        lines.append(f"  {a} -> {b}{style};")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true", help="exit 1 when an include goes up or sideways")
    parser.add_argument("--svg", help="write the picture here (needs Graphviz's dot)")
    args = parser.parse_args()
    libs = libraries()
    found = edges(libs)
    faults = {edge for edge in found if edge[1] not in reachable(libs, edge[0])}
    for edge in sorted(faults):
        for where in found[edge]:
            print(f"upward include ({edge[0]} does not link {edge[1]}): {where}", file=sys.stderr)
    text = dot(libs, found, faults)
    if args.svg:
        # Drawn without the arrows the others imply (Graphviz's tred), so that the layers show.
        reduced = subprocess.run(["tred"], input=text.encode(), check=True, capture_output=True).stdout
        subprocess.run(["dot", "-Tsvg", "-o", args.svg], input=reduced, check=True)
    elif not args.check:
        sys.stdout.write(text)
    return 1 if args.check and faults else 0


if __name__ == "__main__":
    sys.exit(main())
