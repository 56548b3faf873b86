#!/usr/bin/env python3
"""Checks every project include in src/, tests/ and bench/ against the layer tables of ARCHITECTURE.md.

A table with the columns `folder | holds | may use` gives, per row, folders (in backticks) and the
folders they may use (the backticked names of the last column; plain words there are outside
libraries). A use must lie further up the tables, so nothing reaches back up. A file may include its
own folder, what its folder may use, and what those may use in turn. Folders are those of src/
unless they start with tests/ or bench/. A test folder tests/<folder>/ that has no row of its own
mirrors <folder>: it may use what <folder> may use and the test folders of those (their fixtures).
A test folder named support serves every test in the folder that holds it.

Usage: check_includes.py [ROOT]   (ROOT defaults to the checkout this file lies in)
"""

from __future__ import annotations

import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

SCANNED = ("src", "tests", "bench")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
BACKTICKED = re.compile(r"`([^`]+)`")
TABLE_HEADER = ["folder", "holds", "may use"]


class TableError(Exception):
    pass


@dataclass
class Layers:
    uses: dict[str, list[str]] = field(default_factory=dict)  # folder -> what its row names

    def closure(self, folder: str) -> set[str]:
        seen: set[str] = set()
        pending = [folder]
        while pending:
            for used in self.uses.get(pending.pop(), []):
                if used not in seen:
                    seen.add(used)
                    pending.append(used)
        return seen

    def src_folders(self) -> list[str]:
        return [f for f in self.uses if not is_outside_src(f)]


def is_outside_src(folder: str) -> bool:
    return folder.split("/", 1)[0] in ("tests", "bench")


def cells(line: str) -> list[str]:
    return [c.strip() for c in line.strip().strip("|").split("|")]


def folder_names(cell: str) -> list[str]:
    return [name.strip().rstrip("/") for name in BACKTICKED.findall(cell)]


def read_layers(architecture: Path) -> Layers:
    layers = Layers()
    lines = architecture.read_text(encoding="utf-8").splitlines()
    in_table = False
    for number, line in enumerate(lines, 1):
        if not line.lstrip().startswith("|"):
            in_table = False
            continue
        row = cells(line)
        if [c.lower() for c in row] == TABLE_HEADER:
            in_table = True
            continue
        if not in_table or set(line.strip()) <= set("|-: "):
            continue
        if len(row) != len(TABLE_HEADER):
            raise TableError(f"{architecture.name}:{number}: a layer row needs {len(TABLE_HEADER)} cells")
        uses = folder_names(row[2])
        for used in uses:
            if used not in layers.uses:
                raise TableError(f"{architecture.name}:{number}: `{used}` is not a folder further up the tables")
        for folder in folder_names(row[0]):
            layers.uses[folder] = uses
    if not layers.uses:
        raise TableError(f"{architecture.name}: no table with the columns folder | holds | may use")
    return layers


def longest_prefix(path: str, folders: list[str]) -> str | None:
    matches = [f for f in folders if path == f or path.startswith(f + "/")]
    return max(matches, key=len, default=None)


@dataclass
class Unit:
    """The row whose rules a file follows."""

    name: str  # the row, or tests/<folder> for a test folder that mirrors a library
    rules: str  # the row whose "may use" applies


def unit_of(relative: str, layers: Layers) -> Unit | None:
    explicit = longest_prefix(relative, [f for f in layers.uses if is_outside_src(f)])
    if explicit:
        return Unit(explicit, explicit)
    top, _, rest = relative.partition("/")
    if top in ("src", "tests"):
        mirrored = longest_prefix(rest, layers.src_folders())
        if mirrored:
            return Unit(mirrored if top == "src" else f"tests/{mirrored}", mirrored)
    return None


def allowed_units(unit: Unit, layers: Layers) -> set[str]:
    allowed = {unit.name, unit.rules} | layers.closure(unit.rules)
    if unit.name.startswith("tests/"):
        allowed |= {f"tests/{f}" for f in list(allowed) if not is_outside_src(f)}
        for folder in layers.uses:
            parent, _, last = folder.rpartition("/")
            if last == "support" and is_outside_src(folder) and unit.name.startswith(parent + "/"):
                allowed.add(folder)
    return allowed


def resolve(root: Path, source: Path, kind: str, included: str) -> Path | None:
    """The file the compiler would take: beside the includer, then tests/ for tests, then src/."""
    candidates = []
    if kind == '"':
        candidates.append(source.parent / included)
    if source.relative_to(root).parts[0] == "tests":
        candidates.append(root / "tests" / included)
    candidates.append(root / "src" / included)
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    return None


def target_unit(root: Path, source: Path, kind: str, included: str, layers: Layers) -> Unit | None:
    found = resolve(root, source, kind, included)
    if found is not None:
        return unit_of(found.resolve().relative_to(root.resolve()).as_posix(), layers)
    # A missing header still names its folder; the compiler reports that it is missing.
    mirrored = longest_prefix(included, layers.src_folders())
    return Unit(mirrored, mirrored) if mirrored else None


def source_files(root: Path):
    for top in SCANNED:
        base = root / top
        if base.is_dir():
            yield from sorted(p for p in base.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def check(root: Path) -> list[str]:
    layers = read_layers(root / "ARCHITECTURE.md")
    problems = []
    for source in source_files(root):
        relative = source.relative_to(root).as_posix()
        unit = unit_of(relative, layers)
        if unit is None:
            problems.append(f"{relative}: its folder has no row in the layer tables of ARCHITECTURE.md")
            continue
        allowed = allowed_units(unit, layers)
        text = source.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, included = match.groups()
            target = target_unit(root, source, kind, included, layers)
            if target is None or target.name in allowed:
                continue
            may_use = ", ".join(sorted(layers.closure(unit.rules))) or "nothing of ours"
            problems.append(
                f"{relative}:{number}: #include {kind}{included}{'>' if kind == '<' else kind} reaches "
                f"{target.name}/, which {unit.name}/ may not use ({unit.rules}/ may use: {may_use}; "
                f"see the layer table of ARCHITECTURE.md)")
    return problems


def main(argv: list[str]) -> int:
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2]
    try:
        problems = check(root)
    except TableError as error:
        print(error, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) break the layer rules", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
