"""tools/unity-groups.py: files share a unity group only where none of the
names one keeps to itself can meet the other's code."""
import os
import shutil
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "tools", "unity-groups.py")
# The tool's file name has a hyphen, so it is loaded as a module by hand.
unity_groups = types.ModuleType("unity_groups")
unity_groups.__file__ = SCRIPT
with open(SCRIPT, encoding="utf-8") as source:
    exec(compile(source.read(), SCRIPT, "exec"), unity_groups.__dict__)

# Each case: the files of one target ({name: text}, headers as well), the
# batch size, and the pairs that must share a group or must not.
CASES = [
    ("the same helper in two anonymous namespaces",
     {"a.cpp": "namespace {\nint fill(int x) { return x; }\n}\nint a() { return fill(1); }\n",
      "b.cpp": "namespace {\nint fill(int x) { return x + 1; }\n}\nint b() { return fill(2); }\n"},
     8, [], [("a.cpp", "b.cpp")]),
    ("a file's own name that another file's header declares",
     {"a.cpp": "#include <string>\nnamespace {\nlong size_of(const std::string& s) { return 1; }\n}\n"
               "long a() { return size_of(\"x\"); }\n",
      "b.h": "float size_of(const char* s);\n",
      "b.cpp": "#include \"b.h\"\nfloat b() { return 1; }\n"},
     8, [], [("a.cpp", "b.cpp")]),
    ("a file's own name that another file calls",
     {"a.cpp": "static int twice(int x) { return 2 * x; }\nint a() { return twice(1); }\n",
      "b.cpp": "int twice(long x);\nint b() { return twice(2L); }\n"},
     8, [], [("a.cpp", "b.cpp")]),
    ("files with nothing in common",
     {"a.cpp": "namespace {\nint one() { return 1; }\n}\nint a() { return one(); }\n",
      "b.cpp": "namespace {\nint two() { return 2; }\n}\nint b() { return two(); }\n",
      "c.cpp": "namespace {\nstruct Three { int v = 3; };\n}\nint c() { return Three().v; }\n"},
     8, [("a.cpp", "b.cpp"), ("b.cpp", "c.cpp")], []),
    ("no more files to a group than the batch",
     {"a.cpp": "int a() { return 1; }\n", "b.cpp": "int b() { return 2; }\n", "c.cpp": "int c() { return 3; }\n"},
     2, [("a.cpp", "b.cpp")], [("a.cpp", "c.cpp"), ("b.cpp", "c.cpp")]),
    ("a macro of one file that names something in another",
     {"a.cpp": "#define LIMIT 4\nint a() { return LIMIT; }\n",
      "b.cpp": "int LIMIT_of(int);\nint b() { const int LIMIT = 5; return LIMIT; }\n"},
     8, [], [("a.cpp", "b.cpp")]),
    ("using-directives only beside the same directives",
     {"n.h": "namespace n { inline int v() { return 1; } }\n",
      "a.cpp": "#include \"n.h\"\nusing namespace n;\nint a() { return v(); }\n",
      "b.cpp": "#include \"n.h\"\nusing namespace n;\nint b() { return v() + 1; }\n",
      "c.cpp": "int c() { return 3; }\n"},
     8, [("a.cpp", "b.cpp")], [("a.cpp", "c.cpp")]),
    ("a switch one file undefines before a header that another includes",
     {"s.h": "#ifdef CHECKS\nint checked();\n#endif\n",
      "a.cpp": "#undef CHECKS\n#include \"s.h\"\nint a() { return 1; }\n",
      "b.cpp": "#include \"s.h\"\nint b() { return 2; }\n"},
     8, [], [("a.cpp", "b.cpp")]),
    ("a name another file has only in its comments and strings",
     {"a.cpp": "namespace {\nint walk(int x) { return x; }\n}\nint a() { return walk(1); }\n",
      "b.cpp": "// walk the list\n/* walk\n again */\nconst char* b() { return \"walk\"; }\n"
               "const char* c() { return R\"x(walk \")\" walk)x\"; }\nchar d() { return 'w'; }\n"},
     8, [("a.cpp", "b.cpp")], []),
    # A quote in a number, or a raw string's quote, starts no literal that
    # could hide the call after it.
    ("a call after a digit separator or a raw string's quote",
     {"a.cpp": "static int twice(int x) { return 2 * x; }\nint a() { return twice(1); }\n",
      "b.cpp": "int b() { long n = 1'000; return twice(n) + 'x'; }\n",
      "c.cpp": "int c() { return sizeof(R\"(a\"b)\") + twice(2) + sizeof(\"x\"); }\n"},
     8, [], [("a.cpp", "b.cpp"), ("a.cpp", "c.cpp")]),
    ("a feature-test macro keeps its file alone",
     {"a.cpp": "#define _GNU_SOURCE\n#include <string.h>\nint a() { return 1; }\n",
      "b.cpp": "int b() { return 2; }\n", "c.cpp": "int c() { return 3; }\n"},
     8, [("b.cpp", "c.cpp")], [("a.cpp", "b.cpp")]),
]


