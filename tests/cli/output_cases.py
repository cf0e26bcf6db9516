#!/usr/bin/env python3
"""Output files are never lost, as a table: for greedy_htree's --htree,
whgraph_from_data's --out (--whgraph, its older spelling), htree_export's
--out, and the standard output of all four programs. An output is never one
of the inputs, by any name, nor the file standard input is redirected from.

Every case runs one program in a fresh directory and names its expected exit
status and, for a failure, the fragment of its one line on standard error.
Around each run the directory is photographed (names, kinds, modes, contents,
link targets): afterwards every entry must be as it was, except the ones the
case says the run writes, and nothing may be new but the files the case says
the run creates, so an old file left untouched and no temporary file left
behind are checked for every case.

Cases about files the user may not write cannot fail as root; as root they
run as the user nobody in a directory given to nobody, from copies of the
programs in a temporary directory every user may enter (the build directory
may lie where only root may), and where that is not possible they are
counted as skipped, not passed, with the reason.

    python3 output_cases.py GREEDY_HTREE WHGRAPH_FROM_DATA HTREE_CHECK HTREE_EXPORT
"""
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

GREEDY, WFD, CHECK, EXPORT = map(os.path.abspath, sys.argv[1:5])
PROGRAMS = {"greedy_htree": GREEDY, "whgraph_from_data": WFD, "htree_check": CHECK,
            "htree_export": EXPORT}

# The example of three vertices and k = 1: the edge 0-1 (3.0) is taken, then
# 1-2 (2.5); 0-2 would close a cycle. The htree lists them in record order.
THREE = "3 7 1\n0 0\n1 0 1.5\n1 1 2\n1 2 0.5\n2 0 1 3\n2 0 2 1\n2 1 2 2.5\n"
HTREE = "3 2 1\n2 0 1\n2 1 2\n"
REPORT = ("whgraph weight: 10.500000\n"
          "picked [0;1]; add 3 weight\n"
          "picked [1;2]; add 2.5 weight\n"
          "# removed hyperedges = 2 (2-7)\n"
          "ave # leaves reduced per Graham reduction = 3/2 = 1.500000\n"
          "# htree weight = 9.5000000000000000\n"
          "offset = 5.5000000000000000\n")
# The same vertices with 0-2 heaviest: 0-2 (3.0), then 1-2 (2.5).
THREE_B = "3 7 1\n0 0\n1 0 1.5\n1 1 2\n1 2 0.5\n2 0 1 1\n2 0 2 3\n2 1 2 2.5\n"
HTREE_B = "3 2 1\n2 0 2\n2 1 2\n"
# Two binary columns that are always equal, half 0 and half 1: H(X) = H(Y)
# = H(X,Y) = ln 2, so the weights are 0, -ln 2, -ln 2 and, for the pair,
# -ln 2 + ln 2 + ln 2 = ln 2.
DATA = "0,0\n1,1\n0,0\n1,1\n"
OLD = "the old file\n"
LONG = "n" * 250  # the longest name most file systems allow is 255 bytes

passed = failed = skipped = 0


def report(name, problems):
    global passed, failed
    if problems:
        failed += 1
        print("FAIL %s: %s" % (name, "; ".join(problems)))
    else:
        passed += 1


def write(path, text, mode=None):
    with open(path, "w") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path) as f:
        return f.read()


def photo(d):
    """Every entry under d: kind, mode, and content or link target."""
    shot = {}
    for root, dirs, files in os.walk(d):
        for n in dirs + files:
            p = os.path.join(root, n)
            st = os.lstat(p)
            rel = os.path.relpath(p, d)
            if stat.S_ISLNK(st.st_mode):
                shot[rel] = ("link", os.readlink(p))
            elif stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    shot[rel] = ("file", stat.S_IMODE(st.st_mode), f.read())
            else:
                shot[rel] = ("other", st.st_mode)
    return shot


def whgraph_ok(text):
    """The whgraph of DATA with k = 1, by the hand derivation above."""
    body = [l for l in text.splitlines() if not l.startswith("#")]
    if body[:1] != ["2 4 1"] or len(body) != 5:
        return False
    want = {"0": 0.0, "1 0": -0.6931471805599453, "1 1": -0.6931471805599453,
            "2 0 1": 0.6931471805599453}
    got = {" ".join(r.split()[:-1]): float(r.split()[-1]) for r in body[1:]}
    return got.keys() == want.keys() and all(abs(got[key] - w) < 1e-12 for key, w in want.items())


# ---- running as a user who is subject to file modes ----

ROOT = os.geteuid() == 0

NOBODY = 65534


def drop_privileges():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def give_to_nobody(d):
    for root, dirs, files in os.walk(d):
        os.lchown(root, NOBODY, NOBODY)
        for n in dirs + files:
            os.lchown(os.path.join(root, n), NOBODY, NOBODY)


