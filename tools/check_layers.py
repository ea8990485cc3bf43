#!/usr/bin/env python3
"""Checks that every include between source folders points down the layers.

The folders follow the data path, lowest first; folders on one tier may
include each other as long as the folders form no circle. Tools, tests and
benchmarks sit above everything and are not checked. Exits 1 and names each
offending include when a rule is broken.
"""
import os
import re
import sys

TIERS = [
    ["platform"],
    ["foundation"],
    ["sensorfiles", "navigation", "e57"],
    ["export", "engine", "filters"],
    ["output"],
    ["processing"],
    ["supervisor"],
    ["remote"],
    ["app"],
]
RANK = {folder: tier for tier, folders in enumerate(TIERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')


def includes(root):
    """Yields (file, line number, from folder, to folder) for each include."""
    for folder in RANK:
        base = os.path.join(root, folder)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield os.path.relpath(path, root), number, folder, m.group(1)


def find_cycle(edges):
    """Returns a list of folders forming a circle, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def check(root):
    """Returns the list of broken rules in the tree at root."""
    errors = []
    edges = {}
    for path, number, src, dst in includes(root):
        if dst == src or dst not in RANK:
            continue
        if RANK[dst] > RANK[src]:
            errors.append(f"{path}:{number}: {src}/ includes {dst}/, a higher layer")
        edges.setdefault(src, set()).add(dst)
    cycle = find_cycle(edges)
    if cycle:
        errors.append("folders include each other in a circle: " + " -> ".join(cycle))
    return errors


def self_test():
    """Proves on small trees that an upward include and a circle are caught."""
    import tempfile

    cases = [
        ({"engine/A.h": '#include "platform/B.h"'}, 0),
        ({"foundation/A.h": '#include "processing/B.h"'}, 1),
        ({"engine/A.h": '#include "filters/B.h"', "filters/B.h": '#include "engine/A.h"'}, 1),
    ]
    for files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text + "\n")
            got = len(check(root))
            if got != expected:
                print(f"self-test: {files} gave {got} errors, expected {expected}")
                return 1
    print("self-test: upward includes and circles are caught")
    return 0


USAGE = "usage: check_layers.py [ROOT | --self-test]\n"


def main():
    args = sys.argv[1:]
    if "--help" in args or "-h" in args:
        sys.stdout.write(USAGE)
        return 0
    if args == ["--self-test"]:
        return self_test()
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.stderr.write(f"check_layers.py: unknown option {args[0] if args[0].startswith('-') else args[1]}\n")
        sys.stderr.write(USAGE)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    errors = check(root)
    for e in errors:
        print(e)
    if errors:
        return 1
    print("layers: every include points down, no circle of folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
