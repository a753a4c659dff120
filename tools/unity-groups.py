#!/usr/bin/env python3
"""Groups a target's C++ files for a unity build (CMake's UNITY_GROUP).

A unity build compiles several files as one, so the names each file keeps
to itself (an anonymous namespace, static functions, the macros it defines
or undefines, types defined in the file) meet the other files' code. Two files share a group only when
no such name of either appears anywhere in the other or in the project
headers the other includes: then no definition clashes and no call or
type finds another file's name in place of its own.
Files share a group only with files of the same using-directives, which
reach past their file. A file that changes what follows it for every file
(a feature-test macro, an included file that is not a header) is compiled
alone. The names come from ctags (universal-ctags).

Usage: unity-groups.py BATCH OUTPUT FILE...
Writes OUTPUT as lines "<file>\\t<group number>"; a file compiled alone
gets group -1. Groups hold at most BATCH files, filled in the files' sorted
order (each file joins the first group it may join), so that the same files
always make the same groups.
Exit status 0, or 1 (nothing written) when ctags cannot be run; the
environment's TQV_CTAGS names the program (default: ctags), TQV_SOURCE_ROOT
the folder included paths start from (default: the current one).

With TQV_UNITY_STORE naming a folder (the build folders of one test run
share one), groups already made from the same inputs are copied from it
instead of made again: the key is a digest of this tool, the ctags program
(its path, size and time), the batch, and the path and bytes of every file
and of every project header they include, directly or not. A changed file
or header gives another key; groups are stored only once made whole.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_store import Store, digest_file  # noqa: E402

TYPE_KINDS = {"struct", "class", "union", "enum", "typedef"}
DEFINED_KINDS = TYPE_KINDS | {"function", "variable", "enumerator", "macro"}
# Macros that change what the system headers declare: they work only when
# they come before every header, which a file after another never does.
ALONE_LINE = re.compile(r"^\s*#\s*define\s+_(GNU|DEFAULT|POSIX_C|XOPEN|BSD|FILE_OFFSET|LARGEFILE)\w*|"
                        r"^\s*#\s*include\s*[\"<][^\">]*\.(c|cc|cpp|cxx|inc|def|ipp)[\">]", re.M)
UNDEF = re.compile(r"^\s*#\s*undef\s+(\w+)", re.M)
USING = re.compile(r"^\s*using\s+namespace\s+([\w:]+)\s*;", re.M)
IDENT = re.compile(r"[A-Za-z_]\w*")
MACRO_CALL = re.compile(r"[A-Z][A-Z0-9_]*")


def own_name(tag):
    """Whether a tag names something visible to the rest of its file only."""
    kind, scope = tag.get("kind", ""), tag.get("scope", "")
    if kind not in DEFINED_KINDS or tag.get("roles", "def") != "def":
        return False
    # A block after a macro call (a test case's TEST(...) { }) reads as a
    # function named after the macro.
    if kind == "function" and MACRO_CALL.fullmatch(tag.get("name", "")):
        return False
    if kind == "macro":
        return True
    if not scope:
        return bool(tag.get("file")) or kind in TYPE_KINDS
    parts = scope.split("::")
    if tag.get("scopeKind") == "namespace" and parts[-1].startswith("__anon"):
        return True
    # The values of an enumeration declared at the top or in an anonymous
    # namespace (scoped enumerations included: a false match only keeps two
    # files apart).
    if tag.get("scopeKind") == "enum":
        return len(parts) == 1 or parts[-2].startswith("__anon")
    return False


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# The tokens of a file, read left to right so that a quote inside a number
# (a digit separator) or a comment starts nothing: comments, raw strings
# (their delimiter repeated at their end), strings and character literals
# (with their encoding prefixes), numbers, identifiers.
TOKEN = re.compile(r"""(?P<skip>//[^\n]*|/\*.*?\*/
                         |(?:u8|[uUL])?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)"
                         |(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*"
                         |(?:u8|[uUL])?'(?:[^'\\\n]|\\.)+')
                      |\.?[0-9](?:'?[0-9A-Za-z_.]|[eEpP][+-])*
                      |(?P<name>[A-Za-z_]\w*)""", re.S | re.X)


def code_words(text):
    """The identifiers of a file's code: a name that appears only in a
    comment or inside a literal can neither clash nor be called."""
    return {m.group("name") for m in TOKEN.finditer(text) if m.group("name")}


class Headers:
    """The identifiers of the project headers a file includes, directly or
    through other project headers (found beside the file or under the
    source root, as the build's include path finds them)."""

    def __init__(self, root):
        self.root = root
        self.words = {}  # header -> its own identifiers
        self.includes = {}  # header -> the project headers it includes
        self.texts = {}  # path -> its text, read once a run

    def found(self, name, beside):
        for base in (beside, self.root):
            path = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(path):
                return path
        return None

    def read(self, path):
        if path not in self.texts:
            with open(path, encoding="utf-8", errors="replace") as fp:
                self.texts[path] = fp.read()
        return self.texts[path]

    def reached(self, text, beside, words=True):
        """The project headers the text includes, directly or through
        others; their identifiers are read too unless words is False."""
        seen, todo = set(), [self.found(n, beside) for n in INCLUDE.findall(text)]
        while todo:
            h = todo.pop()
            if h is None or h in seen:
                continue
            seen.add(h)
            t = self.read(h)
            if h not in self.includes:
                self.includes[h] = [self.found(n, os.path.dirname(h)) for n in INCLUDE.findall(t)]
            if words and h not in self.words:
                self.words[h] = code_words(t)
            todo.extend(self.includes[h])
        return seen

    def of(self, text, beside):
        out = set()
        for h in self.reached(text, beside):
            out |= self.words[h]
        return out


# Changes when the key's layout changes, so that no older store is read.
KEY_FORMAT = b"unity-groups 1\n"


def store_key(batch, files, ctags, headers):
    """The digest of everything the groups of these files depend on."""
    h = hashlib.sha256(KEY_FORMAT)

    def add(label, path):
        h.update(label + b" " + path.encode("utf-8", "surrogateescape") + b"\n")
        digest_file(h, label, path)

    add(b"tool", os.path.abspath(__file__))
    program = shutil.which(ctags) or ctags
    st = os.stat(program) if os.path.exists(program) else None
    h.update(b"ctags %s %d %d\n" % (program.encode(), st.st_size if st else -1, st.st_mtime_ns if st else -1))
    h.update(b"batch %d\n" % batch)
    reached = set()
    for f in files:
        add(b"file", f)
        reached |= headers.reached(headers.read(f), os.path.dirname(f), words=False)
    for header in sorted(reached):
        add(b"header", header)
    return h.hexdigest()


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    batch, output, files = int(argv[0]), argv[1], sorted(set(argv[2:]))
    ctags = os.environ.get("TQV_CTAGS", "ctags")
    headers = Headers(os.environ.get("TQV_SOURCE_ROOT", os.getcwd()))
    store = os.environ.get("TQV_UNITY_STORE")
    kept = Store(store, store_key(batch, files, ctags, headers), ".txt") if store else None
    if kept and kept.take(output):
        return 0
    status = make_groups(batch, output, files, ctags, headers)
    if status == 0 and kept:
        kept.keep(output)
    return status


def make_groups(batch, output, files, ctags, headers):
    try:
        run = subprocess.run([ctags, "--output-format=json", "--fields=*",
                              "--kinds-c++=*", "--language-force=c++", "-f", "-"] + files,
                             capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print("unity-groups: cannot run ctags: %s" % e, file=sys.stderr)
        return 1
    words, header_words, alone, using = {}, {}, set(), {}
    for f in files:
        text = headers.read(f)
        header_words[f] = headers.of(text, os.path.dirname(f))
        # What the file's code may refer to: its own text and its headers'.
        words[f] = code_words(text) | header_words[f]
        using[f] = frozenset(USING.findall(text))
        if ALONE_LINE.search(text):
            alone.add(f)
    own = {f: set() for f in files}
    for line in run.stdout.splitlines():
        try:
            tag = json.loads(line)
        except ValueError:
            continue
        f = tag.get("path")
        if tag.get("_type") != "tag" or f not in own:
            continue
        # A function or variable defined at the top of the file that none of
        # its headers declares is the file's own too (or ctags missed the
        # anonymous namespace around it).
        top = not tag.get("scope") and tag.get("kind") in ("function", "variable") and \
            tag["name"] not in header_words[f] and not MACRO_CALL.fullmatch(tag["name"])
        if top or own_name(tag):
            own[f].add(tag["name"])
    # A macro the file undefines (a switch turned off before a header is
    # read) reaches every file after it.
    for f in files:
        own[f] |= set(UNDEF.findall(headers.read(f)))
    groups = []  # each: [members, names of its members, words of its members, directives]
    number = {}
    for f in files:
        if f in alone:
            continue
        for k, (members, names, seen, directives) in enumerate(groups):
            if (len(members) < batch and directives == using[f] and not (own[f] & seen) and
                    not (names & words[f])):
                members.append(f)
                names |= own[f]
                seen |= words[f]
                number[f] = k
                break
        else:
            number[f] = len(groups)
            groups.append([[f], set(own[f]), set(words[f]), using[f]])
    tmp = "%s.tmp%d" % (output, os.getpid())
    with open(tmp, "w", encoding="utf-8") as out:
        for f in files:
            k = number.get(f, -1)
            if k >= 0 and len(groups[k][0]) < 2:
                k = -1
            out.write("%s\t%d\n" % (f, k))
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
