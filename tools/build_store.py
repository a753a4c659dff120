"""A folder of build outputs kept under the digest of their inputs, shared
by the build folders of one test run (tools/kwdata/kwreuse.py keeps the
keyword dictionary in one, tools/unity-groups.py the unity groups).

Invariants: an output is stored and taken whole, under a temporary name
and then renamed, so a stopped build leaves no half file that a later one
could take; the caller stores an output only once it was made whole, so a
key names only outputs made from exactly its inputs.
"""
import os
import shutil


def copy_whole(source, target):
    tmp = "%s.tmp%d" % (target, os.getpid())
    shutil.copyfile(source, tmp)
    os.replace(tmp, target)


def digest_file(h, label, path):
    """Adds a labelled file to the digest h: its length first, so that no
    two lists of files give the same stream, then its bytes."""
    h.update(b"%s %d\n" % (label, os.path.getsize(path)))
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    h.update(b"\n")


class Store:
    """The place of one key's output in the store folder."""

    def __init__(self, folder, key, suffix):
        self.folder = folder
        self.path = os.path.join(folder, key + suffix)

    def take(self, target):
        """Copies the stored output to target; False when there is none."""
        if not os.path.isfile(self.path):
            return False
        copy_whole(self.path, target)
        return True

    def keep(self, source):
        os.makedirs(self.folder, exist_ok=True)
        copy_whole(source, self.path)
