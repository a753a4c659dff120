#!/usr/bin/env python3
"""Writes the join tables of the keyword library's word analyser as one C++
source file, from keywords/data/join-tables.txt:

  mardok_main_connection      connection matrix of the normal join
  mardok_recovery_connection  the same with the recovery join's changed cells
  mardok_tag_sequence         which tag may follow which in a whole word
  mardok_join_score_matrix    signed score change of a junction (64-72: rule)
  mardok_merge_tag            tag of two merged one-character morphemes
  mardok_rule_matrix          forbidden tag (1-63) or scoring rule (64-126)

Every table is 43 x 43 bytes, row-major by fine tag. The grids are checked
as they are read: each has its two heading lines spelling the 43 tag names
vertically, and one row per tag, named and numbered in tag order, of exactly
43 known characters; a changed or merged cell names two known tags, and no
rule cell is given twice. Any fault stops the build with the line it is on.

Usage: kwgrids.py JOIN_TABLES_TXT OUTPUT_CPP
"""
import sys

TAGS = ["WB", "NN", "NC", "NM", "NP", "NX", "NW", "NT", "NU", "ND", "NR", "NK", "VV", "VX", "AJ",
        "AX", "AD", "AC", "AE", "DT", "DU", "DN", "IJ", "PP", "PN", "CP", "EF", "EC", "ER", "EN",
        "EP", "ET", "SF", "PF", "SV", "SJ", "SN", "ST", "SU", "SY", "UK", "UC", "XX"]
N = len(TAGS)
TAG = {t: i for i, t in enumerate(TAGS)}

CONNECTION = {".": 0, "1": 1, "2": 2, "3": 3, "4": 4, "a": 64, "b": 65}
SEQUENCE = {".": 0, "1": 1, "2": 2, "3": 3}
SCORE = {".": 0, "n": -14, "s": -19, "z": -29, "X": 10}
for i, c in enumerate("abcdefghi"):
    SCORE[c] = -(i + 1)
for i in range(1, 6):
    SCORE[str(i)] = i
for i, c in enumerate("ABCDEFGHI"):
    SCORE[c] = 64 + i


def die(where, text):
    sys.stderr.write("kwgrids: %s: %s\n" % (where, text))
    sys.exit(1)


def read_sections(path):
    sections, name = {}, None
    with open(path, encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("["):
                name = line.strip("[]")
                if name in sections:
                    die("%s:%d" % (path, no), "section [%s] given twice" % name)
                sections[name] = []
            elif name is None:
                die("%s:%d" % (path, no), "text before the first section")
            else:
                sections[name].append((no, line))
    return sections


def grid(path, lines, legend):
    where = "%s:%d" % (path, lines[0][0]) if lines else path
    if len(lines) != N + 2:
        die(where, "a grid has 2 heading lines and %d rows, not %d lines" % (N, len(lines)))
    heads = [lines[0][1][7:], lines[1][1][7:]]
    spelled = [a + b for a, b in zip(*heads)]
    if spelled != TAGS or any(len(h) != N for h in heads):
        die(where, "the heading lines do not spell the %d tags" % N)
    cells = []
    for r, (no, line) in enumerate(lines[2:]):
        where = "%s:%d" % (path, no)
        label = line[:7].split()
        if label != [TAGS[r], str(r)]:
            die(where, "row %d must be labelled '%s %d'" % (r, TAGS[r], r))
        body = line[7:]
        if len(body) != N:
            die(where, "a row has %d cells, not %d" % (N, len(body)))
        for c in body:
            if c not in legend:
                die(where, "unknown cell '%s'" % c)
            cells.append(legend[c])
    return cells


def pair(where, text, sep):
    parts = text.split(sep)
    if len(parts) != 2 or parts[0] not in TAG or parts[1] not in TAG:
        die(where, "'%s' is not two tags joined by '%s'" % (text, sep))
    return TAG[parts[0]], TAG[parts[1]]


def main():
    src, out = sys.argv[1], sys.argv[2]
    s = read_sections(src)
    for name in ("main-connection", "recovery-connection", "tag-sequence", "join-score", "merge-tag", "rules"):
        if name not in s:
            die(src, "section [%s] missing" % name)

    main_c = grid(src, s["main-connection"], CONNECTION)
    sequence = grid(src, s["tag-sequence"], SEQUENCE)
    score = grid(src, s["join-score"], SCORE)

    recovery = list(main_c)
    changed = set()
    for no, line in s["recovery-connection"]:
        where = "%s:%d" % (src, no)
        f = line.split()
        try:
            value = int(f[1])
        except (IndexError, ValueError):
            die(where, "a changed cell is 'LEFT>RIGHT value'")
        if value not in CONNECTION.values():
            die(where, "value %d is not a connection value" % value)
        a, b = pair(where, f[0], ">")
        if (a, b) in changed:
            die(where, "cell %s changed twice" % f[0])
        changed.add((a, b))
        recovery[a * N + b] = value

    merge = [0] * (N * N)
    for no, line in s["merge-tag"]:
        where = "%s:%d" % (src, no)
        left, _, merged = line.strip().partition("=")
        a, b = pair(where, left, "+")
        if merged not in TAG or merge[a * N + b]:
            die(where, "'%s' is not a new merge of two tags into a tag" % line)
        merge[a * N + b] = TAG[merged]

    rules = [0] * (N * N)
    for c in range(N):
        rules[c] = TAG["XX"]
    seen = set()
    for no, line in s["rules"]:
        where = "%s:%d" % (src, no)
        f = line.split()
        if not f[0].isdigit() or not 0 <= int(f[0]) <= 62 or int(f[0]) in seen:
            die(where, "a rule line is a new rule number 0-62 and its cells")
        k = int(f[0])
        seen.add(k)
        for cell in f[1:]:
            a, b = pair(where, cell, ">")
            if a == 0 or rules[a * N + b]:
                die(where, "cell %s given twice" % cell)
            rules[a * N + b] = 64 + k
    if len(seen) != 63:
        die(src, "the rule list must name all 63 rules")

    def table(ctype, name, values):
        rows = []
        for r in range(N):
            rows.append("    " + ", ".join(str(v) for v in values[r * N:(r + 1) * N]) + ",  // " + TAGS[r])
        return "extern const %s %s[%d] = {\n%s\n};\n" % (ctype, name, N * N, "\n".join(rows))

    with open(out, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/kwdata/kwgrids.py from keywords/data/join-tables.txt.\n")
        f.write("#include <stdint.h>\n\n")
        f.write(table("uint8_t", "mardok_main_connection", main_c))
        f.write(table("uint8_t", "mardok_recovery_connection", recovery))
        f.write(table("uint8_t", "mardok_tag_sequence", sequence))
        f.write(table("int8_t", "mardok_join_score_matrix", score))
        f.write(table("uint8_t", "mardok_merge_tag", merge))
        f.write(table("uint8_t", "mardok_rule_matrix", rules))


if __name__ == "__main__":
    main()
