#!/usr/bin/env python3
"""The shell sessions of the README and of the pages in docs/, run as printed.

    python3 readme_sessions.py README BUILD_DIR SOURCE_DIR [PAGE.md ...]

A session is an indented block whose lines begin with "$ " (a command) or
hold what the commands before print (standard output and standard error in
one stream). The blocks of one page run in order in one fresh directory that
sees the project's examples/ and bench/ (so a later block may use the files
an earlier one wrote), with the programs of BUILD_DIR first on the PATH; the
printed lines must be exactly the page's. Prints `N passed, M failed`.
"""
import os
import subprocess
import sys
import tempfile

readme, build, source = (os.path.abspath(a) for a in sys.argv[1:4])
pages = [readme] + [os.path.abspath(a) for a in sys.argv[4:]]


def sessions(text):
    """Lists of (command, expected lines) for each session block."""
    blocks, block = [], None
    for line in text.split("\n"):
        if line.startswith("    $ "):
            if block is None:
                block = []
                blocks.append(block)
            block.append((line[6:], []))
        elif block is not None and line.startswith("    ") and line.strip():
            block[-1][1].append(line[4:])
        else:
            block = None
    return blocks


passed = failed = 0
env = dict(os.environ, PATH=build + os.pathsep + os.environ.get("PATH", ""))
for page in pages:
    with tempfile.TemporaryDirectory(prefix="sessions_") as tmp:
        for d in ("examples", "bench"):
            os.symlink(os.path.join(source, d), os.path.join(tmp, d))
        for block in sessions(open(page).read()):
            for cmd, expected in block:
                p = subprocess.run(["bash", "-c", cmd], cwd=tmp, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
                got = p.stdout.decode(errors="replace").rstrip("\n").split("\n")
                if got == [""]:
                    got = []
                if got == expected:
                    passed += 1
                else:
                    failed += 1
                    print("FAIL %s: $ %s\n  expected: %r\n  got:      %r" %
                          (os.path.basename(page), cmd, expected, got))
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
