"""The documents check finds each kind of fault it is there for, in a small
tree made for each case, and nothing in a tree that holds none.

    python3 -m unittest docs_check_test   (from tests/docs/)
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_check  # noqa: E402

# The tree every case starts from: a kernel folder with its map, a keyword
# module, a tool built from a glob, and a README that names them rightly.
BASE = {
    "CMakeLists.txt": "add_subdirectory(src-ts)\n",
    "src-ts/CMakeLists.txt": "add_library(hwzl_core STATIC x)\nadd_library(hwzl SHARED ts-export.c)\n"
                             "add_executable(TQV main.cpp)\nadd_executable(stopall s.cpp)\n",
    "src-ts/hwzl.h": "// The public header.\n",
    "src-ts/ts-export.c": "/* x */\n",
    "src-ts/ts-btr.h": "// B-trees.\n",
    "src-ts/ts-btr.cpp": "// B-trees.\n",
    "src-ts/ts-ftbl2-bind.cpp": "// Binding.\n",
    "src-ts/README.md": "# src-ts\n\n- `hwzl`: the header.\n- `ts-export`: the unit.\n"
                        "- `ts-btr`: B-trees.\n- `ts-ftbl2`: tables.\n",
    "keywords/CMakeLists.txt": "add_library(vrx005 MODULE a.cpp)\n",
    "keywords/README.md": "# keywords\n",
    "tools/CMakeLists.txt": "file(GLOB tool_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)\n"
                            "foreach(src ${tool_sources})\n  get_filename_component(name ${src} NAME_WE)\n"
                            "  add_executable(${name} ${src})\nendforeach()\n",
    "tools/crash_check.cpp": "int main() {}\n",
    "tools/kwdata/CMakeLists.txt": "add_custom_command(OUTPUT ${D}/k0llf.dat)\n",
    "docs/STATUS.md": "# Status\n\nThe text-filter daemon (vrx045.mod) is not shipped.\n",
    "README.md": "# Product\n\n`src-ts/hwzl.h`, `src-ts/`, `hwzl.h`, `libhwzl.so`, `vrx005.mod`,\n"
                 "`k0llf.dat`, `TQV`, `bin/stopall`, `tools/crash_check`, `src-ts/ts-b*`,\n"
                 "[status](docs/STATUS.md), `http://127.0.0.1:7179/`, `<build>/data/x.mod`,\n"
                 "`$HOME/none.h`, `/usr/share/none`, and a span broken `src-ts/ts-btr.h\n"
                 "` over a line.\n\n| program | what |\n|---|---|\n| `TQV` | the launcher |\n\n"
                 "```text\n [TQV] -> libhwzl.so -> src-ts/\n```\n\n"
                 "```\nTQV-UPDATE 1\n```\n",
}


class Tree:
    def __init__(self, changes):
        self.root = tempfile.mkdtemp(prefix="docs-check-")
        files = dict(BASE)
        files.update(changes)
        for rel, text in files.items():
            if text is None:
                continue
            path = os.path.join(self.root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    def faults(self, kind):
        tree = docs_check.Tree(self.root)
        if kind == "names":
            return [f for rel in docs_check.documents(tree) for f in docs_check.check_names(tree, rel)]
        return docs_check.check_maps(tree)

    def remove(self):
        shutil.rmtree(self.root)


def with_readme(text):
    return {"README.md": BASE["README.md"] + "\n" + text + "\n"}


# (what, check, changes to the base tree, the text each fault must hold;
# an empty list: no fault at all).
CASES = [
    ("the base tree is clean", "names", {}, []),
    ("the base maps are whole", "maps", {}, []),
    ("a missing file of a tree folder", "names", with_readme("`src-ts/ts-gone.h`"),
     ["README.md:21: `src-ts/ts-gone.h` names no file or folder"]),
    ("a missing folder", "names", with_readme("`src-ts2/`"), ["`src-ts2/` names no file or folder"]),
    ("a missing folder below an existing one", "names", with_readme("`src-ts/gateways/`"),
     ["`src-ts/gateways/` names no file or folder"]),
    ("paths of an installation and of a build are not the tree's", "names",
     with_readme("`bin/`, `data/k0llf.dat`, `html/help/`, `build-release/x/`, `../html`"), []),
    ("a missing path in a span cut by a line break", "names", with_readme("see `syncompile\nsrc-ts/ts-gone.h`"),
     ["`src-ts/ts-gone.h` names no file or folder"]),
    ("a file name that is nowhere in the tree", "names", with_readme("`ts-gone.h`"),
     ["`ts-gone.h` is the name of no file of the tree"]),
    ("a shared library the build does not make", "names", with_readme("`libhwzq.so`"),
     ["`libhwzq.so` is no shared library"]),
    ("a module file the build does not make", "names", with_readme("`vrx045.mod`"),
     ["`vrx045.mod` is no module file"]),
    ("a data file no step writes", "names", with_readme("`k9llf.dat`"), ["`k9llf.dat` is no file the build writes"]),
    ("a product program the build does not make", "names", with_readme("`TQV-Q`"),
     ["`TQV-Q` is no program the build makes"]),
    ("an installed program that does not exist", "names", with_readme("`bin/stopsome`"),
     ["`bin/stopsome` names no program the build installs"]),
    ("a glob that matches nothing", "names", with_readme("`src-ts/ts-zz*`"), ["`src-ts/ts-zz*` matches no file"]),
    ("a link to a missing document", "names", with_readme("[gone](docs/GONE.md)"),
     ["the link to docs/GONE.md leads to no file"]),
    ("a program table's row", "names", with_readme("| program | what |\n|---|---|\n| `tqvnothing` | x |"),
     ["`tqvnothing` is no program target"]),
    ("a library table's row", "names", with_readme("| library | what |\n|---|---|\n| `hwzq` | x |"),
     ["`hwzq` is no library target"]),
    ("a drawing's word", "names", with_readme("```text\n [TQV-Q] -> libhwzq.so\n```"),
     ["`TQV-Q` is no program the build makes", "`libhwzq.so` is no shared library"]),
    ("a document of docs/ is checked too", "names", {"docs/X.md": "`src-ts/ts-gone.h`\n"},
     ["docs/X.md:1: `src-ts/ts-gone.h`"]),
    ("a map names a path no file or prefix has", "names",
     {"src-ts/README.md": BASE["src-ts/README.md"] + "See `sub/ts-gone`.\n"},
     ["`sub/ts-gone` names no file, folder or file prefix of `src-ts/`"]),
    ("a file whose prefix has no line", "maps", {"src-ts/ts-vtx-log.h": "// Logs.\n"},
     ["the prefix `ts-vtx` of src-ts/ts-vtx-log.h has no line"]),
    ("a digit prefix is a prefix of its own", "maps", {"src-ts/ts-ftbl3-fval.h": "// Codecs.\n"},
     ["the prefix `ts-ftbl3` of src-ts/ts-ftbl3-fval.h"]),
    ("a map line whose prefix no file has", "maps",
     {"src-ts/README.md": BASE["src-ts/README.md"] + "- `ts-gone`: none.\n"},
     ["`ts-gone` is the prefix of no source file"]),
    ("a large folder without a map", "maps", {"src-ts/README.md": None}, ["src-ts/: has no map src-ts/README.md"]),
    ("a subfolder's files need their prefix in the folder's map", "maps",
     {"indexer/mail/ml-eml.cpp": "// EML.\n", "indexer/README.md": "# indexer\n"},
     ["the prefix `mail/ml-eml` of indexer/mail/ml-eml.cpp"]),
    ("a subfolder with a map of its own keeps its files", "maps",
     {"indexer/mail/ml-eml.cpp": "// EML.\n", "indexer/README.md": "# indexer\n",
      "indexer/mail/README.md": "# mail\n\n- `ml-eml`: EML.\n"}, []),
    ("a line may name several prefixes", "maps",
     {"src-ts/ts-vtx-log.h": "// Logs.\n",
      "src-ts/README.md": BASE["src-ts/README.md"].replace("- `ts-btr`: B-trees.", "- `ts-btr`, `ts-vtx`: both.")},
     []),
]


class DocsCheck(unittest.TestCase):
    def test_cases(self):
        for what, kind, changes, expected in CASES:
            with self.subTest(what):
                tree = Tree(changes)
                try:
                    faults = tree.faults(kind)
                finally:
                    tree.remove()
                if not expected:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), len(expected), faults)
                    for text in expected:
                        self.assertTrue(any(text in f for f in faults), (text, faults))

    def test_build_folders_are_not_the_tree(self):
        # A file only a build folder holds names nothing of the tree.
        tree = Tree(dict(with_readme("`build-x/out.h` and `out.h`"), **{"build-x/CMakeCache.txt": "",
                                                                        "build-x/out.h": ""}))
        try:
            faults = tree.faults("names")
        finally:
            tree.remove()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("`out.h` is the name of no file", faults[0])


if __name__ == "__main__":
    unittest.main()
