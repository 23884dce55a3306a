#!/usr/bin/env python3
"""Checks the layers of src/ (the README's Layout section draws them), from the bottom up:

  1. subrip/       SubRip bytes and text          includes only subrip/
     translation/  the translation service        includes only translation/
  2. services      io/ and the quendral_core files in src/    includes layer 1 and services
  3. document      document/                                  includes layers 1 and 2 and document/
  4. window        ui/ and the quendral_ui files in src/      includes anything below; ui/ never the window itself
  5. program       main.cpp

quendral_core (layers 1 to 3) never uses Qt Widgets, neither by include nor by link. Every quoted include is
written from src/ ("subrip/subripLine.h", not "subripLine.h"), except the forms uic generates (ui_*.h). No
circle runs through the includes of src/, a unit (a .h with its .cpp) counting as one.
Prints one line per offending include, naming file, line and include; exits 1 when there is any.

usage: scripts/checkLayers.py [ROOT]    (ROOT: the repository, by default this script's parent folder)
"""

import glob
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
RANK = {"subrip": 1, "translation": 1, "services": 2, "document": 3, "window": 4, "program": 5}
# Qt Widgets headers, should the installed ones not be found.
KNOWN_WIDGETS = {"QApplication", "QWidget", "QMainWindow", "QDialog", "QLabel", "QTableWidget", "QMessageBox",
                 "QFileDialog", "QStyledItemDelegate", "QPlainTextEdit", "QProgressDialog", "QShortcut"}


def target_sources(cmake, target):
    """The files listed in add_library(target ...)."""
    match = re.search(r"add_library\(\s*" + target + r"\b([^)]*)\)", cmake)
    if not match:
        return set()
    return {word for word in match.group(1).split() if re.search(r"\.(h|cpp|ui)$", word)}


def widgets_headers():
    """The names of Qt Widgets' headers, in both forms: <QLabel> and <qlabel.h>."""
    folders = glob.glob("/usr/include/*/qt5/QtWidgets") + glob.glob("/usr/include/qt5/QtWidgets")
    names = set(KNOWN_WIDGETS) | {name.lower() + ".h" for name in KNOWN_WIDGETS}
    for folder in folders:
        names.update(os.listdir(folder))
    return names


def is_widgets_header(name, widgets):
    return name == "QtWidgets" or name.startswith("QtWidgets/") or os.path.basename(name) in widgets


def unit_of(path):
    """A header and its source are one unit: "ui/storedWork.cpp" and "ui/storedWork.h" are "ui/storedWork"."""
    return os.path.splitext(path)[0]


def circles(graph):
    """One line per circle of units, naming the include that closes it."""
    found = []
    state = {}  # unit -> 1 while on the path, 2 when done

    def visit(unit, path):
        state[unit] = 1
        path.append(unit)
        for included, where in sorted(graph.get(unit, {}).items()):
            if included == unit:
                continue
            if state.get(included) == 1:
                loop = path[path.index(included):] + [included]
                found.append(f"{where}: closes an include circle: {' -> '.join(loop)}")
            elif included not in state:
                visit(included, path)
        path.pop()
        state[unit] = 2

    for unit in sorted(graph):
        if unit not in state:
            visit(unit, [])
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    src = os.path.join(root, "src")
    with open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8") as f:
        cmake = f.read()
    core = target_sources(cmake, "quendral_core")
    window = target_sources(cmake, "quendral_ui")
    widgets = widgets_headers()
    problems = []

    def layer_of(path):
        """The layer of `path` (relative to src/), or None when no list or folder says."""
        top = path.split("/")[0] if "/" in path else ""
        if top in ("subrip", "translation", "document"):
            return top
        if top == "io" or path in core:
            return "services"
        if top == "ui" or path in window:
            return "window"
        if path == "main.cpp":
            return "program"
        return None

    link = re.search(r"target_link_libraries\(\s*quendral_core\b([^)]*)\)", cmake)
    if link and "Widgets" in link.group(1):
        problems.append("src/CMakeLists.txt: quendral_core links Qt Widgets")

    graph = {}  # unit -> {included unit: where the first such include is}
    files = sorted(os.path.relpath(p, src) for p in glob.glob(os.path.join(src, "**", "*"), recursive=True)
                   if p.endswith((".h", ".cpp")))
    for path in files:
        layer = layer_of(path)
        if layer is None:
            problems.append(f"src/{path}: in no layer: list it in quendral_core or quendral_ui")
            continue
        with open(os.path.join(src, path), encoding="utf-8") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f"src/{path}:{number}: {kind}{name}{'>' if kind == '<' else kind}"
            if kind == "<":
                if RANK[layer] <= RANK["document"] and is_widgets_header(name, widgets):
                    problems.append(f"{where}: Qt Widgets in quendral_core")
                continue
            if re.match(r"(.*/)?ui_\w+\.h$", name):
                included = "window"
            elif os.path.isfile(os.path.join(src, name)):
                included = layer_of(os.path.normpath(name))
            else:
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if os.path.isfile(os.path.join(src, beside)):
                    problems.append(f'{where}: write it from src/: "{beside}"')
                    included = layer_of(beside)
                else:
                    problems.append(f"{where}: not found under src/")
                    continue
            if included is None:
                continue  # reported with the included file itself
            target = os.path.normpath(name) if os.path.isfile(os.path.join(src, name)) else None
            if target:
                graph.setdefault(unit_of(path), {}).setdefault(unit_of(target), where)
            if path.startswith("ui/") and target and not target.startswith("ui/") and included == "window":
                problems.append(f"{where}: ui/ never includes the window itself; send it a signal")
            elif RANK[layer] == 1 and included != layer:
                problems.append(f"{where}: {layer}/ includes only {layer}/, and this is {included}")
            elif RANK[included] > RANK[layer]:
                problems.append(f"{where}: the {layer} layer includes the {included} layer above it")

    problems.extend(circles(graph))
    for problem in problems:
        print(problem)
    if problems:
        print(f"layers: {len(problems)} problem(s); see README.md, Layout", file=sys.stderr)
        return 1
    print("layers: every include of src/ keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
