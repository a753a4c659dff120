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


if __name__ == "__main__":
    unittest.main()
