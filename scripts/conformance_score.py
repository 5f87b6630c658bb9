#!/usr/bin/env python3
"""Scores `icxml validate` against the outcomes the W3C XML Conformance Test
Suite expects: a valid document exits 0, an invalid one 1 (findings), a
document that is not well-formed 2; for an "error" test any outcome is right.
XML 1.1 tests are left out.

Usage: conformance_score.py SUITE_XMLCONF_DIR TOOL [--list]
Prints, per test type, how many tests met the expected outcome; --list also
prints every test that did not, with the first line the tool wrote.

A report, not a pass or fail: several departures are intended (an 8-bit
reader, content after the document element not read, the external subset
read before the internal one, general and parameter entities sharing one
name space, some validity constraints not checked).
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

EXPECTED = {"valid": {0}, "invalid": {1}, "not-wf": {2}, "error": {0, 1, 2}}


def catalog_cases(root):
    """(type, id, path) of every XML 1.0 test the suite's catalog names."""
    text = open(os.path.join(root, "xmlconf.xml"), encoding="utf-8").read()
    entities = dict(re.findall(r'<!ENTITY\s+(\S+)\s+SYSTEM\s+"([^"]+)"', text))
    cases = []
    for file in entities.values():
        path = os.path.join(root, file)
        if "xml-1.1" in path or not os.path.exists(path):
            continue
        part = open(path, encoding="utf-8", errors="replace").read()
        # The catalog parts are fragments with references the reader here
        # does not resolve: drop declarations and references, wrap in one root.
        part = re.sub(r"<\?xml[^>]*\?>", "", part)
        part = re.sub(r"<!DOCTYPE[^\[>]*(\[.*?\])?\s*>", "", part, flags=re.S)
        part = re.sub(r"&[\w.-]+;", "", part)
        tree = ET.fromstring("<CASES>" + part + "</CASES>")
        for cases_node in [tree] + list(tree.iter("TESTCASES")):
            base = cases_node.attrib.get("{http://www.w3.org/XML/1998/namespace}base", "")
            for test in cases_node.findall("TEST"):
                a = test.attrib
                if a.get("VERSION", "1.0").startswith("1.1") or a.get("RECOMMENDATION", "").startswith("XML1.1"):
                    continue
                doc = os.path.normpath(os.path.join(os.path.dirname(path), base, a["URI"]))
                cases.append((a["TYPE"], a["ID"], doc))
    return cases


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root, tool, listing = sys.argv[1], sys.argv[2], "--list" in sys.argv[3:]

    def run(case):
        try:
            r = subprocess.run([tool, "validate", case[2]], capture_output=True, timeout=20,
                               stdin=subprocess.DEVNULL)
            first = r.stderr.decode("latin-1").strip().split("\n")[0]
            return case, r.returncode, first
        except subprocess.TimeoutExpired:
            return case, "timeout", ""

    with ThreadPoolExecutor(2) as pool:
        results = list(pool.map(run, catalog_cases(root)))
    met, total = Counter(), Counter()
    for (kind, ident, doc), status, first in results:
        total[kind] += 1
        if status in EXPECTED.get(kind, set()):
            met[kind] += 1
        elif listing:
            print(f"{kind}\t{ident}\texit {status}\t{os.path.relpath(doc, root)}\t{first}")
    for kind in ("valid", "invalid", "not-wf", "error"):
        print(f"{kind}: {met[kind]} of {total[kind]} as expected")


if __name__ == "__main__":
    main()
