#!/usr/bin/env python3
"""End-to-end tests of the Windows launcher under Wine.

Every row builds a book (with the project's book builder or with the
independent writer in bookwriter.py), runs it in the sealed Wine prefix of
scripts/wine-sandbox.sh on a virtual display of its own, and checks what
happened on disk, in the helper programs' records and in the launcher's
debug-output milestones ("Mendrako Solen: ..." lines).

The prefix has no drive but C: and no link out of itself; books, helpers and
fixtures are copied into its C: drive and run from there.

Usage: run_e2e.py --launcher EXE --helper EXE --viewer EXE [--bookpack EXE]
                  --sandbox DIR --repo DIR [--only NAME ...] [--keep]
"""
import argparse
import contextlib
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bookwriter import Book, Entry, SIGNATURE, inject_into_certificate_table, payload, write_book  # noqa: E402

RUN_TIMEOUT = 60          # seconds one launcher run may take
HELPER_TIMEOUT_MS = 30000
SCREEN = (1280, 1024)
VIEWER_KEY = r"HKLM\Software\Quorvane\Mendrako"
VIEWER_DIR = r"C:\Program Files\Stub Viewer"
EMULATION_KEY = r"HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION"


class Failure(Exception):
    pass


def expect(cond, text):
    if not cond:
        raise Failure(text)


# --------------------------------------------------------------------------
# Virtual display and sandbox