class Nobody:
    """Whether the cases of unwritable files can run as nobody, and the
    programs they run: copies in a temporary directory that every user may
    enter, since the build directory may lie where only root may (a clone in
    a mktemp -d directory, root's home). False, with the reason in why, when
    nobody cannot run those copies in a case directory given to nobody."""

    def __init__(self):
        self.programs, self.why, self.dir = None, "", None
        if not ROOT:
            return
        try:
            self.dir = tempfile.mkdtemp(prefix="output_cases_bin_")
            os.chmod(self.dir, 0o755)
            self.programs = {}
            for name, path in PROGRAMS.items():
                copy = os.path.join(self.dir, name)
                shutil.copy(path, copy)
                os.chmod(copy, 0o755)
                self.programs[name] = copy
        except OSError as e:
            self.programs, self.why = None, "the programs cannot be copied for nobody: %s" % e
            return
        with tempfile.TemporaryDirectory() as d:
            give_to_nobody(d)
            try:
                p = subprocess.run([self.programs["htree_check"], "--version"], cwd=d,
                                   capture_output=True, preexec_fn=drop_privileges, timeout=60)
                if p.returncode != 0:
                    self.why = "nobody cannot run the programs: %s" % p.stderr.decode().strip()
            except (OSError, subprocess.SubprocessError) as e:
                self.why = "nobody cannot run the programs in %s: %s" % (d, e)
        if self.why:
            self.programs = None

    def __bool__(self):
        return self.programs is not None

    def remove(self):
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)


AS_NOBODY = Nobody()


# ---- setups: each gets the case directory, may return a context ----

def base(d):
    write(os.path.join(d, "g"), THREE)
    write(os.path.join(d, "s"), HTREE)
    write(os.path.join(d, "d.csv"), DATA)


def old_file(name, mode=None):
    def setup(d):
        write(os.path.join(d, name), OLD, mode)
    return setup


def text_file(name, text):
    def setup(d):
        write(os.path.join(d, name), text)
    return setup


def symlink(target, name):
    def setup(d):
        os.symlink(target, os.path.join(d, name))
    return setup


def hard_link(target, name):
    def setup(d):
        os.link(os.path.join(d, target), os.path.join(d, name))
    return setup


def subdir(name, mode=None):
    def setup(d):
        os.mkdir(os.path.join(d, name))
        if mode is not None:
            os.chmod(os.path.join(d, name), mode)
    return setup


