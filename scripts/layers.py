#!/usr/bin/env python3
"""Checks that the source tree keeps the layering docs/ARCHITECTURE.md states.

Fails, naming the file and line, on
  - an include of a package in a higher layer than the including package's,
  - a cycle of packages that include each other,
  - a package (a folder under src/ whose CMakeLists.txt defines a library)
    missing from the layer table, and a table entry naming no package,
  - a namespace that two packages both open (only reported with --namespaces=warn),
  - a test or benchmark that builds a slot's part by hand instead of taking
    it from the slot's composition (core/machine.h): a vector buffer or a
    font source outside the vector package's own tests, a machine outside
    the machine builder's own tests and the fixtures listed in HAND_BUILT.

A file belongs to the package of the deepest package folder holding it; a
quoted include is looked up below src/ and then beside the including file.
testsupport stands beside the layers: tests and benchmarks include it, and it
may include any package. Tests are held to the layers too, but their includes
form no cycle: a test may build what it tests through a package of its own
layer that links it (the Spectrum's tests use the machine builder). Standard library only, so it runs before any build.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
LIBRARY = re.compile(r"^\s*(ambrel_package|add_library)\s*\(", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
NAMESPACE = re.compile(r"^namespace\s+(ambrel(?:::\w+)*)\s*\{")
FORWARD = re.compile(r"^\s*(template\s*<[^>]*>\s*)?(class|struct|union|enum(\s+class|\s+struct)?)"
                     r"\s+\w+(\s*:\s*[\w:]+)?\s*;")
TABLE_ROW = re.compile(r"^\|\s*(\d+)\b[^|]*\|([^|]*)\|")
BESIDE_LAYERS = {"testsupport"}


def find_packages(src):
    """Package paths relative to src/ (with '/'), from the CMakeLists.txt files."""
    packages = set()
    for root, dirs, files in os.walk(src):
        dirs.sort()
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            if LIBRARY.search(f.read()):
                packages.add(os.path.relpath(root, src).replace(os.sep, "/"))
    packages.discard(".")
    return packages


def read_table(doc):
    """{package: (layer, line)} and the problems of the layers table itself."""
    table, problems = {}, []
    in_layers = False
    with open(doc, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("## "):
                in_layers = line.strip() == "## Layers"
                continue
            m = TABLE_ROW.match(line) if in_layers else None
            if not m:
                continue
            layer = int(m.group(1))
            for name in re.findall(r"`([^`]+)`", m.group(2)):
                if name in table:
                    problems.append((number, f"`{name}` is in the layer table twice"))
                table[name] = (layer, number)
    return table, problems


def package_of(path, packages):
    """The deepest package holding a path relative to src/, or None."""
    parts = path.split("/")[:-1]
    while parts:
        candidate = "/".join(parts)
        if candidate in packages:
            return candidate
        parts.pop()
    return None


def source_files(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")


def scan(src, packages):
    """Include edges (from, to, file, line) and namespaces {name: {package: (file, line)}}."""
    edges, namespaces = [], {}
    for rel in source_files(src):
        owner = package_of(rel, packages)
        if owner is None:
            continue
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if m:
                target = resolve(src, rel, m.group(1))
                to = package_of(target, packages) if target else None
                if to is not None and to != owner:
                    edges.append((owner, to, rel, number))
                continue
            m = NAMESPACE.match(line)
            if m and m.group(1) != "ambrel" and not only_forward(lines, number):
                namespaces.setdefault(m.group(1), {}).setdefault(owner, (rel, number))
    return edges, namespaces


# What only the slot's composition builds, the packages whose own tests
# build it because it is what they test, and the fixtures that still build
# a machine of their own until they move onto the composition (none is
# added: a new fixture takes the composition's slot).
HAND_BUILT = [
    (re.compile(r"\bNewVectorBufferMapped\s*\(|:\s*(public\s+)?(types::)?DecalFontSource\b"),
     "a vector buffer or font source", ("src/core/types/",), ()),
    (re.compile(r"\bBuildMachine(FromSpec)?\s*\("), "a machine", ("src/core/hardware/",), (
        "bench/apple2_bench.cpp", "bench/diskii_bench.cpp", "bench/machine_share.h",
        "bench/recording_bench.cpp", "bench/z80_bench.cpp", "src/recording/recording_test.cpp")),
]


def hand_built(root):
    """(file, line, what) of every test or benchmark line that builds a
    slot's part by hand where the composition should."""
    found = []
    for top in ("src", "bench"):
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                if not rel.endswith(SOURCE_SUFFIXES) or not (top == "bench" or is_test(rel)):
                    continue
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    lines = f.read().splitlines()
                for pattern, what, owners, listed in HAND_BUILT:
                    if rel.startswith(owners) or rel in listed:
                        continue
                    for number, line in enumerate(lines, 1):
                        if pattern.search(line) and not line.lstrip().startswith("//"):
                            found.append((rel, number, what))
    return found


# A test of a machine profile's name: the profile reader (the one place
# that knows a machine by its profile) is the only code that may look at
# one; the rest asks the machine's traits (the profile's fields, the
# slot's cards).
PROFILE_NAME = re.compile(
    r"(SlotMachineProfile\[[^\]]*\]\.Get\(\)|ProfileName\s*\([^)]*\)|GetSpec\(\)|\bprofile(ID|Id)?_?)"
    r"\s*\.\s*(find|rfind|starts_with|compare)\s*\("
    r"|\b(HasPrefix|starts_with)\s*\([^,]*(SlotMachineProfile|ProfileName|GetSpec\(\)|profile)"
    r"|\b(find|rfind|starts_with|HasPrefix)\s*\([^)]*\"(apple2|spectrum|zx-|bbc)"
    r"|\b(profile|[Pp]rofileI[Dd]_?|SlotMachineProfile\[[^\]]*\]\.Get\(\))\s*[!=]=\s*\"(apple2|spectrum|zx-|bbc)")
