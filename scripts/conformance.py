#!/usr/bin/env python3
"""Runs `icxml validate` over the W3C XML Conformance Test Suite in two
readings: the library's default, lenient one, and the strict one (`--strict`).

Usage: conformance.py XMLCONF_DIR TOOL [--roundtrip | --pin | --score]

Without an option (the test): every document of the suite in both readings,
IC_CONFORMANCE_JOBS at a time, each with a limit of IC_CONFORMANCE_TIMEOUT
seconds. Fails when a document crashes the tool, hangs it or makes a
sanitizer report, and when the outcome of a test in either reading differs
from the one pinned in tests/conformance/outcomes.txt (IC_CONFORMANCE_OUTCOMES
names another file); every such test is listed, pinned outcome -> new one.

--roundtrip  also writes every document `icxml check` accepts back with
             `icxml format --dtd inline` and checks that the output reads
             again; documents whose output does not are listed and fail.
--pin        the same run as the test, then writes the outcomes of today into
             the pinned file instead of comparing (after an intended change).
--score      scores both readings, and xmllint when it is installed, against
             what the suite expects on its 8-bit XML 1.0 tests, and lists the
             tests either reading gets wrong.

--pin and --score take the list of tests (id, type, file, subset) from the
shared catalog script, ../shared/conformance/catalog.py beside the repository
(IC_CONFORMANCE_CATALOG names another); the test itself needs only the pinned
file.

Outcomes: accepted (exit 0), invalid (exit 1: validation findings), rejected
(exit 2: not well-formed, or a file it could not read). The suite expects
valid, invalid or not-wf; for an "error" test any outcome is right.

The tool reads strictly by default; the lenient reading is asked for with
--lenient when its help text lists that option (older builds read leniently
by default and have none).
"""
import importlib.util
import os
import re
import signal
import subprocess
import sys
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

# The catalog script lives in a folder shared with other checkouts: leave no
# compiled copy there.
sys.dont_write_bytecode = True

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTCOMES = os.environ.get("IC_CONFORMANCE_OUTCOMES") or os.path.join(REPO, "tests", "conformance", "outcomes.txt")
CATALOG = os.environ.get("IC_CONFORMANCE_CATALOG") or os.path.join(
    os.path.dirname(REPO), "shared", "conformance", "catalog.py")
TIMEOUT = float(os.environ.get("IC_CONFORMANCE_TIMEOUT", "30"))
JOBS = int(os.environ.get("IC_CONFORMANCE_JOBS", "2"))

EXIT_OUTCOME = {0: "accepted", 1: "invalid", 2: "rejected"}
# What each test type of the suite asks for; an "error" test allows any.
EXPECTED_OUTCOME = {"valid": "accepted", "invalid": "invalid", "not-wf": "rejected"}
READINGS = ("lenient", "strict")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")

