"""tools/kwdata/kwreuse.py: a stored dictionary is taken only for the same
inputs; any change to the tool, its modules, an option, a file or a
corpus page builds anew, and a failed build stores nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REUSE = os.path.join(HERE, "..", "..", "tools", "kwdata", "kwreuse.py")

# A stand-in for kwdata.py: its output is every argument and the bytes of
# every file and corpus page it names (what kwdata.py reads), it counts its
# runs in runs.log, and it fails, writing nothing, when the lexicon holds
# "fail" or a corpus folder is missing.
TOOL = r'''
import os, sys
import helper
args = sys.argv[1:]
out = args[args.index("--out") + 1]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs.log"), "a") as log:
    log.write("run\n")
parts = [helper.MARK]
for i, a in enumerate(args):
    if args[i - 1] == "--corpus" and not os.path.isdir(a):
        sys.exit("tool: corpus folder %s is missing" % a)
    if a == out:
        continue
    parts.append(a)
    if os.path.isfile(a):
        parts.append(open(a).read())
    elif os.path.isdir(a):
        parts += [open(os.path.join(a, n)).read() for n in sorted(os.listdir(a))]
if any("fail" in p for p in parts):
    sys.exit("tool: failed")
with open(out, "w") as f:
    f.write("|".join(parts))
'''


class Reuse(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tqv-kwreuse-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.tools = os.path.join(self.dir, "tools")
        self.corpus = os.path.join(self.dir, "corpus")
        os.makedirs(self.tools)
        os.makedirs(self.corpus)
        self.tool = self.write("tools/kwdata.py", TOOL)
        self.write("tools/helper.py", "MARK = 'one'\n")
        self.lexicon = self.write("closed.txt", "이 PP\n")
        self.write("corpus/a.html", "보고서")
        self.store = os.path.join(self.dir, "store")

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def build(self, folder, extra=()):
        """(exit status, output text or None) of one build into folder."""
        out = os.path.join(self.dir, folder, "k0llf.dat")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        status = subprocess.call([sys.executable, REUSE, self.store, self.tool, "--out", out,
                                  "--lexicon", self.lexicon, "--corpus", self.corpus] + list(extra),
                                 stderr=subprocess.DEVNULL)
        if not os.path.exists(out):
            return status, None
        with open(out) as f:
            return status, f.read()

    def runs(self):
        with open(os.path.join(self.tools, "runs.log")) as f:
            return len(f.read().split())

    def test_same_inputs_run_the_tool_once(self):
        first = self.build("asan")
        second = self.build("tsan")
        self.assertEqual(first[0], 0)
        self.assertEqual(second, first)
        self.assertIn(self.lexicon, first[1])
        self.assertEqual(self.runs(), 1)

    def test_any_changed_input_builds_anew(self):
        # Each case: what changes between the first build and the second.
        cases = [
            ("the lexicon's bytes", lambda: self.write("closed.txt", "가 PP\n"), ()),
            ("a module the tool imports", lambda: self.write("tools/helper.py", "MARK = 'two'\n"), ()),
            ("the tool itself", lambda: self.write("tools/kwdata.py", TOOL + "\n# changed\n"), ()),
            ("a corpus page's text", lambda: self.write("corpus/a.html", "자료"), ()),
            ("a new corpus page", lambda: self.write("corpus/b.html", "자료"), ()),
            ("an option", lambda: None, ("--version", "0000000002")),
        ]
        for what, change, extra in cases:
            with self.subTest(what):
                self.setUp()  # a tree and a store of its own
                status, before = self.build("asan")
                self.assertEqual(status, 0)
                change()
                status, after = self.build("tsan", extra)
                self.assertEqual(status, 0)
                self.assertEqual(self.runs(), 2)
                # What it built is what the tool builds without the store,
                # not the first build's output.
                direct = os.path.join(self.dir, "direct.dat")
                subprocess.check_call([sys.executable, self.tool, "--out", direct, "--lexicon", self.lexicon,
                                       "--corpus", self.corpus] + list(extra))
                with open(direct) as f:
                    self.assertEqual(after, f.read())

    def test_a_failed_build_stores_nothing(self):
        # The folder keeps the output of its last good build, which must not
        # be stored as the failed inputs' output.
        self.assertEqual(self.build("asan")[0], 0)
        self.write("closed.txt", "fail\n")
        self.assertEqual(self.build("asan")[0], 1)
        self.assertEqual(self.build("tsan"), (1, None))
        self.assertEqual(self.runs(), 3)

    def test_a_missing_corpus_is_reported_at_every_build(self):
        shutil.rmtree(self.corpus)
        for folder in ("asan", "tsan"):
            self.assertEqual(self.build(folder), (1, None))
        self.assertEqual(self.runs(), 2)
        # Once the folder is there, its pages count.
        os.makedirs(self.corpus)
        self.write("corpus/a.html", "보고서")
        status, text = self.build("asan")
        self.assertEqual(status, 0)
        self.assertIn("보고서", text)


if __name__ == "__main__":
    unittest.main()