PROFILE_READER = ("src/core/hardware/machinespec.",)


def profile_name_tests(root):
    """(file, line) of every line of the program outside the profile reader
    that tests a machine profile's name."""
    found = []
    for dirpath, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
            if not rel.endswith(SOURCE_SUFFIXES) or is_test(rel) or rel.startswith(PROFILE_READER):
                continue
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f.read().splitlines(), 1):
                    code = line.split("//")[0]
                    if PROFILE_NAME.search(code):
                        found.append((rel, number))
    return found


def is_test(rel):
    return re.search(r"_test\.[a-z]+$", rel) is not None or "/testdata/" in rel


def only_forward(lines, number):
    """True when the namespace opened at line `number` only declares names ahead."""
    for line in lines[number:]:
        if line.startswith("}"):
            return True
        text = line.split("//")[0].strip()
        if text and not FORWARD.match(text):
            return False
    return True


def resolve(src, rel, name):
    """The included file relative to src/; a generated header maps by its folder."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/")
    if not name.startswith(".") and os.path.exists(os.path.join(src, name)):
        return name
    if os.path.exists(os.path.join(src, beside)):
        return beside
    return None if name.startswith(".") or "/" not in name else name


def cycles(edges):
    """The strongly connected groups of more than one package (Tarjan)."""
    graph = {}
    for a, b, _, _ in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.add(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(group)

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def cycle_path(group, edges):
    """One loop through a cycle group, from its first package back to it."""
    start = min(group)
    came = {start: None}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for a, b in sorted(edges):
            if a != v or b not in group:
                continue
            if b == start:
                path = [v]
                while came[path[-1]] is not None:
                    path.append(came[path[-1]])
                return [start] + path[::-1][1:] + [start] if v != start else [start, start]
            if b not in came:
                came[b] = v
                queue.append(b)
    return [start]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here), help="the repository")
    parser.add_argument("--namespaces", choices=("fail", "warn"), default="fail",
                        help="whether a namespace two packages open fails the check")
    args = parser.parse_args()
    src = os.path.join(args.root, "src")
    doc_rel = "docs/ARCHITECTURE.md"
    doc = os.path.join(args.root, doc_rel)

    packages = find_packages(src)
    table, table_problems = read_table(doc)
    failures = [f"{doc_rel}:{n}: {text}" for n, text in table_problems]
    warnings = []

    for name, (_, number) in sorted(table.items()):
        if name not in packages:
            failures.append(f"{doc_rel}:{number}: the layer table names `{name}`, "
                            f"which is no package (no src/{name}/CMakeLists.txt defining a library)")
    for name in sorted(packages - set(table)):
        failures.append(f"src/{name}/CMakeLists.txt:1: package `{name}` is missing from "
                        f"the layer table of {doc_rel}")

    edges, namespaces = scan(src, packages)
    for a, b, rel, number in edges:
        if a in BESIDE_LAYERS or b in BESIDE_LAYERS or a not in table or b not in table:
            continue
        if table[b][0] > table[a][0]:
            failures.append(f"src/{rel}:{number}: upward include: `{a}` (layer {table[a][0]}) "
                            f"includes `{b}` (layer {table[b][0]})")

    layered = [e for e in edges if e[0] not in BESIDE_LAYERS and e[1] not in BESIDE_LAYERS
               and not is_test(e[2])]
    first = {}
    for a, b, rel, number in layered:
        first.setdefault((a, b), (rel, number))
    for group in cycles(layered):
        loop = " -> ".join(f"`{p}`" for p in cycle_path(group, first))
        for a, b in zip(cycle_path(group, first), cycle_path(group, first)[1:]):
            rel, number = first[(a, b)]
            message = f"src/{rel}:{number}: package cycle {loop}: `{a}` includes `{b}`"
            failures.append(message)

    for name, owners in sorted(namespaces.items()):
        if len(owners) < 2:
            continue
        where = "; ".join(f"src/{f}:{n} (`{p}`)" for p, (f, n) in sorted(owners.items()))
        message = f"namespace {name} is opened by {len(owners)} packages: {where}"
        (failures if args.namespaces == "fail" else warnings).append(message)

    for rel, number, what in hand_built(args.root):
        failures.append(f"{rel}:{number}: a test builds {what} by hand: take the slot's from its "
                        f"composition (core::LoadSpec, or core::LoadLayers for its layers)")

    for rel, number in profile_name_tests(args.root):
        failures.append(f"{rel}:{number}: tests a machine profile's name: ask the machine's trait "
                        f"(a profile field read by core/hardware/machinespec, or the slot's cards)")

    for line in warnings:
        print(f"layers: warning: {line}")
    for line in failures:
        print(f"layers: {line}", file=sys.stderr)
    if failures:
        print(f"layers: {len(failures)} problem(s); the layers are in {doc_rel}", file=sys.stderr)
        return 1
    print(f"layers: {len(packages)} packages, {len(edges)} includes across packages: layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
