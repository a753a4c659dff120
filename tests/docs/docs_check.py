"""The documents name only what exists, and every source file has its line
in its folder's map.

    docs_check.py names ROOT   the README, docs/*.md and the folder maps
    docs_check.py maps ROOT    the maps of the large folders

Exit status 0 when all is well, else 1 with one line a fault, "file:line:
what". ROOT is the top of a source tree; its CMakeLists.txt files tell
what the build makes.

What "names" checks, in the text outside fenced blocks (names in
backticks) and in the drawings, the blocks fenced as "```text" (every
word):
- a path whose first folder is one of the tree's own (`src-ts/hwzl.h`,
  `docs/`) names a file or folder of the tree, or a program the build
  makes there (`tools/crash_recovery_check`); a glob (`src-ts/ts-mod*`)
  matches at least one; in a folder map a path may also be relative to
  the map's folder, and a file prefix (`pages/page-cut`) that some file
  has;
- `bin/NAME` without an extension names a program the build installs;
- a file name with a source extension (`hwzl.h`, `tqv.css`) is the name of
  a file somewhere in the tree;
- `libNAME.so` is a shared library the build makes, `vrxNNN.mod` a module
  file it makes, and a `.dat` file one a build step writes;
- `TQV` and `TQV-X` name programs the build makes;
- the first column of a table headed "program" names programs, of one
  headed "library" library targets;
- a Markdown link's target is a file or folder of the tree.
What is not built yet is named in plain words, outside backticks.

What "maps" checks: each large folder has a map, `<folder>/README.md`.
A map line is a list item ("- ") whose backticked names before its first
": " are file prefixes. A source file's prefix is its path below the
map's folder with the name cut after its second "-"-separated part
(`ts-fpst-bulk.cpp` has the prefix `ts-fpst`, `ts-ftbl2-page.h`
`ts-ftbl2`, `hwzl.h` `hwzl`, `pages/page-cut.cpp` `pages/page-cut`); each
has a line, and each line's prefix belongs to some file. A subfolder with
a map of its own is left to that map.
"""

import fnmatch
import os
import re
import sys