def device(name, minor):
    """A character device in the case directory: 3 is a null device, 7 a
    full one. As root the node is made here, so that a program that wrongly
    replaced its target could not replace the system's /dev/null; others
    cannot replace /dev anyway and are given a link to the system's node."""
    def setup(d):
        p = os.path.join(d, name)
        if ROOT:
            os.mknod(p, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
        else:
            os.symlink({3: "/dev/null", 7: "/dev/full"}[minor], p)
    return setup


def can_make_devices():
    if not ROOT:
        return True
    with tempfile.TemporaryDirectory() as d:
        try:
            device("null", 3)(d)
            with open(os.path.join(d, "null"), "w") as f:
                f.write("x")
            return stat.S_ISCHR(os.stat(os.path.join(d, "null")).st_mode)
        except OSError:
            return False


def fifo_with_reader(name):
    """A FIFO and a thread that reads it to its end."""
    def setup(d):
        p = os.path.join(d, name)
        os.mkfifo(p)
        got = {}

        def reader():
            with open(p, "rb") as f:
                got["data"] = f.read()
        t = threading.Thread(target=reader, daemon=True)
        t.start()
        got["thread"] = t
        return got
    return setup


def steps(*setups):
    def setup(d):
        ctx = None
        for s in setups:
            ctx = s(d) or ctx
        return ctx
    return setup


# ---- checks of what the run wrote: each gives a problem or None ----

def content(name, want):
    def check(d, ctx, out):
        got = read(os.path.join(d, name))
        return None if got == want else "%s holds %r, not %r" % (name, got, want)
    return check


def mode_is(name, want):
    def check(d, ctx, out):
        got = stat.S_IMODE(os.stat(os.path.join(d, name)).st_mode)
        return None if got == want else "%s has mode %o, not %o" % (name, got, want)
    return check


def is_link(name, target):
    def check(d, ctx, out):
        p = os.path.join(d, name)
        ok = os.path.islink(p) and os.readlink(p) == target
        return None if ok else "%s is no longer a link to %s" % (name, target)
    return check


def whgraph_in(name):
    def check(d, ctx, out):
        return None if whgraph_ok(read(os.path.join(d, name))) else "%s is not the whgraph" % name
    return check


def stdout_is(want):
    def check(d, ctx, out):
        return None if out == want.encode() else "standard output %r" % out[:200]
    return check


def stdout_whgraph(d, ctx, out):
    return None if whgraph_ok(out.decode()) else "standard output is not the whgraph"


def fifo_got(want):
    def check(d, ctx, out):
        ctx["thread"].join(10)
        got = ctx.get("data")
        return None if got == want.encode() else "the FIFO's reader got %r" % got
    return check


def nothing_printed(d, ctx, out):
    return None if out == b"" else "printed %r" % out[:200]


def all_of(*checks):
    def check(d, ctx, out):
        for c in checks:
            p = c(d, ctx, out)
            if p:
                return p
        return None
    return check


# ---- the table ----
# name, program, arguments, status, fragment of the stderr line, options:
#   setup      callable(d) run after the common files g, s and d.csv exist
#   writes     entries the run may change (every other entry must stay)
#   creates    entries the run may add (nothing else may appear)
#   check      callable(d, ctx, stdout) -> problem or None
#   stdout     "full": standard output is /dev/full
#   nobody     the case needs a user subject to file modes
#   devices    the case makes a device node (see device())
#   fsize      RLIMIT_FSIZE for the run; xfsz: "ignore" (default) or "default"
#   umask      the umask of the run
#   stdin      a file of the case directory that standard input is redirected
#              from (otherwise it is /dev/null)
SAME = "is the same file as"
F = "Assertion `f' failed"
G_ARGS = ["--whgraph", "g", "--htree", "o"]
W_ARGS = ["--data", "d.csv", "--k", "1", "--out", "o"]
E_ARGS = ["--htree", "s", "--format", "td", "--out", "o"]
# The td export of HTREE, by the format's rules: bag i is hyperedge i with
# its vertices numbered from 1, and the one tree edge joins bags 1 and 2.
TD = "s td 2 2 3\nb 1 1 2\nb 2 2 3\n1 2\n"

CASES = [
    # An output that is an input, by any name: refused before anything is
    # written or printed.
    ("htree is the whgraph", "greedy_htree", ["--whgraph", "g", "--htree", "g"], 2,
     "--htree 'g' is the same file as --whgraph 'g'", {"check": nothing_printed}),
    ("htree is the whgraph as ./g", "greedy_htree", ["--whgraph", "g", "--htree", "./g"], 2,
     "--htree './g' is the same file as --whgraph 'g'", {}),
    ("htree is the whgraph by abbreviations", "greedy_htree", ["--wh", "g", "--ht", "g"], 2,
     "--htree 'g' is the same file as --whgraph 'g'", {}),
    ("htree is a symlink to the whgraph", "greedy_htree", ["--whgraph", "g", "--htree", "l"], 2,
     "--htree 'l' is the same file as --whgraph 'g'", {"setup": symlink("g", "l")}),
    ("htree is a hard link to the whgraph", "greedy_htree", ["--whgraph", "g", "--htree", "h"],
     2, "--htree 'h' is the same file as --whgraph 'g'", {"setup": hard_link("g", "h")}),
    ("htree is the hseed", "greedy_htree", ["--whgraph", "g", "--hseed", "s", "--htree", "s"], 2,
     "--htree 's' is the same file as --hseed 's'", {"check": nothing_printed}),
    ("htree is a symlink to the hseed", "greedy_htree",
     ["--whgraph", "g", "--hs", "s", "--htree", "l"], 2,
     "--htree 'l' is the same file as --hseed 's'", {"setup": symlink("s", "l")}),
    ("whgraph is the data", "whgraph_from_data", ["--data", "d.csv", "--k", "1", "--out",
                                                  "d.csv"], 2,
     "whgraph_from_data: --out 'd.csv' is the same file as --data 'd.csv'\n", {}),
    ("whgraph is the data, by the older --whgraph", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--whgraph", "d.csv"], 2,
     "--out 'd.csv' is the same file as --data 'd.csv'", {}),
    ("whgraph is the data by abbreviation and ./", "whgraph_from_data",
     ["--da", "d.csv", "--k", "1", "--wh", "./d.csv"], 2,
     "--out './d.csv' is the same file as --data 'd.csv'", {}),
    ("whgraph is a symlink to the data", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "l"], 2, SAME, {"setup": symlink("d.csv", "l")}),
    ("whgraph is a hard link to the data", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "h"], 2, SAME,
     {"setup": hard_link("d.csv", "h")}),
    ("export is the htree", "htree_export", ["--htree", "s", "--format", "td", "--out", "s"], 2,
     "htree_export: --out 's' is the same file as --htree 's'\n", {"check": nothing_printed}),
    ("export is the whgraph of the names", "htree_export",
     ["--htree", "s", "--format", "dot", "--whgraph", "g", "--out", "l"], 2,
     "htree_export: --out 'l' is the same file as --whgraph 'g'\n", {"setup": symlink("g", "l")}),

    # The same when the input is standard input redirected from the file the
    # output names: "-" is that file. The input stays as it was.
    ("htree is the whgraph on standard input", "greedy_htree", ["--whgraph", "-", "--htree", "g"],
     2, "Assertion `!same_file(out_name, in_name)' failed: --htree 'g' is the same file as "
        "--whgraph '-' (standard input)\n", {"stdin": "g", "check": nothing_printed}),
    ("htree is a link to the whgraph on standard input", "greedy_htree",
     ["--whgraph", "-", "--htree", "l"], 2,
     "--htree 'l' is the same file as --whgraph '-' (standard input)",
     {"stdin": "g", "setup": symlink("g", "l")}),
    ("htree is the hseed on standard input", "greedy_htree",
     ["--whgraph", "g", "--hseed", "-", "--htree", "s"], 2,
     "--htree 's' is the same file as --hseed '-' (standard input)",
     {"stdin": "s", "check": nothing_printed}),
    ("whgraph is the data on standard input", "whgraph_from_data",
     ["--data", "-", "--k", "1", "--out", "d.csv"], 2,
     "whgraph_from_data: --out 'd.csv' is the same file as --data '-' (standard input)\n",
     {"stdin": "d.csv"}),
    ("whgraph is the data on standard input, by the older --whgraph", "whgraph_from_data",
     ["--data", "-", "--k", "1", "--whgraph", "d.csv"], 2,
     "--out 'd.csv' is the same file as --data '-' (standard input)", {"stdin": "d.csv"}),
    ("export is the htree on standard input", "htree_export",
     ["--htree", "-", "--format", "gr", "--out", "s"], 2,
     "htree_export: --out 's' is the same file as --htree '-' (standard input)\n",
     {"stdin": "s", "check": nothing_printed}),
    # Standard input from another file, or standard output as the target:
    # nothing is the same file.
    ("htree from a whgraph on standard input", "greedy_htree", ["--whgraph", "-", "--htree", "o"],
     0, None, {"stdin": "g", "creates": ["o"], "check": content("o", HTREE)}),
    ("whgraph on standard output from data on standard input", "whgraph_from_data",
     ["--data", "-", "--k", "1", "--out", "-"], 0, None,
     {"stdin": "d.csv", "check": stdout_whgraph}),

    # Targets that cannot be written: the failed check of openf, before the
    # reading starts, so nothing is printed.
    ("htree in a missing directory", "greedy_htree", ["--whgraph", "g", "--htree", "no/o"], 2,
     "cannot write 'no/o': No such file or directory", {"check": nothing_printed}),
    ("htree is a directory", "greedy_htree", ["--whgraph", "g", "--htree", "sub"], 2, F,
     {"setup": subdir("sub"), "check": nothing_printed}),
    ("htree through a file as directory", "greedy_htree", ["--whgraph", "g", "--htree", "g/o"],
     2, F, {"check": nothing_printed}),
    ("htree in an unwritable directory", "greedy_htree", ["--whgraph", "g", "--htree", "ro/o"],
     2, "Permission denied", {"setup": subdir("ro", 0o555), "nobody": True,
                              "check": nothing_printed}),
    ("htree is a read-only file", "greedy_htree", G_ARGS, 2, "cannot write 'o': Permission denied",
     {"setup": old_file("o", 0o444), "nobody": True, "check": nothing_printed}),
    ("htree is a read-only file through a symlink", "greedy_htree",
     ["--whgraph", "g", "--htree", "l"], 2, "Permission denied",
     {"setup": steps(old_file("o", 0o444), symlink("o", "l")), "nobody": True}),
    ("whgraph in a missing directory", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "no/o"], 2,
     "whgraph_from_data: no/o: cannot write: No such file or directory\n", {}),
    ("whgraph is a directory", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "sub"], 2,
     "whgraph_from_data: sub: cannot write: Is a directory\n", {"setup": subdir("sub")}),
    ("whgraph is a read-only file", "whgraph_from_data", W_ARGS, 2,
     "whgraph_from_data: o: cannot write: Permission denied\n",
     {"setup": old_file("o", 0o444), "nobody": True}),
    ("export in a missing directory", "htree_export", ["--htree", "s", "--format", "td", "--out",
                                                       "no/o"], 2,
     "htree_export: no/o: cannot write: No such file or directory\n", {"check": nothing_printed}),
    ("export is a read-only file", "htree_export", E_ARGS, 2,
     "htree_export: o: cannot write: Permission denied\n",
     {"setup": old_file("o", 0o444), "nobody": True, "check": nothing_printed}),

    # Targets that are written: a regular file is replaced whole and keeps
    # its mode; a link is followed; a FIFO or a device is written in place.
    ("htree replaces an old file", "greedy_htree", G_ARGS, 0, None,
     {"setup": old_file("o"), "writes": ["o"], "check": content("o", HTREE)}),
    ("htree of mode 0600 keeps its mode", "greedy_htree", G_ARGS, 0, None,
     {"setup": old_file("o", 0o600), "writes": ["o"],
      "check": all_of(content("o", HTREE), mode_is("o", 0o600))}),
    ("htree of mode 0751 keeps its mode", "greedy_htree", G_ARGS, 0, None,
     {"setup": old_file("o", 0o751), "writes": ["o"], "umask": 0o077,
      "check": all_of(content("o", HTREE), mode_is("o", 0o751))}),
    ("a new htree gets 0666 less the umask", "greedy_htree", G_ARGS, 0, None,
     {"creates": ["o"], "umask": 0o027, "check": all_of(content("o", HTREE), mode_is("o", 0o640))}),
    ("htree through a symlink replaces the file it names", "greedy_htree",
     ["--whgraph", "g", "--htree", "l"], 0, None,
     {"setup": steps(old_file("o", 0o640), symlink("o", "l")), "writes": ["o"],
      "check": all_of(is_link("l", "o"), content("o", HTREE), mode_is("o", 0o640))}),
    ("htree through a symlink into another directory", "greedy_htree",
     ["--whgraph", "g", "--htree", "l"], 0, None,
     {"setup": steps(subdir("sub"), old_file("sub/o"), symlink("sub/o", "l")),
      "writes": ["sub/o"], "check": all_of(is_link("l", "sub/o"), content("sub/o", HTREE))}),
    ("htree through a chain of symlinks", "greedy_htree", ["--whgraph", "g", "--htree", "l2"],
     0, None, {"setup": steps(old_file("o"), symlink("o", "l1"), symlink("l1", "l2")),
               "writes": ["o"], "check": all_of(is_link("l2", "l1"), content("o", HTREE))}),
    ("htree through a dangling symlink creates the file it names", "greedy_htree",
     ["--whgraph", "g", "--htree", "l"], 0, None,
     {"setup": symlink("o", "l"), "creates": ["o"],
      "check": all_of(is_link("l", "o"), content("o", HTREE))}),
    ("htree that is a hard link: the name given gets the new file", "greedy_htree", G_ARGS, 0,
     None, {"setup": steps(old_file("o"), hard_link("o", "o2")), "writes": ["o"],
            "check": all_of(content("o", HTREE), content("o2", OLD))}),
    ("htree into a FIFO", "greedy_htree", ["--whgraph", "g", "--htree", "f"], 0, None,
     {"setup": fifo_with_reader("f"), "check": fifo_got(HTREE)}),
    ("htree into a null device", "greedy_htree", ["--whgraph", "g", "--htree", "null"], 0, None,
     {"setup": device("null", 3), "devices": True, "check": stdout_is(REPORT)}),
    ("htree on standard output after the report", "greedy_htree",
     ["--whgraph", "g", "--htree", "-"], 0, None, {"check": stdout_is(REPORT + HTREE)}),
    ("htree with a name of 250 characters", "greedy_htree", ["--whgraph", "g", "--htree", LONG],
     0, None, {"setup": old_file(LONG), "writes": [LONG], "check": content(LONG, HTREE)}),
    ("new htree with a name of 250 characters", "greedy_htree",
     ["--whgraph", "g", "--htree", LONG], 0, None,
     {"creates": [LONG], "check": content(LONG, HTREE)}),
    ("whgraph replaces an old file, keeping mode 0600", "whgraph_from_data", W_ARGS, 0, None,
     {"setup": old_file("o", 0o600), "writes": ["o"],
      "check": all_of(whgraph_in("o"), mode_is("o", 0o600))}),
    ("whgraph through a symlink", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "l"], 0, None,
     {"setup": steps(old_file("o"), symlink("o", "l")), "writes": ["o"],
      "check": all_of(is_link("l", "o"), whgraph_in("o"))}),
    ("whgraph into a FIFO", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--nocomments", "--out", "f"], 0, None,
     {"setup": fifo_with_reader("f"),
      "check": fifo_got("2 4 1\n0 0\n1 0 -0.69314718055994529\n1 1 -0.69314718055994529\n"
                        "2 0 1 0.69314718055994529\n")}),
    ("whgraph into a null device", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "null"], 0, None,
     {"setup": device("null", 3), "devices": True}),
    ("whgraph on standard output", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "-"], 0, None, {"check": stdout_whgraph}),
    ("whgraph with a name of 250 characters", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", LONG], 0, None,
     {"creates": [LONG], "check": whgraph_in(LONG)}),
    ("export replaces an old file, keeping mode 0600", "htree_export", E_ARGS, 0, None,
     {"setup": old_file("o", 0o600), "writes": ["o"],
      "check": all_of(content("o", TD), mode_is("o", 0o600), nothing_printed)}),
    ("a new export gets 0666 less the umask", "htree_export", E_ARGS, 0, None,
     {"creates": ["o"], "umask": 0o022, "check": all_of(content("o", TD), mode_is("o", 0o644))}),
    ("export through a symlink", "htree_export", ["--htree", "s", "--format", "td", "--out", "l"],
     0, None, {"setup": steps(old_file("o"), symlink("o", "l")), "writes": ["o"],
               "check": all_of(is_link("l", "o"), content("o", TD))}),
    ("export to standard output by --out -", "htree_export", ["--htree", "s", "--format", "td",
                                                             "--out", "-"], 0, None,
     {"check": stdout_is(TD)}),
    ("export into a FIFO", "htree_export", ["--htree", "s", "--format", "td", "--out", "f"], 0,
     None, {"setup": fifo_with_reader("f"), "check": fifo_got(TD)}),

    # Standard output that cannot be written: a failed check, and the htree
    # file is not created or changed.
    ("report to /dev/full creates no htree", "greedy_htree", G_ARGS, 2,
     "cannot write the report to standard output: No space left on device", {"stdout": "full"}),
    ("report to /dev/full leaves the old htree", "greedy_htree", G_ARGS, 2,
     "cannot write the report to standard output", {"stdout": "full", "setup": old_file("o")}),
    ("htree on standard output that is /dev/full", "greedy_htree",
     ["--whgraph", "g", "--htree", "-"], 2, "No space left on device", {"stdout": "full"}),
    ("htree into a full device", "greedy_htree", ["--whgraph", "g", "--htree", "full"], 2,
     "cannot write 'full': No space left on device", {"setup": device("full", 7), "devices": True}),
    ("whgraph into a full device", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "full"], 2,
     "whgraph_from_data: full: cannot write: No space left on device\n",
     {"setup": device("full", 7), "devices": True}),
    ("export into a full device", "htree_export", ["--htree", "s", "--format", "td", "--out",
                                                   "full"], 2,
     "htree_export: full: cannot write: No space left on device\n",
     {"setup": device("full", 7), "devices": True}),
    ("htree_check to /dev/full", "htree_check", ["--whgraph", "g", "--htree", "s"], 2,
     "cannot write to standard output: No space left on device", {"stdout": "full"}),
    ("htree_export dot to /dev/full", "htree_export", ["--htree", "s", "--format", "dot"], 2,
     "cannot write to standard output: No space left on device", {"stdout": "full"}),
    ("htree_export td to /dev/full", "htree_export", ["--htree", "s", "--format", "td"], 2,
     "cannot write to standard output", {"stdout": "full"}),
    ("whgraph on standard output that is /dev/full", "whgraph_from_data",
     ["--data", "d.csv", "--k", "1", "--out", "-"], 2,
     "whgraph_from_data: cannot write to standard output: No space left on device\n",
     {"stdout": "full"}),
    ("export to a file leaves standard output alone", "htree_export", E_ARGS, 0, None,
     {"stdout": "full", "creates": ["o"], "check": content("o", TD)}),

    # A file-size limit (ulimit -f) stops the write part-way: the old file
    # stays whole and the fragment is removed.
    ("htree beyond the file-size limit", "greedy_htree", G_ARGS, 2,
     "cannot write 'o': File too large", {"setup": old_file("o"), "fsize": 10}),
    ("htree beyond the file-size limit, SIGXFSZ left at its default", "greedy_htree", G_ARGS, 2,
     "cannot write 'o': File too large", {"setup": old_file("o"), "fsize": 10, "xfsz": "default"}),
    ("whgraph beyond the file-size limit", "whgraph_from_data", W_ARGS, 2,
     "whgraph_from_data: o: cannot write: File too large\n",
     {"setup": old_file("o"), "fsize": 100}),
    ("export beyond the file-size limit", "htree_export", E_ARGS, 2,
     "htree_export: o: cannot write: File too large\n", {"setup": old_file("o"), "fsize": 10}),

    # A failed check anywhere in the run leaves no temporary file.
    ("a broken whgraph leaves the htree", "greedy_htree", ["--whgraph", "bad", "--htree", "o"], 2,
     "nh == complete_nh()",
     {"setup": steps(old_file("o"), text_file("bad", "3 6 1\n0 0\n1 0 1\n1 1 1\n1 2 1\n2 0 1 1\n2 0 2 1\n")),
                             "check": nothing_printed}),
    ("a broken seed leaves the htree", "greedy_htree",
     ["--whgraph", "g", "--hseed", "bad", "--htree", "o"], 2, "nv == hseed_nv && k == hseed_k",
     {"setup": steps(old_file("o"), text_file("bad", "4 0 1\n"))}),
    ("a broken table leaves the whgraph", "whgraph_from_data",
     ["--data", "bad", "--k", "1", "--out", "o"], 2,
     "whgraph_from_data: bad: line 3: 1 values, but line 1 has 2\n",
     {"setup": steps(old_file("o"), text_file("bad", "1,2\n3,4\n5\n"))}),
    ("a cycle leaves the export", "htree_export", ["--htree", "bad", "--format", "td", "--out", "o"],
     3, "): closes a cycle: its vertices",
     {"setup": steps(old_file("o"), text_file("bad", "4 3 1\n2 0 1\n2 1 2\n2 0 2\n")),
      "check": nothing_printed}),
]