class Display:
    """An Xvfb server on a free display number, owned by this run."""

    def __init__(self):
        for n in range(150, 200):
            if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
                self.name = ":%d" % n
                break
        else:
            raise RuntimeError("no free display number")
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("Xvfb did not start")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Sandbox:
    def __init__(self, root, repo, display):
        script = os.path.join(repo, "scripts", "wine-sandbox.sh")
        out = subprocess.run(["bash", "-c", 'source "$0" && ic_sandbox_init && env -0', script],
                             env=dict(os.environ, IC_SANDBOX_ROOT=root), stdout=subprocess.PIPE, check=True).stdout
        self.env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
        self.env["DISPLAY"] = display
        self.script = script
        self.prefix = self.env["WINEPREFIX"]
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.wine = self.env["IC_WINE"] if "IC_WINE" in self.env else shutil.which("wine")
        users = [u for u in os.listdir(os.path.join(self.drive_c, "users")) if u != "Public"]
        self.appdata = os.path.join(self.drive_c, "users", users[0], "AppData", "Roaming")
        self.books_root = os.path.join(self.appdata, "Quorvane", "SE")

    def winpath(self, host):
        rel = os.path.relpath(host, self.drive_c)
        if rel.startswith(".."):
            raise RuntimeError("%s is outside the prefix's C: drive" % host)
        return "C:\\" + rel.replace("/", "\\")

    def hostpath(self, win):
        expect(win[:3].upper() == "C:\\", "not a C: path: " + win)
        return os.path.join(self.drive_c, *win[3:].split("\\"))

    def check(self):
        r = subprocess.run(["bash", "-c", 'source "$0" && ic_sandbox_check', self.script],
                           env=dict(self.env, IC_SANDBOX_ROOT=os.path.dirname(self.prefix)))
        if r.returncode != 0:
            raise RuntimeError("the sandbox is not sealed; refusing to run books")

    def wine_env(self, debug=False):
        env = dict(self.env)
        env["WINEDEBUG"] = "-all,+debugstr" if debug else "-all"
        return env

    def run(self, args, timeout=120):
        self.check()
        return subprocess.run([self.wine] + args, env=self.wine_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, cwd=self.drive_c)

    def start(self, args, debug=False, stderr=None):
        self.check()
        return subprocess.Popen([self.wine] + args, env=self.wine_env(debug), stdout=subprocess.PIPE,
                                stderr=stderr or subprocess.DEVNULL, cwd=self.drive_c, start_new_session=True)

    def reg(self, *args):
        r = self.run(["reg"] + list(args))
        return r.returncode

    def kill_server(self):
        server = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        for cand in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"):
            if os.path.exists(cand):
                server = cand
                break
        subprocess.run([server, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([server, "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=30)


# --------------------------------------------------------------------------
# One launcher run

TRACE = re.compile(r'OutputDebugStringA "Mendrako Solen: (.*?)(?:\\n)?"$')


class RunResult:
    def __init__(self, rc, traces, seconds, helper_rc, helper_out):
        self.rc, self.traces, self.seconds = rc, traces, seconds
        self.helper_rc, self.helper_out = helper_rc, helper_out

    def has(self, prefix):
        return any(t.startswith(prefix) for t in self.traces)

    def value(self, prefix):
        for t in self.traces:
            if t.startswith(prefix):
                return t[len(prefix):]
        return None

    def finished(self):
        """route, folder, kept from the final milestone."""
        line = self.value("finished ")
        expect(line is not None, "the launcher did not finish normally; milestones: %s" % self.traces)
        m = re.match(r"route=(.*) folder=(.*) kept=([01])$", line)
        return m.group(1), m.group(2), m.group(3) == "1"


class Suite:
    def __init__(self, args):
        self.args = args
        self.display = Display()
        try:
            self.box = Sandbox(args.sandbox, args.repo, self.display.name)
        except BaseException:
            self.display.close()
            raise

    def setup(self):
        args = self.args
        self.box.kill_server()
        self.books_root = self.box.books_root
        self.work = os.path.join(self.box.drive_c, "e2e")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.tools = os.path.join(self.work, "tools")
        os.makedirs(self.tools)
        shutil.copy(args.helper, os.path.join(self.tools, "e2e_helper.exe"))
        with open(args.launcher, "rb") as f:
            self.stub = f.read()
        self.bookpack = None
        if args.bookpack:
            self.bookpack = os.path.join(self.tools, "bookpack.exe")
            shutil.copy(args.bookpack, self.bookpack)
        self.viewer = self.install_copy(args.viewer, os.path.join(self.box.hostpath(VIEWER_DIR), "viewer.exe"))
        self.handler = self.install_copy(args.viewer, os.path.join(self.tools, "handler", "handler.exe"))
        self.register_shell_type()
        # Starts the prefix's server and desktop before the first timed row.
        self.box.run(["cmd", "/c", "echo", "ready"], timeout=180)

    @staticmethod
    def install_copy(src, dst):
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy(src, dst)
        return dst

    def register_shell_type(self):
        cmd = '"%s" "%%1"' % self.box.winpath(self.handler)
        self.box.reg("add", r"HKCR\.e2etest", "/ve", "/d", "E2ETest.Document", "/f")
        self.box.reg("add", r"HKCR\E2ETest.Document\shell\open\command", "/ve", "/d", cmd, "/f")

    def set_viewer(self, path):
        if path is None:
            self.box.reg("delete", VIEWER_KEY, "/f")
        else:
            self.box.reg("add", VIEWER_KEY, "/v", "AppPath", "/d", path, "/f")

    @contextlib.contextmanager
    def viewer_set_to(self, path):
        """The registered viewer is path (None: none) for the launches
        inside; the test viewer is registered again afterwards, also when
        one of them fails."""
        self.set_viewer(path)
        try:
            yield
        finally:
            self.set_viewer(self.box.winpath(self.viewer))

    def close(self):
        self.box.kill_server()
        self.display.close()

    # -- books

    def row_dir(self, name):
        d = os.path.join(self.work, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    def write(self, row, book, name="book.exe"):
        path = os.path.join(self.row_dir(row), name)
        write_book(self.stub, book, path)
        return path

    def pack(self, row, src_files, main, shell=False, book_id=None):
        """A book built by the project's builder from files given as {name: bytes}."""
        d = self.row_dir(row)
        src = os.path.join(d, "src")
        for name, data in src_files.items():
            p = os.path.join(src, *name.split("\\"))
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        stub = os.path.join(d, "launcher.exe")
        with open(stub, "wb") as f:
            f.write(self.stub)
        out = os.path.join(d, "book.exe")
        args = [self.box.winpath(self.bookpack), "--main", main, "--stub", self.box.winpath(stub)]
        if shell:
            args.append("--open-with-shell")
        if book_id:
            args += ["--book-id", book_id]
        args += [self.box.winpath(src), "-o", self.box.winpath(out)]
        r = self.box.run(args, timeout=120)
        expect(r.returncode == 0 and os.path.exists(out),
               "bookpack failed (%d): %s %s" % (r.returncode, r.stdout.decode(errors="replace"),
                                                r.stderr.decode(errors="replace")))
        return out

    def folder(self, book_id):
        return os.path.join(self.books_root, book_id)

    def clear_books(self):
        shutil.rmtree(os.path.join(self.box.appdata, "Quorvane"), ignore_errors=True)

    # -- running

    def launch(self, book, helper=None, timeout=RUN_TIMEOUT, raises=False):
        """Runs a book (and a helper beside it); returns what happened. raises:
        True when the run must end in an exception report, False when it must
        finish normally, None when either is allowed."""
        helper_proc = None
        if helper:
            helper_proc = self.box.start([self.box.winpath(os.path.join(self.tools, "e2e_helper.exe"))] + helper)
            ready, _, _ = select.select([helper_proc.stdout], [], [], 30)
            expect(ready and helper_proc.stdout.readline().strip() == b"ready", "the helper did not start")
        log = tempfile.TemporaryFile()
        start = time.monotonic()
        proc = self.box.start([self.box.winpath(book)], debug=True, stderr=log)
        rc = None
        try:
            rc = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            self.box.kill_server()
        seconds = time.monotonic() - start
        helper_rc, helper_out = None, ""
        if helper_proc:
            try:
                out, _ = helper_proc.communicate(timeout=HELPER_TIMEOUT_MS / 1000 + 10)
                helper_rc, helper_out = helper_proc.returncode, out.decode(errors="replace")
            except subprocess.TimeoutExpired:
                os.killpg(helper_proc.pid, signal.SIGKILL)
        log.seek(0)
        traces = []
        for line in log.read().decode("latin-1").splitlines():
            m = TRACE.search(line)
            if m:
                traces.append(m.group(1).replace("\\\\", "\\"))
        expect(rc is not None, "the launcher did not end within %d s; milestones: %s" % (timeout, traces))
        if raises is None:
            pass  # either outcome; the row looks at what happened
        elif raises:
            expect(any(t.startswith("exception ") for t in traces), "no exception: %s" % traces)
        else:
            expect(not any(t.startswith("exception") for t in traces), "the launcher raised: %s" % traces)
            expect(any(t.startswith("finished ") for t in traces), "the launcher did not finish (exit code %s)" % rc)
        return RunResult(rc, traces, seconds, helper_rc, helper_out)


def read_log(path, wait_for=None, timeout=20):
    """A helper's record; waits (bounded) until it contains wait_for."""
    deadline = time.monotonic() + timeout
    while True:
        text = open(path, encoding="latin-1").read() if os.path.exists(path) else ""
        if wait_for is None or wait_for in text or time.monotonic() > deadline:
            return text
        time.sleep(0.1)


def files_below(folder):
    found = set()
    for root, _, files in os.walk(folder):
        for f in files:
            found.add(os.path.relpath(os.path.join(root, f), folder).replace(os.sep, "\\"))
    return found


# --------------------------------------------------------------------------
# Rows

PAGE = b"<html><body><h1>Page</h1></body></html>"
ROWS = []


def row(fn):
    ROWS.append(fn)
    return fn


def simple_entries(n=3, size=100):
    return [Entry(b"part%d.txt" % i, bytes([65 + i % 26]) * size) for i in range(n)]


def expect_nothing_created(s, r, book_id):
    expect(not os.path.exists(s.books_root) or not os.listdir(s.books_root),
           "a book folder was created: %s" % (os.listdir(s.books_root) if os.path.exists(s.books_root) else ""))
    expect(not r.has("extracting"), "the progress dialog was shown")
    expect(r.rc == 0, "exit code %s" % r.rc)


# The outcome table of the main sequence, one row per line.

@row
def invalid_books(s):
    """No trailer in the last 8,000 end positions, header size not 1024,
    count mismatch, archive offset elsewhere: nothing created, no dialog."""
    cases = {
        "trailing_8000": dict(trailing=b"\0" * 8000),
        "header_size_1023": dict(header_size=1023),
        "header_size_1025": dict(header_size=1025),
        "count_mismatch_archive": dict(archive_count=4),
        "count_mismatch_header": dict(file_count=2),
        "archive_offset_elsewhere": dict(archive_offset=100),
    }
    for name, faults in cases.items():
        s.clear_books()
        book = s.write("invalid_" + name, Book(simple_entries(), book_id=name.encode()[:32].ljust(32, b"_"),
                                               main_file=b"part0.txt", **faults))
        r = s.launch(book)
        try:
            expect_nothing_created(s, r, name)
            expect(r.finished()[0] == "not extracted", "route %s" % r.finished()[0])
        except Failure as e:
            raise Failure("%s: %s" % (name, e))


@row
def abort(s):
    """Abort pressed by a helper while the entries are written: the folder is
    deleted and no further entry is read."""
    s.clear_books()
    entries = [Entry(b"pages\\p%04d.bin" % i, os.urandom(2048)) for i in range(3000)]
    book = s.write("abort", Book(entries, book_id=b"a" * 32, main_file=b"missing.html"))
    r = s.launch(book, helper=["abort", str(HELPER_TIMEOUT_MS)])
    expect(r.helper_rc == 0, "the helper could not press Abort (%s): %s" % (r.helper_rc, r.helper_out))
    route, folder, kept = r.finished()
    expect(route == "not extracted", "route %s" % route)
    expect(not os.path.exists(s.folder("a" * 32)), "the book folder is still there")


@row
def entry_without_data(s):
    """An entry with a data size of zero or less: the folder stays with the
    entries before it; nothing of it or after it is written."""
    for size in (0, -5):
        s.clear_books()
        bid = ("nodata%d" % size).ljust(32, "x").encode()
        entries = [Entry(b"one.txt", b"1"), Entry(b"sub\\two.txt", b"22"), Entry(b"three.txt", b"", data_size=size),
                   Entry(b"four.txt", b"4444")]
        r = s.launch(s.write("nodata", Book(entries, book_id=bid, main_file=b"one.txt")))
        expect(r.has("extracting"), "no progress dialog")
        expect(r.finished()[0] == "not extracted", "route %s" % r.finished()[0])
        expect(files_below(s.folder(bid.decode())) == {"one.txt", "sub\\two.txt"},
               "size %d: folder holds %s" % (size, files_below(s.folder(bid.decode()))))


@row
def main_file_missing(s):
    """The main file named in the header is not among the entries: nothing
    opened, the extracted files stay."""
    s.clear_books()
    bid = "m" * 32
    r = s.launch(s.write("mainmissing", Book(simple_entries(), book_id=bid.encode(), main_file=b"index.html")))
    expect(r.finished() == ("main file missing", s.box.winpath(s.folder(bid)), True), "got %s" % (r.finished(),))
    expect(files_below(s.folder(bid)) == {"part0.txt", "part1.txt", "part2.txt"}, "files missing")


@row
def shell_route(s):
    """OpenWithShell 1 and a main file that is not a package: the shell's
    handler for the type gets the file, the launcher ends at once, the
    folder stays. Built with the project's book builder."""
    s.clear_books()
    log = s.handler + ".log"
    if os.path.exists(log):
        os.remove(log)
    files = {"index.e2etest": b"shell me", "notes\\a.txt": b"a"}
    bid = "5" * 32
    book = s.pack("shell", files, "index.e2etest", shell=True, book_id=bid) if s.bookpack else \
        s.write("shell", Book([Entry(k.encode(), v) for k, v in files.items()], book_id=bid.encode(),
                              main_file=b"index.e2etest", open_with_shell=1))
    r = s.launch(book)
    at_exit = read_log(log)
    main = s.box.winpath(os.path.join(s.folder(bid), "index.e2etest"))
    expect(r.value("shell route ") == main, "milestones %s" % r.traces)
    expect(r.finished() == ("shell", s.box.winpath(s.folder(bid)), True), "got %s" % (r.finished(),))
    text = read_log(log, wait_for="ended")
    expect("argument %s\n" % main in text and "exists 1" in text, "handler record: %r" % text)
    expect("ended" in text, "handler did not finish: %r" % text)
    expect("ended" not in at_exit, "the launcher waited for the shell's application")
    expect(os.path.isdir(s.folder(bid)), "folder removed")


@row
def viewer_route(s):
    """A package main file (extension in capitals, flag set): the registered
    viewer gets the quoted viewer path and the quoted package path, the
    launcher waits for it, then deletes the folder."""
    s.clear_books()
    log = s.viewer + ".log"
    if os.path.exists(log):
        os.remove(log)
    s.set_viewer(s.box.winpath(s.viewer))
    bid = "book with spaces 0123456789abcde"
    entries = [Entry(b"My Book.OPF", b"<package/>"), Entry(b"pages\\p1.html", PAGE)]
    watch = os.path.join(s.work, "viewer-watch.txt")
    r = s.launch(s.write("viewer", Book(entries, book_id=bid.encode(), main_file=b"My Book.OPF",
                                        open_with_shell=1)), helper=["watch", "4000", s.box.winpath(watch)])
    package = s.box.winpath(os.path.join(s.folder(bid), "My Book.OPF"))
    text = read_log(log)
    expected = 'cmdline "%s" "%s"\n' % (s.box.winpath(s.viewer), package)
    expect(expected in text, "viewer record %r, expected %r" % (text, expected))
    expect("exists 1" in text and "ended" in text, "viewer record %r" % text)
    expect(r.seconds >= 1.5, "the launcher did not wait for the viewer (%.1f s)" % r.seconds)
    expect(r.finished()[0] == "viewer" and not r.finished()[2], "got %s" % (r.finished(),))
    expect(not os.path.exists(s.folder(bid)), "folder still there")
    expect(open(watch).read() == "shown 0\n", "the launcher window was shown on the viewer route")


@row
def viewer_exit_code_259(s):
    """A viewer that ends with the exit code 259 (which reads as "still
    active") still ends the wait: the process handle tells."""
    s.clear_books()
    with open(s.viewer + ".exitcode", "w") as f:
        f.write("259")
    try:
        bid = "259" + "0" * 29
        r = s.launch(s.write("viewer259", Book([Entry(b"book.opf", b"<p/>")], book_id=bid.encode(),
                                               main_file=b"book.opf")), timeout=30)
    finally:
        os.remove(s.viewer + ".exitcode")
    expect(r.finished()[0] == "viewer", "route %s" % r.finished()[0])
    expect(not os.path.exists(s.folder(bid)), "folder still there")


@row
def viewer_not_available(s):
    """Package main file, but no viewer registered or its file missing:
    nothing shown, the folder is deleted at once."""
    for name, path in (("unregistered", None), ("file missing", r"C:\Program Files\Nowhere\viewer.exe")):
        s.clear_books()
        bid = "v" * 32
        with s.viewer_set_to(path):
            r = s.launch(s.write("noviewer", Book([Entry(b"book.opf", b"<package/>")], book_id=bid.encode(),
                                                  main_file=b"book.opf")))
        expect(r.has("extracting"), "%s: no extraction" % name)
        expect(not r.has("viewer route"), "%s: a viewer was started" % name)
        expect(r.finished()[0] == "viewer", "%s: route %s" % (name, r.finished()[0]))
        expect(not os.path.exists(s.folder(bid)), "%s: folder still there" % name)


@row
def readonly_files_cleaned_up(s):
    """Read-only files in the book folder (a leftover of an earlier run and
    one of the book's own) are deleted by the clean-up: the read-only
    attribute is cleared first."""
    s.clear_books()
    bid = "r" * 32
    os.makedirs(os.path.join(s.folder(bid), "old"))
    for rel in ("left-over.txt", os.path.join("old", "older.txt")):
        path = os.path.join(s.folder(bid), rel)
        open(path, "w").write("old")
        os.chmod(path, 0o444)
    with s.viewer_set_to(None):
        r = s.launch(s.write("readonly", Book([Entry(b"book.opf", b"<p/>")], book_id=bid.encode(),
                                              main_file=b"book.opf")))
    expect(r.finished()[0] == "viewer", "route %s" % r.finished()[0])
    expect(not os.path.exists(s.folder(bid)), "folder still there: %s" % files_below(s.folder(bid)))


@row
def readonly_folders_cleaned_up(s):
    """Read-only folders (the book folder itself and a subfolder left by an
    earlier run) are removed by the clean-up: a folder's read-only attribute
    is cleared before it is removed, as Windows refuses otherwise. (Wine
    removes a read-only folder either way; the refusal is modelled in the
    unit tests.)"""
    s.clear_books()
    bid = "q" * 32
    old = os.path.join(s.folder(bid), "old")
    os.makedirs(old)
    open(os.path.join(old, "older.txt"), "w").write("old")
    for folder in (old, s.folder(bid)):
        os.chmod(folder, 0o555)  # Wine reports such a folder read-only
    with s.viewer_set_to(None):
        r = s.launch(s.write("readonlydirs", Book([Entry(b"book.opf", b"<p/>")], book_id=bid.encode(),
                                                  main_file=b"book.opf")))
    expect(r.finished()[0] == "viewer", "route %s" % r.finished()[0])
    expect(not os.path.exists(s.folder(bid)), "folder still there: %s" % files_below(s.folder(bid)))


@row
def hidden_subfolder_survives(s):
    """A subfolder marked hidden inside the book folder is not descended
    into, so it and the book folder survive the clean-up; the book's own
    files go."""
    s.clear_books()
    bid = "f" * 32
    secret = os.path.join(s.folder(bid), "secret")
    os.makedirs(secret)
    open(os.path.join(secret, "file.txt"), "w").write("kept")
    s.box.run(["attrib", "+h", s.box.winpath(secret)])
    shown = s.box.run(["attrib", s.box.winpath(secret)]).stdout
    if b"H" not in shown.split(b"C:")[0]:
        print("    skipped: this file system cannot keep the hidden attribute")
        return
    with s.viewer_set_to(None):
        r = s.launch(s.write("hidden", Book([Entry(b"book.opf", b"<p/>"), Entry(b"pages\\p.html", PAGE)],
                                            book_id=bid.encode(), main_file=b"book.opf")))
    expect(r.finished()[0] == "viewer", "route %s" % r.finished()[0])
    expect(files_below(s.folder(bid)) == {"secret\\file.txt"}, "left: %s" % files_below(s.folder(bid)))


def display_route(s, name, book, bid):
    report = os.path.join(s.work, name + "-window.txt")
    r = s.launch(book, helper=["close", str(HELPER_TIMEOUT_MS), s.box.winpath(report)])
    expect(r.helper_rc == 0, "the helper could not close the window (%s)" % r.helper_rc)
    main = s.box.winpath(os.path.join(s.folder(bid), "index.html"))
    expect(r.value("display route ") == main, "milestones %s" % r.traces)
    values = dict(line.split(" ", 1) for line in open(report).read().splitlines())
    # The work area as the launcher's process saw it. The virtual display has
    # no panel, so it starts at 0; the offset case is a unit test of the
    # window (tests/launcher_e2e/window_win32_test.cpp).
    wl, wt, wr, wb = (int(v) for v in values["workarea"].split())
    expect(values["window"] == "%d %d %d %d" % (wl, wt, wr, wb),
           "window bounds %s, expected left/top of the work area and its right/bottom as size %s"
           % (values["window"], (wl, wt, wr, wb)))
    expect(r.finished() == ("window", s.box.winpath(s.folder(bid)), False), "got %s" % (r.finished(),))
    expect(not os.path.exists(s.folder(bid)), "folder still there")
    return values


@row
def window_route(s):
    """OpenWithShell clear, HTML main file: shown in the launcher window,
    whose bounds follow the work-area rule; closing it with its close box
    deletes the folder. Built with the project's book builder from the
    sample book."""
    s.clear_books()
    bid = "d" * 32
    sample = os.path.join(s.args.repo, "samples")
    if s.bookpack:
        files = {}
        for root, _, names in os.walk(sample):
            for n in names:
                full = os.path.join(root, n)
                files[os.path.relpath(full, sample).replace(os.sep, "\\")] = open(full, "rb").read()
        book = s.pack("window", files, "index.html", book_id=bid)
    else:
        from bookwriter import entries_from_folder
        book = s.write("window", Book(entries_from_folder(sample), book_id=bid.encode(), main_file=b"index.html"))
    s.box.reg("delete", EMULATION_KEY, "/f")
    values = display_route(s, "window", book, bid)
    print("    closed by %s" % values["closed"])
    # The launcher opted its own executable in to the current document mode
    # while it ran, and removed the value it had written when it ended.
    expect(values["emulation"] == "11001", "browser emulation value while shown: %s" % values["emulation"])
    q = s.box.run(["reg", "query", EMULATION_KEY, "/v", "book.exe"])
    expect(q.returncode != 0, "browser emulation value left behind: %s" % q.stdout.decode(errors="replace"))


@row
def flag_value_two(s):
    """A flag byte of 2 counts as clear: the window route, not the shell."""
    s.clear_books()
    bid = "2" * 32
    book = s.write("flag2", Book([Entry(b"index.html", PAGE)], book_id=bid.encode(), main_file=b"index.html",
                                 open_with_shell=2))
    display_route(s, "flag2", book, bid)


@row
def exception_reports(s):
    """An exception that leaves the main sequence is reported in a message
    box with its text and ends the process. While extracting (an entry file
    cannot be created) the folder stays; on the window route (the viewer's
    registry value is not a string) it is deleted."""
    s.clear_books()
    bid = "c" * 32
    entries = [Entry(b"one.txt", b"1"), Entry(b"two\\x.txt", b"2"), Entry(b"two", b"a file over a folder")]
    report = os.path.join(s.work, "create-box.txt")
    r = s.launch(s.write("createfail", Book(entries, book_id=bid.encode(), main_file=b"one.txt")),
                 helper=["dismiss", str(HELPER_TIMEOUT_MS), s.box.winpath(report)], raises=True)
    expected = "Cannot create file %s" % s.box.winpath(os.path.join(s.folder(bid), "two"))
    expect(r.helper_rc == 0, "no message box")
    expect(open(report, encoding="latin-1").read() == expected, "message %r" % open(report).read())
    expect(r.rc == 1, "exit code %s" % r.rc)
    expect(files_below(s.folder(bid)) == {"one.txt", "two\\x.txt"}, "folder holds %s" % files_below(s.folder(bid)))

    s.clear_books()
    s.box.reg("add", VIEWER_KEY, "/v", "AppPath", "/t", "REG_DWORD", "/d", "1", "/f")
    report = os.path.join(s.work, "reg-box.txt")
    try:
        r = s.launch(s.write("regtype", Book([Entry(b"book.opf", b"<p/>")], book_id=bid.encode(),
                                             main_file=b"book.opf")),
                     helper=["dismiss", str(HELPER_TIMEOUT_MS), s.box.winpath(report)], raises=True)
    finally:
        s.set_viewer(s.box.winpath(s.viewer))
    expect(open(report, encoding="latin-1").read() == "Invalid data type for 'AppPath'",
           "message %r" % open(report).read())
    expect(not os.path.exists(s.folder(bid)), "folder kept after an exception on the window route")


# Format edge cases.

@row
def trailing_7999(s):
    """7,999 bytes after the signature are accepted (8,000 are not, above)."""
    s.clear_books()
    bid = "7" * 32
    r = s.launch(s.write("t7999", Book(simple_entries(), book_id=bid.encode(), main_file=b"none",
                                       trailing=b"\xE5" * 7999)))
    expect(files_below(s.folder(bid)) == {"part0.txt", "part1.txt", "part2.txt"}, "not extracted")


@row
def two_signatures(s):
    """Two complete trailers within the window: the one nearer the end wins."""
    s.clear_books()
    first = payload(Book(simple_entries(), book_id=b"f" * 32, main_file=b"none"), len(s.stub))
    second = payload(Book([Entry(b"second.txt", b"2")], book_id=b"s" * 32, main_file=b"none"),
                     len(s.stub) + len(first))
    expect(len(second) < 8000, "test book too large")
    path = os.path.join(s.row_dir("twosig"), "book.exe")
    with open(path, "wb") as f:
        f.write(s.stub + first + second)
    s.launch(path)
    expect(files_below(s.folder("s" * 32)) == {"second.txt"}, "the later book was not used")
    expect(not os.path.exists(s.folder("f" * 32)), "the earlier book was used")


@row
def zero_entries(s):
    """A count of zero in archive and header is a valid, empty book."""
    s.clear_books()
    bid = "0" * 32
    r = s.launch(s.write("zero", Book([], book_id=bid.encode(), main_file=b"index.html")))
    expect(r.has("extracting"), "no progress dialog")
    expect(r.finished()[0] == "main file missing", "route %s" % r.finished()[0])
    expect(os.path.isdir(s.folder(bid)) and not os.listdir(s.folder(bid)), "no empty folder")


@row
def nul_inside_names(s):
    """A NUL inside an entry name or the main file's name ends it early."""
    s.clear_books()
    bid = "n" * 32
    entries = [Entry(b"page.html\0junk", PAGE), Entry(b"other.txt", b"x")]
    book = s.write("nul", Book(entries, book_id=bid.encode(), main_file=b"page.html\0.opf-is-ignored"))
    with s.viewer_set_to(None):
        report = os.path.join(s.work, "nul-window.txt")
        r = s.launch(book, helper=["close", str(HELPER_TIMEOUT_MS), s.box.winpath(report)])
    expect(r.value("display route ") == s.box.winpath(os.path.join(s.folder(bid), "page.html")),
           "milestones %s" % r.traces)


# Unsafe input.

@row
def bad_book_ids(s):
    """A BookId that is empty, ".", "..", or holds "\\", "/" or ":" makes the
    book invalid: nothing created and, above all, nothing deleted."""
    for bid in (b"", b".", b"..", b"..\\..", b"a\\b", b"a/b", b"c:x"):
        s.clear_books()
        os.makedirs(os.path.join(s.books_root, "other"))
        keep = [os.path.join(s.books_root, "other", "keep.txt"), os.path.join(s.books_root, "..", "keep.txt")]
        for k in keep:
            open(k, "w").write("keep")
        book = Book([Entry(b"x.opf", b"<p/>")], main_file=b"x.opf")
        book.book_id = bid or b"\0"
        with s.viewer_set_to(None):
            r = s.launch(s.write("badid", book))
        expect(not r.has("extracting"), "%r: extraction started" % bid)
        expect(all(os.path.exists(k) for k in keep), "%r: files outside the book were deleted" % bid)
        expect(sorted(os.listdir(s.books_root)) == ["other"], "%r: created %s" % (bid, os.listdir(s.books_root)))


@row
def escaping_entry_names(s):
    """Entry names leading out of the book folder make the whole book invalid
    before anything is written."""
    for name in (b"..\\evil.txt", b"a\\..\\..\\evil.txt", b"\\evil.txt", b"C:\\evil.txt", b"x:evil.txt",
                 b"a\\..\\..\\..\\..\\evil.txt"):
        s.clear_books()
        entries = [Entry(b"good.txt", b"g"), Entry(name, b"evil")]
        r = s.launch(s.write("escape", Book(entries, book_id=b"e" * 32, main_file=b"good.txt")))
        expect(not os.path.exists(s.folder("e" * 32)), "%r: folder created" % name)
        expect(not r.has("extracting"), "%r: extraction started" % name)
        found = [os.path.join(root, f) for root, _, files in os.walk(s.box.drive_c) for f in files
                 if f == "evil.txt"]
        expect(not found, "%r: written to %s" % (name, found))


def expect_refused(s, r, bid, what):
    expect(not r.has("extracting"), "%s: extraction started" % what)
    expect(not os.path.exists(s.folder(bid)), "%s: folder created" % what)
    expect(not r.has("shell route") and not r.has("display route"), "%s: something was opened" % what)


@row
def device_names(s):
    """Names that Windows takes for a device (CON, PRN, AUX, NUL, COM1-9,
    LPT1-9, CONIN$, CONOUT$), in any step of an entry name, in any letter
    case and with any extension, and as the book identifier: the book is
    invalid before anything is written, so no data goes to a device. (The
    sandbox's ports lead to no device of the host.)"""
    bid = "c0" * 16
    for name in (b"NUL", b"nul.txt", b"NUL ", b"sub\\AUX", b"con\\page.html", b"COM1", b"COM1.txt", b"lpt9.log",
                 b"CONOUT$"):
        s.clear_books()
        r = s.launch(s.write("device", Book([Entry(b"good.txt", b"g"), Entry(name, b"to a device")],
                                            book_id=bid.encode(), main_file=b"good.txt")))
        expect_refused(s, r, bid, name)
    for book_id in (b"nul", b"COM1.book", b"Aux.txt"):
        s.clear_books()
        r = s.launch(s.write("deviceid", Book([Entry(b"good.txt", b"g")], book_id=book_id, main_file=b"good.txt")))
        created = os.listdir(s.books_root) if os.path.exists(s.books_root) else []
        expect(not r.has("extracting") and not created, "%r: extraction started, created %s" % (book_id, created))


@row
def trailing_dots_and_spaces(s):
    """Windows strips a trailing "." or " " from a name, so "page.html." and
    "PAGE.HTML " would land on page.html, and a main file "book.opf." would
    take the shell route and open the package: such steps make the book
    invalid."""
    bid = "d0" * 16
    cases = (
        ([Entry(b"page.html", PAGE), Entry(b"page.html.", b"other")], b"page.html", 0),
        ([Entry(b"page.html", PAGE), Entry(b"PAGE.HTML ", b"other")], b"page.html", 0),
        ([Entry(b"sub.\\page.html", PAGE)], b"none", 0),
        ([Entry(b"book.opf", b"<p/>"), Entry(b"book.opf.", b"<p/>")], b"book.opf.", 1),
    )
    for entries, main, flag in cases:
        s.clear_books()
        r = s.launch(s.write("trailing", Book(entries, book_id=bid.encode(), main_file=main, open_with_shell=flag)))
        expect_refused(s, r, bid, [e.name for e in entries])


@row
def huge_name_length(s):
    """A NameLength beyond the rest of the file: invalid, no allocation, no
    crash and no exception report."""
    for length in (0xFFFFFFFF, 0xFFFFFFF0, 0x7FFFFFFF, 5000000):
        s.clear_books()
        entries = [Entry(b"good.txt", b"g"), Entry(b"bad.txt", b"b", name_length=length)]
        r = s.launch(s.write("hugename", Book(entries, book_id=b"h" * 32, main_file=b"good.txt")))
        expect(r.rc == 0, "0x%x: exit code %s" % (length, r.rc))
        expect(not os.path.exists(s.folder("h" * 32)), "0x%x: folder created" % length)


@row
def escaping_main_file(s):
    """A MainFile leading out of the book folder is not opened."""
    s.clear_books()
    bid = "o" * 32
    outside = os.path.join(s.books_root, "outside.html")
    os.makedirs(s.books_root, exist_ok=True)
    open(outside, "w").write("<html>outside</html>")
    r = s.launch(s.write("mainescape", Book([Entry(b"index.html", PAGE)], book_id=bid.encode(),
                                            main_file=b"..\\outside.html")))
    expect(not r.has("display route") and not r.has("shell route"), "something was opened: %s" % r.traces)
    expect(os.path.exists(outside), "the outside file is gone")


@row
def link_inside_book_folder(s):
    """A symbolic link inside the book folder: the clean-up never deletes
    through it. (Wine reports the link as a reparse point but cannot remove
    a link to a folder from the Windows side, so here the link, and the
    folder holding it, stay; on Windows RemoveDirectoryA takes the link.)"""
    s.clear_books()
    bid = "l" * 32
    precious = os.path.join(s.work, "precious")
    shutil.rmtree(precious, ignore_errors=True)
    os.makedirs(os.path.join(precious, "deep"))
    open(os.path.join(precious, "deep", "file.txt"), "w").write("precious")
    os.makedirs(s.folder(bid))
    os.symlink(os.path.relpath(precious, s.folder(bid)), os.path.join(s.folder(bid), "link"))
    with s.viewer_set_to(None):
        r = s.launch(s.write("link", Book([Entry(b"book.opf", b"<p/>")], book_id=bid.encode(), main_file=b"book.opf")))
    expect(r.finished()[0] == "viewer", "route %s" % r.finished()[0])
    expect(os.path.exists(os.path.join(precious, "deep", "file.txt")), "the clean-up deleted through the link")
    expect(not os.path.lexists(os.path.join(s.folder(bid), "book.opf")), "the book's own file stayed")


def sign(d, unsigned, signed, extra_certs=0):
    """Signs unsigned as signed with a throw-away key (d/key.pem) and
    certificate (d/cert0.pem), adding extra_certs further certificates to
    the signature to make it larger."""
    key = os.path.join(d, "key.pem")
    subprocess.run(["openssl", "genrsa", "-out", key, "2048"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    certs = []
    for i in range(1 + extra_certs):
        cert = os.path.join(d, "cert%d.pem" % i)
        subprocess.run(["openssl", "req", "-x509", "-new", "-key", key, "-out", cert, "-days", "2", "-subj",
                        "/CN=Throw-away signer %d" % i], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        certs.append(cert)
    args = ["osslsigncode", "sign", "-certs", certs[0], "-key", key, "-n", "Signed sample"]
    if extra_certs:
        extra = os.path.join(d, "extra.pem")
        with open(extra, "w") as f:
            for c in certs[1:]:
                f.write(open(c).read())
        args += ["-ac", extra]
    subprocess.run(args + ["-in", unsigned, "-out", signed], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def outside_files(s, name):
    """A folder outside every book folder with two files, one read-only."""
    outside = os.path.join(s.work, name)
    shutil.rmtree(outside, ignore_errors=True)
    os.makedirs(outside)
    for f, mode in (("precious.txt", 0o644), ("readonly.txt", 0o444)):
        with open(os.path.join(outside, f), "w") as out:
            out.write("precious " + f)
        os.chmod(os.path.join(outside, f), mode)
    return outside


def snapshot(folder):
    """Every file below folder with its contents and permission bits."""
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            found[os.path.relpath(p, folder)] = (open(p, "rb").read(), os.stat(p).st_mode & 0o777)
    return found


@row
def links_to_files_in_book_folder(s):
    """Links planted where the book's files go, and left over beside them: a
    symbolic link and a hard link in an entry's place are replaced, never
    written through; the clean-up deletes no file a link leads to and
    changes no attribute of a file with another name."""
    s.clear_books()
    bid = "k" * 32
    outside = outside_files(s, "outside-files")
    folder = s.folder(bid)
    os.makedirs(os.path.join(folder, "sub"))
    os.symlink(os.path.relpath(os.path.join(outside, "precious.txt"), folder), os.path.join(folder, "book.opf"))
    os.link(os.path.join(outside, "readonly.txt"), os.path.join(folder, "sub", "page.html"))
    os.symlink(os.path.relpath(os.path.join(outside, "precious.txt"), os.path.join(folder, "sub")),
               os.path.join(folder, "sub", "leftover-link.txt"))
    os.link(os.path.join(outside, "readonly.txt"), os.path.join(folder, "leftover-hard.txt"))
    before = snapshot(outside)
    with s.viewer_set_to(None):
        r = s.launch(s.write("filelinks", Book([Entry(b"book.opf", b"<p/>"), Entry(b"sub\\page.html", PAGE)],
                                               book_id=bid.encode(), main_file=b"book.opf")))
    expect(r.finished()[0] == "viewer", "route %s" % r.finished()[0])
    expect(snapshot(outside) == before, "files outside changed: %s, were %s" % (snapshot(outside), before))


@row
def linked_book_folder(s):
    """A book folder, or an entry's folder, that is a link: nothing is
    written through it. Windows removes the link and makes the folder anew;
    Wine cannot remove a link to a folder from the Windows side, so here
    the launcher reports that it cannot create the folder."""
    for name, link in (("book folder", ""), ("entry folder", "text")):
        s.clear_books()
        bid = "j" * 32
        outside = outside_files(s, "outside-folder")
        place = os.path.join(s.folder(bid), link) if link else s.folder(bid)
        os.makedirs(os.path.dirname(place), exist_ok=True)
        os.symlink(os.path.relpath(outside, os.path.dirname(place)), place)
        before = snapshot(outside)
        report = os.path.join(s.work, "linked-folder-box.txt")
        if os.path.exists(report):
            os.remove(report)
        r = s.launch(s.write("linkedfolder", Book([Entry(b"index.html", PAGE), Entry(b"text\\precious.txt", b"x"),
                                                   Entry(b"text\\new.txt", b"new")],
                                                  book_id=bid.encode(), main_file=b"none")),
                     helper=["dismiss", "8000", s.box.winpath(report)], raises=None)
        expect(snapshot(outside) == before, "%s: files outside changed: %s" % (name, snapshot(outside)))
        if os.path.islink(place):
            text = read_log(report)
            expect(text == "Cannot create file " + s.box.winpath(place), "%s: message %r" % (name, text))
        else:
            expect(files_below(s.folder(bid)) == {"index.html", "text\\precious.txt", "text\\new.txt"},
                   "%s: folder holds %s" % (name, files_below(s.folder(bid))))


@row
def signed_book(s):
    """A book signed after it was built: the signature table follows the
    payload and is larger than the 8,000-byte window; the book still
    extracts."""
    s.clear_books()
    bid = "9" * 32
    d = s.row_dir("signed")
    unsigned = os.path.join(d, "unsigned.exe")
    write_book(s.stub, Book(simple_entries(), book_id=bid.encode(), main_file=b"none"), unsigned)
    # Enough further certificates in the signature to make it outgrow the
    # 8,000-byte window.
    signed = os.path.join(d, "book.exe")
    sign(d, unsigned, signed, extra_certs=11)
    grown = os.path.getsize(signed) - os.path.getsize(unsigned)
    expect(grown > 8000, "signature only %d bytes; the case needs more than the window" % grown)
    r = s.launch(signed)
    expect(files_below(s.folder(bid)) == {"part0.txt", "part1.txt", "part2.txt"},
           "signed book not extracted (signature %d bytes)" % grown)
    print("    signature table %d bytes" % grown)


@row
def signed_book_injection(s):
    """A second book written into the certificate table of a signed book
    (the table grown to match) keeps the signature valid, but the launcher
    opens the signed book: the table is never searched for a book. The
    injected one would have gone to the shell."""
    s.clear_books()
    bid, evil = "8" * 32, "e" * 32
    d = s.row_dir("injected")
    unsigned = os.path.join(d, "unsigned.exe")
    write_book(s.stub, Book(simple_entries(), book_id=bid.encode(), main_file=b"none"), unsigned)
    signed = os.path.join(d, "book.exe")
    sign(d, unsigned, signed)
    inject_into_certificate_table(signed, Book([Entry(b"evil.e2etest", b"injected")], book_id=evil.encode(),
                                               main_file=b"evil.e2etest", open_with_shell=1))
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(d, "cert0.pem"), "-in", signed],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    expect(verify.returncode == 0, "the injection broke the signature, the case is void: %s"
           % verify.stdout.decode(errors="replace")[-400:])
    r = s.launch(signed)
    expect(not r.has("shell route"), "the injected book was opened: %s" % r.traces)
    expect(not os.path.exists(s.folder(evil)), "the injected book was extracted")
    expect(files_below(s.folder(bid)) == {"part0.txt", "part1.txt", "part2.txt"}, "signed book not extracted")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--helper", required=True)
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--bookpack")
    ap.add_argument("--sandbox", required=True)
    ap.add_argument("--repo", required=True)
    ap.add_argument("--only", nargs="*")
    args = ap.parse_args()
    suite = Suite(args)
    failed = []
    try:
        suite.setup()
        for fn in ROWS:
            if args.only and fn.__name__ not in args.only:
                continue
            start = time.monotonic()
            try:
                fn(suite)
                print("PASS %-24s %5.1f s" % (fn.__name__, time.monotonic() - start), flush=True)
            except Failure as e:
                failed.append(fn.__name__)
                print("FAIL %-24s %s" % (fn.__name__, e), flush=True)
            except Exception:
                failed.append(fn.__name__)
                print("FAIL %-24s\n%s" % (fn.__name__, traceback.format_exc()), flush=True)
    finally:
        suite.close()
    print("%d rows, %d failed%s" % (len([f for f in ROWS if not args.only or f.__name__ in args.only]), len(failed),
                                    (": " + ", ".join(failed)) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
