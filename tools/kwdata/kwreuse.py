#!/usr/bin/env python3
"""Runs a dictionary tool (kwdata.py) once for every build folder that shares
a store: the build folders of one test run (the sanitizer builds) build the
same k0llf.dat from the same inputs, and the tool takes ~20 s of Python.

    kwreuse.py STORE TOOL --out OUT [TOOL ARGUMENTS...]

The key of an output is a digest of everything the tool's output can depend
on: the bytes of every Python file in the tool's folder (the tool and the
modules it imports), the arguments other than --out's value, and the content
of every argument that names a file, or of every file directly inside an
argument that names a folder (the corpora). When STORE holds an output of
that key, it is copied to OUT; otherwise the tool runs and its output is
added to STORE. Invariants:
  - an output is taken only for the same key, so any changed input builds
    anew; a false hit would need a digest collision;
  - a failed run stores nothing, so a missing corpus is reported by the
    tool at every build;
  - OUT and every stored file are written whole (tools/build_store.py).
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from build_store import Store, digest_file  # noqa: E402

# Changes when the key's layout changes, so that no older store is read.
KEY_FORMAT = b"kwreuse 1\n"


def output_key(tool, args):
    """The key of the tool's output for its arguments (without --out). An
    argument that names nothing counts by its text alone: the tool then
    fails, and a failed run stores nothing."""
    h = hashlib.sha256(KEY_FORMAT)
    folder = os.path.dirname(os.path.abspath(tool))
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py"):
            h.update(name.encode() + b"\n")
            digest_file(h, b"file", os.path.join(folder, name))
    for arg in args:
        h.update(b"arg " + arg.encode("utf-8", "surrogateescape") + b"\n")
        if os.path.isfile(arg):
            digest_file(h, b"file", arg)
        elif os.path.isdir(arg):
            for name in sorted(os.listdir(arg)):
                path = os.path.join(arg, name)
                if os.path.isfile(path):
                    h.update(b"entry " + name.encode("utf-8", "surrogateescape") + b"\n")
                    digest_file(h, b"file", path)
    return h.hexdigest()


def split_out(argv):
    """(OUT, the other arguments) of the tool's argument list."""
    if "--out" not in argv or argv.index("--out") + 1 >= len(argv):
        return None, argv
    i = argv.index("--out")
    return argv[i + 1], argv[:i] + argv[i + 2:]


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    store, tool, tool_args = argv[1], argv[2], argv[3:]
    out, rest = split_out(tool_args)
    if out is None:
        return subprocess.call([sys.executable, tool] + tool_args)
    key = output_key(tool, rest)
    kept = Store(store, key, ".dat")
    if kept.take(out):
        sys.stderr.write("kwreuse: %s taken from %s (the same inputs)\n" % (out, kept.path))
        return 0
    status = subprocess.call([sys.executable, tool] + tool_args)
    if status == 0:
        kept.keep(out)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