def run_case(name, program, args, status, fragment, opts):
    global skipped
    nobody = opts.get("nobody", False)
    if nobody and ROOT and not AS_NOBODY:
        skipped += 1
        print("SKIP %s: root, and nobody cannot be used (see the first line)" % name)
        return
    if opts.get("devices") and not DEVICES:
        skipped += 1
        print("SKIP %s: root, and cannot make a device node" % name)
        return
    with tempfile.TemporaryDirectory() as d:
        base(d)
        ctx = opts["setup"](d) if "setup" in opts else None
        if nobody and AS_NOBODY:
            give_to_nobody(d)
        before = photo(d)
        fsize, xfsz, umask = opts.get("fsize"), opts.get("xfsz", "ignore"), opts.get("umask")

        def preexec():
            if umask is not None:
                os.umask(umask)
            if fsize is not None:
                signal.signal(signal.SIGXFSZ,
                              signal.SIG_IGN if xfsz == "ignore" else signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
            if nobody and AS_NOBODY:
                drop_privileges()
        out_target = open("/dev/full", "wb") if opts.get("stdout") == "full" else subprocess.PIPE
        in_source = open(os.path.join(d, opts["stdin"]), "rb") if "stdin" in opts else \
            subprocess.DEVNULL
        binary = (AS_NOBODY.programs if nobody and AS_NOBODY else PROGRAMS)[program]
        try:
            p = subprocess.run([binary] + args, cwd=d, stdin=in_source,
                               stdout=out_target, stderr=subprocess.PIPE, preexec_fn=preexec,
                               timeout=60)
        finally:
            if out_target is not subprocess.PIPE:
                out_target.close()
            if in_source is not subprocess.DEVNULL:
                in_source.close()
        out = p.stdout or b""
        err = p.stderr.decode(errors="replace")
        problems = []
        if p.returncode != status:
            problems.append("status %d, expected %d" % (p.returncode, status))
        if status != 0:
            if err.count("\n") != 1:
                problems.append("stderr is not one line")
            if fragment.endswith("\n"):
                # The line's end, or the whole line if the fragment begins
                # with the program's name.
                whole = fragment.startswith(program + ": ")
                if not (err == fragment if whole else err.endswith(fragment)):
                    problems.append("stderr is not %r" % fragment)
            elif fragment not in err:
                problems.append("no %r in stderr" % fragment)
            # The companions' lines name the program and then what is wrong,
            # never a source file or a function of the code.
            if program != "greedy_htree" and (not err.startswith(program + ": ")
                                              or re.search(r"\.(cc|h):\d|Assertion", err)):
                problems.append("stderr is not the program's own line")
        elif err:
            problems.append("stderr not empty")
        after = photo(d)
        writes = set(opts.get("writes", []))
        for entry, was in before.items():
            if entry not in writes and after.get(entry) != was:
                problems.append("%s was changed or removed" % entry)
        for entry in set(after) - set(before):
            if entry not in opts.get("creates", []):
                problems.append("%s was left behind" % entry)
        for entry in opts.get("creates", []):
            if entry not in after:
                problems.append("%s was not created" % entry)
        if "check" in opts and not problems:
            problem = opts["check"](d, ctx, out)
            if problem:
                problems.append(problem)
        if problems:
            problems.append("stderr: %s" % err.strip()[:300])
        report(name, problems)


# ---- signals: a run ended by a signal while its temporary file exists ----

def temps(d, before):
    return [n for n in os.listdir(d) if n not in before]


def wait_for_temp(d, before, p, min_size=0):
    """Polls until a new entry of at least min_size bytes appears in d;
    False if the program ends first, or after 20 s (a guard, not a time
    limit)."""
    end = time.monotonic() + 20
    while p.poll() is None and time.monotonic() < end:
        for n in temps(d, before):
            try:
                if os.path.getsize(os.path.join(d, n)) >= min_size:
                    return True
            except OSError:
                pass
        time.sleep(0.001)
    return False


def signal_cases():
    global skipped
    # greedy_htree holds its temporary file from the start: with a whgraph
    # on standard input that never ends, it waits in the reading.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = "greedy_htree ended by %s while its htree is open" % sig.name
        with tempfile.TemporaryDirectory() as d:
            write(os.path.join(d, "o"), OLD)
            before = photo(d)
            p = subprocess.Popen([GREEDY, "--whgraph", "-", "--htree", "o"], cwd=d,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            p.stdin.write(b"3 7 1\n0 0\n")
            p.stdin.flush()
            problems = []
            if not wait_for_temp(d, before, p):
                problems.append("no temporary file while the run waits")
            p.send_signal(sig)
            p.communicate(timeout=20)
            if p.returncode != -sig:
                problems.append("status %d, expected %d" % (p.returncode, -sig))
            if photo(d) != before:
                problems.append("the directory changed: %s" % sorted(photo(d)))
            report(name, problems)
    # Standard output a pipe whose reader has gone: the first line printed
    # ends the run by SIGPIPE, as for any program, and the htree stays.
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "g"), THREE)
        write(os.path.join(d, "o"), OLD)
        before = photo(d)
        r, w = os.pipe()
        os.close(r)
        p = subprocess.run([GREEDY, "--whgraph", "g", "--htree", "o"], cwd=d, stdout=w,
                           stderr=subprocess.PIPE, timeout=20)
        os.close(w)
        problems = []
        if p.returncode != -signal.SIGPIPE:
            problems.append("status %d, expected %d" % (p.returncode, -signal.SIGPIPE))
        if photo(d) != before:
            problems.append("the directory changed: %s" % sorted(photo(d)))
        report("greedy_htree ended by SIGPIPE", problems)
    # whgraph_from_data while it writes a file of megabytes: the signal is
    # sent as soon as the temporary file holds data. If the run is over by
    # then, a larger one is tried; a run that always wins the race is
    # counted as skipped.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = "whgraph_from_data ended by %s while it writes" % sig.name
        problems, landed = [], False
        for nv in (60, 90, 130):
            with tempfile.TemporaryDirectory() as d:
                rows = ["".join(",%d" % ((r * (c + 3)) % 3) for c in range(nv))[1:]
                        for r in range(40)]
                write(os.path.join(d, "d.csv"), "\n".join(rows) + "\n")
                write(os.path.join(d, "o"), OLD)
                before = photo(d)
                p = subprocess.Popen([WFD, "--data", "d.csv", "--k", "3", "--threads", "1",
                                      "--whgraph", "o"], cwd=d, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                in_time = wait_for_temp(d, before, p, min_size=1)
                p.send_signal(sig)
                p.communicate(timeout=120)
                if not in_time or p.returncode == 0:
                    continue
                landed = True
                if p.returncode != -sig:
                    problems.append("status %d, expected %d" % (p.returncode, -sig))
                if photo(d) != before:
                    problems.append("the directory changed: %s" % sorted(photo(d)))
                break
        if landed:
            report(name, problems)
        else:
            skipped += 1
            print("SKIP %s: every run ended before the signal" % name)


# ---- two runs on one htree: the last rename wins, with a whole file ----

def concurrent_case():
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "o"), OLD)
        args = [GREEDY, "--whgraph", "-", "--htree", "o"]
        a = subprocess.Popen(args, cwd=d, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        b = subprocess.Popen(args, cwd=d, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        problems = []
        # Both have their temporary files open; b finishes first, then a.
        wait_for_temp(d, ["o"], a)
        b.communicate(THREE_B.encode(), timeout=20)
        if b.returncode != 0 or read(os.path.join(d, "o")) != HTREE_B:
            problems.append("after the first run: %r" % read(os.path.join(d, "o")))
        a.communicate(THREE.encode(), timeout=20)
        if a.returncode != 0 or read(os.path.join(d, "o")) != HTREE:
            problems.append("after the second run: %r" % read(os.path.join(d, "o")))
        if sorted(os.listdir(d)) != ["o"]:
            problems.append("left behind: %s" % sorted(os.listdir(d)))
        report("two runs on one htree: the last to finish wins", problems)


DEVICES = can_make_devices()


def main():
    if ROOT:
        print("running as root: the cases of unwritable files run as %s" %
              ("the user nobody, from copies of the programs in " + AS_NOBODY.dir if AS_NOBODY
               else "nobody, who cannot be used, so they are skipped: " + AS_NOBODY.why))
    try:
        for case in CASES:
            run_case(*case)
        signal_cases()
        concurrent_case()
    finally:
        AS_NOBODY.remove()
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