# Sanitizer reports get exit statuses of their own, so that none of them can
# pass for one of the tool's (0, 1, 2); their text on standard error is
# checked as well.
os.environ["ASAN_OPTIONS"] = "detect_leaks=1:exitcode=86:abort_on_error=0:allocator_may_return_null=0"
os.environ["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:exitcode=87"


class Run:
    """One run of a command on one document: its outcome (accepted, invalid,
    rejected, or a failure: timeout, sanitizer, status N, signal N) and the
    first lines it wrote on standard error."""

    def __init__(self, outcome, err):
        self.outcome = outcome
        self.err = err

    @property
    def failed(self):
        return self.outcome not in EXIT_OUTCOME.values()


# The suite's documents name no installed DTD: no catalog, so that what the
# machine has installed cannot change an outcome.
RUN_ENV = dict(os.environ, XML_CATALOG_FILES="")


def run(cmd, doc, exit_outcome=EXIT_OUTCOME):
    """Runs cmd (the document's path last) in the document's folder."""
    proc = subprocess.Popen(cmd + [doc], cwd=os.path.dirname(doc), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True,
                            env=RUN_ENV)
    try:
        _, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        _, err = proc.communicate()
        return Run("timeout", err.decode("latin-1")[:2000])
    text = err.decode("latin-1")
    status = proc.returncode
    if SANITIZER.search(text):
        outcome = "sanitizer"
    elif status in exit_outcome:
        outcome = exit_outcome[status]
    elif status < 0:
        outcome = f"signal {-status}"
    else:
        outcome = f"status {status}"
    return Run(outcome, "\n".join(text.splitlines()[:12]))


def reading_options(tool):
    """Options of the tool that select each reading."""
    helptext = subprocess.run([tool, "--help"], capture_output=True, text=True, errors="replace").stdout
    return {"lenient": ["--lenient"] if "--lenient" in helptext else [], "strict": ["--strict"]}


def run_both(tool, docs):
    """{(doc, reading): Run} for every document in both readings."""
    options = reading_options(tool)
    jobs = [(doc, reading) for doc in docs for reading in READINGS]
    with ThreadPoolExecutor(JOBS) as pool:
        runs = pool.map(lambda job: run([tool, "validate"] + options[job[1]], job[0]), jobs)
        return dict(zip(jobs, runs))


def round_trip(tool, doc, scratch):
    """None when the document is not accepted or its written form reads
    again, else what the tool said about the written form."""
    if run([tool, "check"], doc).outcome != "accepted":
        return None
    out = os.path.join(scratch, f"{os.getpid()}-{abs(hash(doc))}.xml")
    try:
        written = run([tool, "format", "--dtd", "inline", "-o", out], doc)
        if written.outcome != "accepted":
            return f"not written: {written.outcome}\n{written.err}"
        again = run([tool, "check"], out)
        return None if again.outcome == "accepted" else f"reads as {again.outcome}\n{again.err}"
    finally:
        for leftover in (out, out[:-4] + ".dtd"):
            if os.path.exists(leftover):
                os.remove(leftover)


def load_catalog(xmlconf):
    """The suite's tests from the shared catalog script, in catalogue order."""
    if not os.path.isfile(CATALOG):
        sys.exit(f"conformance: FAILED: no catalog script at {CATALOG} (set IC_CONFORMANCE_CATALOG)")
    spec = importlib.util.spec_from_file_location("catalog", CATALOG)
    catalog = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(catalog)
    _, tests = catalog.build(xmlconf)
    return tests


def read_pinned():
    """[(id, expected, {reading: outcome}, file relative to the suite)]."""
    if not os.path.isfile(OUTCOMES):
        sys.exit(f"conformance: FAILED: no pinned outcomes at {OUTCOMES} (scripts/conformance.sh --pin writes them)")
    tests = []
    with open(OUTCOMES, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            ident, expected, lenient, strict, _scored, rel = line.rstrip("\n").split("\t")
            if ident == "id":
                continue
            tests.append((ident, expected, {"lenient": lenient, "strict": strict}, rel))
    return tests


def write_pinned(tests, xmlconf, runs):
    with open(OUTCOMES + ".new", "w", encoding="utf-8") as f:
        f.write("# Outcome of `icxml validate` on every test of the W3C XML Conformance Test\n"
                "# Suite, in the lenient reading (the library's default) and the strict one.\n"
                "# Columns: test id; what the suite expects (valid, invalid, not-wf, or error:\n"
                "# any outcome); the outcome in each reading (accepted: exit 0, invalid: exit 1\n"
                "# for validation findings, rejected: exit 2, not well-formed); whether the\n"
                "# test counts in `scripts/conformance.sh --score` (8-bit XML 1.0); the file.\n"
                "# `scripts/conformance.sh` fails when an outcome differs from this file;\n"
                "# `scripts/conformance.sh --pin` rewrites it.\n")
        f.write("id\texpected\tlenient\tstrict\tscored\tfile\n")
        for t in tests:
            outcome = [runs[(t["path"], r)].outcome for r in READINGS]
            rel = os.path.relpath(t["path"], xmlconf)
            f.write(f"{t['id']}\t{t['type']}\t{outcome[0]}\t{outcome[1]}\t"
                    f"{'yes' if t['dialect'] else 'no'}\t{rel}\n")
    os.replace(OUTCOMES + ".new", OUTCOMES)


def suite_run(xmlconf, tool, mode):
    """The robustness run, then the comparison with the pinned outcomes (or
    the new pin). True when it passes."""
    if mode == "--pin":
        tests = load_catalog(xmlconf)
        wanted = {t["path"] for t in tests}
    else:
        pinned = read_pinned()
        wanted = {os.path.join(xmlconf, rel) for *_, rel in pinned}
    docs = set(wanted)
    for folder, _, files in os.walk(xmlconf):
        docs.update(os.path.join(folder, name) for name in files if name.endswith(".xml"))
    docs = sorted(docs)
    missing = sorted(d for d in wanted if not os.path.isfile(d))
    if missing:
        print("Pinned tests whose file the suite does not hold:")
        print("".join(f"  {os.path.relpath(d, xmlconf)}\n" for d in missing), end="")
        docs = [d for d in docs if os.path.isfile(d)]

    start = time.monotonic()
    runs = run_both(tool, docs)
    unreadable = {}
    if mode == "--roundtrip":
        scratch = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"icxml-roundtrip-{os.getpid()}")
        os.makedirs(scratch, exist_ok=True)
        try:
            with ThreadPoolExecutor(JOBS) as pool:
                for doc, why in zip(docs, pool.map(lambda d: round_trip(tool, d, scratch), docs)):
                    if why:
                        unreadable[doc] = why
        finally:
            os.rmdir(scratch)
    elapsed = time.monotonic() - start

    failures = [(key, r) for key, r in runs.items() if r.failed]
    if failures:
        print("Documents that crashed, hung or made a sanitizer report:")
        for (doc, reading), r in failures:
            print(f"== {os.path.relpath(doc, xmlconf)} ({reading}: {r.outcome})")
            print(r.err)
    if unreadable:
        print("Documents whose written form does not read again:")
        for doc, why in unreadable.items():
            print(f"== {os.path.relpath(doc, xmlconf)} ({why.rstrip()})")

    changed = []
    if mode == "--pin":
        if not failures and not missing:
            write_pinned(tests, xmlconf, runs)
            print(f"conformance: pinned the outcomes of {len(tests)} tests in {os.path.relpath(OUTCOMES, REPO)}")
        else:
            print("conformance: outcomes not pinned: the run failed")
    else:
        for ident, expected, outcomes, rel in pinned:
            doc = os.path.join(xmlconf, rel)
            for reading in READINGS:
                now = runs[(doc, reading)].outcome if (doc, reading) in runs else "missing"
                if now != outcomes[reading]:
                    changed.append((ident, expected, reading, outcomes[reading], now))
        if changed:
            print("Tests whose outcome changed, pinned -> now (after an intended change,"
                  " scripts/conformance.sh --pin takes the new outcomes):")
            for ident, expected, reading, old, now in changed:
                print(f"  {ident}\t{reading}: {old} -> {now}\t(suite: {expected})")

    counts = {r: Counter(runs[(d, r)].outcome for d in docs) for r in READINGS}
    per_reading = "; ".join(
        f"{r} {counts[r]['accepted']} accepted, {counts[r]['invalid']} invalid, {counts[r]['rejected']} rejected"
        for r in READINGS)
    summary = (f"conformance: {len(docs)} documents, both readings, in {elapsed:.0f}s: {per_reading}; "
               f"{len(failures)} crashed/hung/sanitizer")
    if mode == "--roundtrip":
        summary += f", {len(unreadable)} unreadable when written back"
    if mode != "--pin":
        summary += f", {len(changed)} outcomes differ from the pinned ones"
    print(summary)
    return bool(docs) and not failures and not unreadable and not changed and not missing


def cell(met, total):
    return f"{met}/{total} ({100.0 * met / total:.1f}%)" if total else "0/0"


def score(xmlconf, tool):
    """The score table of both readings (and xmllint's row) on the 8-bit
    XML 1.0 tests, then the tests either reading gets wrong."""
    tests = [t for t in load_catalog(xmlconf) if t["dialect"]]
    runs = run_both(tool, [t["path"] for t in tests])
    rows = [(f"icxml {r}", {t["id"]: runs[(t["path"], r)] for t in tests}) for r in READINGS]
    xmllint = subprocess.run(["sh", "-c", "command -v xmllint"], capture_output=True, text=True).stdout.strip()
    if xmllint:
        # xmllint exits 3 or 4 for validity errors, 1 or 2 when the document
        # or its DTD is not well-formed.
        xmllint_outcome = {0: "accepted", 1: "rejected", 2: "rejected", 3: "invalid", 4: "invalid"}
        with ThreadPoolExecutor(JOBS) as pool:
            peer = pool.map(lambda t: run([xmllint, "--nonet", "--noout", "--valid"], t["path"], xmllint_outcome),
                            tests)
            rows.append(("xmllint", dict(zip((t["id"] for t in tests), peer))))

    columns = (("valid", "valid accepted"), ("invalid", "invalid flagged"), ("not-wf", "not well-formed rejected"))
    print(f"{len(tests)} tests of the suite (8-bit XML 1.0); `error` tests, where any outcome is right, "
          "are not counted.\n")
    print("| | " + " | ".join(title for _, title in columns) + " |")
    print("|---" * (len(columns) + 1) + "|")
    for name, outcome in rows:
        cells = []
        for kind, _ in columns:
            of_kind = [t for t in tests if t["type"] == kind]
            met = sum(1 for t in of_kind if outcome[t["id"]].outcome == EXPECTED_OUTCOME[kind])
            cells.append(cell(met, len(of_kind)))
        print(f"| {name} | " + " | ".join(cells) + " |")

    wrong = [t for t in tests if t["type"] in EXPECTED_OUTCOME and any(
        runs[(t["path"], r)].outcome != EXPECTED_OUTCOME[t["type"]] for r in READINGS)]
    print(f"\nTests icxml gets wrong in either reading ({len(wrong)}): id, expected, lenient, strict, "
          "file, first message of the strict reading")
    for t in wrong:
        strict = runs[(t["path"], "strict")]
        first = strict.err.split("\n")[0].replace(xmlconf + os.sep, "")
        print(f"{t['id']}\t{t['type']}\t{runs[(t['path'], 'lenient')].outcome}\t{strict.outcome}\t"
              f"{os.path.relpath(t['path'], xmlconf)}\t{first}")
    return True


def main():
    if len(sys.argv) < 3 or sys.argv[3:4] not in ([], ["--roundtrip"], ["--pin"], ["--score"]):
        sys.exit(__doc__)
    xmlconf, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    mode = sys.argv[3] if len(sys.argv) > 3 else ""
    ok = score(xmlconf, tool) if mode == "--score" else suite_run(xmlconf, tool, mode)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
