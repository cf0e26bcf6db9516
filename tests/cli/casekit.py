"""What the tables of cases share: a scratch directory, a tally of checks,
running a program and writing an input.

    from casekit import kit
    kit.start("prefix_")
    kit.report("name", ok, detail)
    ...
    kit.finish()   # prints `N passed, M failed`, removes the scratch, exits
"""
import os
import shutil
import subprocess
import sys
import tempfile


class Kit:
    def __init__(self):
        self.tmp = None
        self.passed = 0
        self.failed = 0

    def start(self, prefix):
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        return self.tmp

    def report(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s%s" % (name, ": " + str(detail)[:400] if detail else ""))

    def run(self, args, timeout=60):
        """Status, standard output and standard error of a run, as text."""
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def finish(self, keep=False):
        if not keep:
            shutil.rmtree(self.tmp, ignore_errors=True)
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)


kit = Kit()
