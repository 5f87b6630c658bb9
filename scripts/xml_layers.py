#!/usr/bin/env python3
"""Checks that the XML library's includes point only downwards.

The library's folders are layers, lowest first; a source may include
headers of its own layer and of the layers below it, never of one above.
The files directly in xml/ (the component facade) sit on top of all of
them. Prints every include that points upwards and exits 1 if there is one.
"""
import os
import re
import sys

LAYERS = ["text", "model", "write", "validate", "parse"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"xml/(?:(\w+)/)?(\w+\.h)"', re.M)


def main(root):
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    top = len(LAYERS)
    faults = []
    for folder, _, files in os.walk(root):
        layer = os.path.relpath(folder, root)
        if layer != "." and layer not in rank:
            faults.append(f"{folder}: a folder that is no layer")
            continue
        own = top if layer == "." else rank[layer]
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for included_layer, header in INCLUDE.findall(text):
                target = top if not included_layer else rank.get(included_layer)
                if target is None or target > own:
                    faults.append(f"{path}: includes xml/{included_layer + '/' if included_layer else ''}{header}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "xml")))