# The large folders, each with a map of its file prefixes.
MAPPED_FOLDERS = ["sys", "src-ts", "src-ts2", "keywords", "client", "src-da", "indexer", "websupport", "webserver"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")
# File names in backticks with these extensions are files of the tree.
TREE_EXTENSIONS = {
    ".h", ".hpp", ".c", ".cpp", ".md", ".sh", ".py", ".txt", ".cmake", ".html", ".css", ".js",
    ".supp", ".map", ".in", ".service", ".model", ".svg",
}
# Characters that make a word a placeholder or an expression, not a name.
PLACEHOLDER = set("<>%${}=|\\~@#?&!^'\"")
# The folders of an installation and of the runtime folder, which
# documents name relative to their root: paths below them are not the
# tree's.
INSTALLED_FOLDERS = {"bin", "data", "html", "registry", "ins", "temp", "icon", "res", "skin", "js", "css",
                     "img", "help", "mopen", "pagetmp", "staging", "backup", ".."}
# Folders of a checkout that are not the tree: builds and tools' caches.
SKIPPED_TOP = re.compile(r"^(\.git|build.*|__pycache__)$")


class Tree:
    """The files and folders of a source tree and what its build makes."""

    def __init__(self, root):
        self.root = root
        self.paths = set()  # relative paths of files and folders
        self.dirs = set()
        self.basenames = set()
        self.files_in = {}  # folder -> file names
        for dirpath, dirnames, filenames in os.walk(root):
            rel = os.path.relpath(dirpath, root)
            if rel == ".":
                rel = ""
                # Build folders (any that CMake configured) are not the tree.
                dirnames[:] = [d for d in dirnames if not SKIPPED_TOP.match(d)
                               and not os.path.exists(os.path.join(root, d, "CMakeCache.txt"))]
            dirnames[:] = [d for d in dirnames if d != "__pycache__"]
            for d in dirnames:
                p = os.path.join(rel, d)
                self.paths.add(p)
                self.dirs.add(p)
            self.files_in[rel] = list(filenames)
            for f in filenames:
                self.paths.add(os.path.join(rel, f))
                self.basenames.add(f)
        self.top = {p for p in self.paths if "/" not in p}
        self._read_build()

    def _read_build(self):
        self.programs = set()
        self.libraries = set()
        self.shared = set()
        self.modules = set()
        self.build_text = ""
        for path in sorted(self.paths):
            if os.path.basename(path) != "CMakeLists.txt" or path.startswith("tests/"):
                continue
            with open(os.path.join(self.root, path), encoding="utf-8") as f:
                text = f.read()
            self.build_text += text
            for m in re.finditer(r"add_executable\(\s*([\w.+-]+)", text):
                self.programs.add(m.group(1))
            for m in re.finditer(r"add_library\(\s*([\w.+-]+)\s+(\w+)?", text):
                self.libraries.add(m.group(1))
                if m.group(2) == "SHARED":
                    self.shared.add(m.group(1))
            for m in re.finditer(r"OUTPUT_NAME\s+([\w.+-]+)", text):
                self.programs.add(m.group(1))
            # One program per file of a glob, named by the file's stem.
            if re.search(r"add_executable\(\$\{name\}", text) and "NAME_WE" in text:
                folder = os.path.dirname(path)
                for pattern in re.findall(r"file\(GLOB\s+\w+\s+(?:CONFIGURE_DEPENDS\s+)?"
                                          r"\$\{CMAKE_CURRENT_SOURCE_DIR\}/([^\s)]+)\)", text):
                    for f in self.files_in.get(folder, []):
                        if fnmatch.fnmatchcase(f, pattern):
                            self.programs.add(f.split(".", 1)[0])
            if path.startswith(("modules/", "keywords/")):
                self.modules.update(re.findall(r"\bvrx\d{3}\b", text))

    def has(self, rel):
        return rel.rstrip("/") in self.paths or rel in ("", "/")

    def has_prefix(self, rel):
        """Some file below the folder of rel has the file prefix rel."""
        folder, base = os.path.split(rel)
        for f in self.files_in.get(folder, []):
            if f.endswith(SOURCE_SUFFIXES) and file_prefix(f) == base:
                return True
        return False

    def glob(self, pattern):
        return any(fnmatch.fnmatchcase(p, pattern) for p in self.paths)


def file_prefix(name):
    """The prefix of a file name: its stem cut after the second "-"-part."""
    stem = name.split(".", 1)[0]
    return "-".join(stem.split("-")[:2])


def strip_word(w):
    w = w.strip("()[],;:")
    while w.endswith((".", ",", ";", ":", ")")):
        w = w[:-1]
    return w


def check_word(tree, doc_dir, is_map, w, fenced):
    """A fault's text for the word, or None."""
    w = strip_word(w)
    if not w or w.startswith("-") or "://" in w or any(c in PLACEHOLDER for c in w):
        return None
    if "/" in w:
        if w.startswith("/"):
            return None
        first = w.split("/", 1)[0]
        if "*" in w:
            candidates = [w]
            if is_map:
                candidates.append(os.path.join(doc_dir, w))
            if first in tree.top or is_map:
                if any(tree.glob(c) for c in candidates):
                    return None
                return "`%s` matches no file of the tree" % w
            return None
        if first == "bin":
            # The installation's programs, its libraries and files beside
            # them, and its link to the pages.
            name = w.split("/", 1)[1].rstrip("/")
            if name in ("", "html") or name in tree.programs or "." in name or "/" in name:
                return None
            return "`%s` names no program the build installs" % w
        if first in tree.top:
            if tree.has(w) or os.path.basename(w) in tree.programs:
                return None
            return "`%s` names no file or folder of the tree" % w
        if is_map:
            rel = os.path.join(doc_dir, w)
            if tree.has(rel) or tree.has_prefix(rel):
                return None
            return "`%s` names no file, folder or file prefix of `%s/`" % (w, doc_dir)
        if first in INSTALLED_FOLDERS or first.startswith("build"):
            return None
        return "`%s` names no file or folder of the tree" % w
    if "*" in w:
        return None
    m = re.fullmatch(r"lib([\w+-]+)\.so", w)
    if m:
        return None if m.group(1) in tree.shared else "`%s` is no shared library the build makes" % w
    m = re.fullmatch(r"(vrx\d{3})\.mod", w)
    if m:
        return None if m.group(1) in tree.modules else "`%s` is no module file the build makes" % w
    if re.fullmatch(r"[\w+-]+\.dat", w):
        return None if w in tree.build_text else "`%s` is no file the build writes" % w
    if re.fullmatch(r"TQV(-[A-Z0-9]+)*", w):
        return None if w in tree.programs else "`%s` is no program the build makes" % w
    ext = os.path.splitext(w)[1]
    if ext in TREE_EXTENSIONS and re.fullmatch(r"[\w.+-]+", w):
        if w in tree.basenames or w + ".in" in tree.basenames:
            return None
        if is_map and tree.has_prefix(os.path.join(doc_dir, w)):
            return None
        return "`%s` is the name of no file of the tree" % w
    return None


def table_kind(header_cells):
    first = header_cells[0].strip().lower() if header_cells else ""
    return first if first in ("program", "library") else None


def cells(line):
    return [c for c in line.strip().strip("|").split("|")]


def check_names(tree, rel):
    """The faults of one document, as "file:line: what"."""
    faults = []
    doc_dir = os.path.dirname(rel)
    is_map = os.path.basename(rel) == "README.md" and doc_dir != ""
    fenced = drawing = False
    table = None
    carried = ""
    with open(os.path.join(tree.root, rel), encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, line in enumerate(lines, 1):
        def fault(what):
            faults.append("%s:%d: %s" % (rel, n, what))

        if line.lstrip().startswith("```"):
            drawing = not fenced and line.strip() == "```text"
            fenced = not fenced
            continue
        if fenced and not drawing:
            continue
        if fenced:
            for w in line.split():
                if "`" not in w:
                    what = check_word(tree, doc_dir, is_map, w, True)
                    if what:
                        fault(what)
            continue
        # Tables of programs and of libraries.
        if line.lstrip().startswith("|"):
            row = cells(line)
            if table is None and n < len(lines) and re.match(r"\s*\|[-| :]+\|\s*$", lines[n]):
                table = table_kind(row) or ""
            elif table and not re.match(r"\s*\|[-| :]+\|\s*$", line):
                for name in re.findall(r"`([^`]+)`", row[0]):
                    known = tree.programs if table == "program" else tree.libraries
                    if name not in known:
                        fault("`%s` is no %s target of the build" % (name, table))
        else:
            table = None
        # A code span may go on in the next line of its paragraph.
        text = carried + line
        if text.count("`") % 2 == 1 and line.strip() != "":
            cut = text.rindex("`")
            text, carried = text[:cut], text[cut:] + " "
        else:
            carried = ""
        for span in re.findall(r"`([^`]+)`", text):
            for w in span.split():
                what = check_word(tree, doc_dir, is_map, w, False)
                if what:
                    fault(what)
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if "://" in target or target.startswith("#"):
                continue
            path = os.path.normpath(os.path.join(doc_dir, target.split("#", 1)[0]))
            if not tree.has(path):
                fault("the link to %s leads to no file of the tree" % target)
    return faults


def documents(tree):
    docs = ["README.md"] if tree.has("README.md") else []
    docs += sorted(p for p in tree.paths if p.startswith("docs/") and p.endswith(".md"))
    docs += sorted(p for p in tree.paths if p.endswith("/README.md") and not p.startswith(("tests/", "fuzz/")))
    return docs


def map_prefixes(tree, rel):
    """The prefixes a map's lines name, with their line numbers."""
    found = []
    with open(os.path.join(tree.root, rel), encoding="utf-8") as f:
        for n, line in enumerate(f.read().split("\n"), 1):
            if not line.startswith("- "):
                continue
            # The head is its backticked names, separated by commas.
            head = re.match(r"((?:`[^`]+`(?:, | and |, and )?)+):(\s|$)", line[2:])
            if head:
                for name in re.findall(r"`([^`]+)`", head.group(1)):
                    found.append((name, n))
    return found


def check_maps(tree):
    faults = []
    for folder in MAPPED_FOLDERS:
        if folder not in tree.dirs:
            continue
        if not tree.has(folder + "/README.md"):
            faults.append("%s/: has no map %s/README.md" % (folder, folder))
    for rel in sorted(p for p in tree.paths if p.endswith("/README.md")):
        folder = os.path.dirname(rel)
        if folder.split("/", 1)[0] not in MAPPED_FOLDERS:
            continue
        named = map_prefixes(tree, rel)
        names = {name for name, _ in named}
        for name, n in named:
            if not tree.has_prefix(os.path.join(folder, name)):
                faults.append("%s:%d: `%s` is the prefix of no source file of %s/" % (rel, n, name, folder))
        for dirpath in sorted(d for d in tree.files_in if d == folder or d.startswith(folder + "/")):
            # A subfolder with a map of its own is that map's.
            owner = dirpath
            while owner != folder and not tree.has(owner + "/README.md"):
                owner = os.path.dirname(owner)
            if owner != folder:
                continue
            for f in sorted(tree.files_in[dirpath]):
                if not f.endswith(SOURCE_SUFFIXES):
                    continue
                sub = os.path.relpath(dirpath, folder)
                prefix = file_prefix(f) if sub == "." else os.path.join(sub, file_prefix(f))
                if prefix not in names:
                    faults.append("%s: the prefix `%s` of %s has no line in the map" %
                                  (rel, prefix, os.path.join(dirpath, f)))
    return faults


def main(argv):
    if len(argv) != 3 or argv[1] not in ("names", "maps"):
        sys.stderr.write(__doc__)
        return 2
    tree = Tree(argv[2])
    if argv[1] == "names":
        faults = [f for rel in documents(tree) for f in check_names(tree, rel)]
    else:
        faults = check_maps(tree)
    for f in faults:
        print(f)
    print("%d fault%s" % (len(faults), "" if len(faults) == 1 else "s"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
