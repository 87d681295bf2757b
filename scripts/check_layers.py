#!/usr/bin/env python3
"""The folders are layers: every include of ours runs from a folder to one
below it (or within it), and no two modules include each other. Prints each
include that breaks this and exits 1 if there is one."""
import pathlib
import re
import sys

# Lowest first; folders on one line are side by side.
LAYERS = [["text"], ["screen"], ["terminal"], ["input"], ["scores", "screens"],
          ["game"]]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^#include "((\w+)/\w+)\.h"', re.MULTILINE)

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
includes = {}
for folder in RANK:
    for path in sorted((root / folder).glob("*.[ch]*")):
        module = f"{folder}/{path.stem}"
        includes.setdefault(module, set()).update(
            (name, target) for name, target in INCLUDE.findall(path.read_text()))

faults = []
for module, targets in sorted(includes.items()):
    folder = module.split("/")[0]
    for name, target in sorted(targets):
        if target in RANK and target != folder and RANK[target] >= RANK[folder]:
            faults.append(f"{module} includes {name}, which is not below it")
        if name != module and module in {n for n, _ in includes.get(name, ())}:
            faults.append(f"{module} and {name} include each other")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