@unittest.skipUnless(shutil.which("ctags-universal") or shutil.which("ctags"), "ctags is not installed")
class UnityGroups(unittest.TestCase):
    def groups(self, files, batch):
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            out = os.path.join(root, "groups.txt")
            sources = [os.path.join(root, n) for n in files if n.endswith(".cpp")]
            os.environ["TQV_SOURCE_ROOT"] = root
            os.environ.setdefault("TQV_CTAGS", shutil.which("ctags-universal") or "ctags")
            self.assertEqual(unity_groups.main([str(batch), out] + sources), 0)
            with open(out) as f:
                pairs = [line.rstrip("\n").split("\t") for line in f]
        return {os.path.basename(path): int(group) for path, group in pairs}

    def test_cases(self):
        for title, files, batch, together, apart in CASES:
            with self.subTest(title):
                g = self.groups(files, batch)
                for a, b in together:
                    self.assertTrue(g[a] >= 0 and g[a] == g[b], (a, b, g))
                for a, b in apart:
                    self.assertFalse(g[a] >= 0 and g[a] == g[b], (a, b, g))


# A tree of two files and the headers they reach, for the store: each case
# changes one input and must make the groups anew.
STORE_TREE = {"a.cpp": "#include \"a.h\"\nint a() { return 1; }\n",
              "b.cpp": "int b() { return 2; }\n",
              "a.h": "#include \"deep.h\"\nint a();\n",
              "deep.h": "int deep();\n"}
STORE_CHANGES = [
    ("a file's bytes", "b.cpp", "int b() { return 3; }\n"),
    ("a header the file includes", "a.h", "#include \"deep.h\"\nlong a();\n"),
    ("a header included through another", "deep.h", "long deep();\n"),
]


@unittest.skipUnless(shutil.which("ctags-universal") or shutil.which("ctags"), "ctags is not installed")
class UnityStore(unittest.TestCase):
    """With TQV_UNITY_STORE, groups of the same inputs come from the store
    (ctags, here behind a wrapper that counts its runs, is not run again),
    and any changed input makes them anew."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tqv-unity-store-")
        self.addCleanup(shutil.rmtree, self.root, True)
        for name, text in STORE_TREE.items():
            self.write(name, text)
        real = shutil.which("ctags-universal") or shutil.which("ctags")
        self.ctags = self.write("counting-ctags", '#!/bin/sh\necho run >> "%s/runs"\nexec "%s" "$@"\n'
                                % (self.root, real))
        os.chmod(self.ctags, 0o755)
        self.saved = {k: os.environ.get(k) for k in ("TQV_SOURCE_ROOT", "TQV_CTAGS", "TQV_UNITY_STORE")}
        self.addCleanup(self.restore)
        os.environ["TQV_SOURCE_ROOT"] = self.root
        os.environ["TQV_UNITY_STORE"] = os.path.join(self.root, "store")

    def restore(self):
        for k, v in self.saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v

    def write(self, name, text):
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def runs(self):
        path = os.path.join(self.root, "runs")
        return len(open(path).read().split()) if os.path.exists(path) else 0

    def groups(self, batch=8, names=("a.cpp", "b.cpp"), ctags=None):
        """(exit status, the groups file's text or None)."""
        os.environ["TQV_CTAGS"] = ctags or self.ctags
        out = os.path.join(self.root, "groups.txt")
        if os.path.exists(out):
            os.remove(out)
        status = unity_groups.main([str(batch), out] + [os.path.join(self.root, n) for n in names])
        if not os.path.exists(out):
            return status, None
        with open(out) as f:
            return status, f.read()

    def test_the_same_inputs_come_from_the_store(self):
        made = self.groups()
        self.assertEqual(made[0], 0)
        self.assertEqual(self.groups(), made)
        self.assertEqual(self.runs(), 1)

    def test_a_changed_input_makes_the_groups_anew(self):
        cases = [(what, lambda n=name, t=text: self.write(n, t), 8, ("a.cpp", "b.cpp"))
                 for what, name, text in STORE_CHANGES]
        cases += [("another batch", lambda: None, 2, ("a.cpp", "b.cpp")),
                  ("another list of files", lambda: None, 8, ("a.cpp",))]
        for what, change, batch, names in cases:
            with self.subTest(what):
                self.setUp()  # a tree and a store of its own
                self.assertEqual(self.groups()[0], 0)
                change()
                status, text = self.groups(batch, names)
                self.assertEqual(status, 0)
                self.assertEqual(self.runs(), 2)
                # What came out is what the tool makes without the store.
                del os.environ["TQV_UNITY_STORE"]
                self.assertEqual(self.groups(batch, names), (status, text))
                self.assertEqual(self.runs(), 3)

    def test_failed_groups_are_not_stored(self):
        self.assertEqual(self.groups(ctags=os.path.join(self.root, "no-ctags")), (1, None))
        self.assertFalse(os.path.isdir(os.environ["TQV_UNITY_STORE"]))

if __name__ == "__main__":
    unittest.main()
