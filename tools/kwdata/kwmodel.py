#!/usr/bin/env python3
"""Builds the keyword library's analysis model (k1llf.dat) from a model text.

The model installed beside k0llf.dat is FLAT: keywords/data/flat.model
holds no word, pair, head or class entry and both weights are 0, so every
score the model gives is 0 and sentence disambiguation only applies its
length penalty and its tie rules (the lowest analysis wins a tie, so the
analyser's own ranking stands wherever the penalty does not decide).

It is flat because that is all the data here supports. kwestimate.cpp
estimates the head-after-tail transitions from the tag sequences the
analyser itself gives on gimp-help-ko and debian-faq-ko (`ninja
mardok_model_estimate`); without words of their own, such transitions only
know that nouns are frequent: they turn 저장하고 in "파일을 저장하고" from the
particle to the verb, as they should, but they also turn 가는, 작은 and 새
in "학교에 가는 길", "작은 이미지", "새 레이어" into nouns, undoing the
ranking the dictionary's order gives, and they leave the noun recall and
precision of tests/keywords/mk-nouns_test.cpp where the flat model has them.
Word scores, which would keep those, need the words of ambiguous analyses
resolved first, which the analyser's output cannot give.

Model text, one item a line ('#' starts a comment; texts are UTF-8 and
written as code page 949; analyses are morphemes text/TAG joined by '+',
with the output tag names of keywords/mk-tags.cpp, ZZ for 22):
  V value            the header value kept but not interpreted (offset 80)
  W w1 w2            weights of an unmodelled head key / head class
  A word default     a word entry (section A)
  C analysis score   a score of an analysis of the last A word
  B @n default       a pair entry of the last A word whose key is the entry
                     number n of the preceding word (0: start of a run)
  B text default     a pair entry whose key is the pool-1 offset of a
                     preceding word's text
  D analysis score   a score of an analysis after the last B pair
  E class default    head class 0-36 (classes not given get default 0 and
                     no ranges)
  H tail score       a transition of the last E class
  F key default      a head key of the last E class
  G tail score       a transition of the last F key
  I text class       an ending class; J a particle class; K a symbol class

The writer sorts every section as the reader searches it, adds the closing
entries and an empty text or analysis where a section or pool would be
empty, and appends the CRC-16 trailer (over every byte before it).

--classes LEXICON adds to the text's classes the endings (I), particles and
runs of particles (J) of a closed-class lexicon and the common symbols (K),
for kwestimate.

Usage: kwmodel.py --out k1llf.dat [--classes LEXICON] MODEL_TEXT
"""
import argparse
import struct
import sys

OUTPUT_TAGS = ["NN", "NP", "NX", "NU", "VV", "VX", "AJ", "AX", "AD", "DT", "DN", "IJ",
               "JO", "CP", "EM", "EP", "PF", "SF", "SV", "SJ", "SN", "SY", "ZZ"]
OUT = {n: i for i, n in enumerate(OUTPUT_TAGS)}
HEAD_CLASSES = 38
HEADER = 172


def die(text):
    sys.stderr.write("kwmodel: %s\n" % text)
    sys.exit(1)


def ksc(text):
    try:
        return text.encode("cp949")
    except UnicodeEncodeError:
        die("no code page 949 form: %r" % text)


def crc16(crc, data):
    table = []
    for i in range(256):
        c = i << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x8005) if c & 0x8000 else c << 1
        table.append(c & 0xFFFF)
    for b in data:
        crc = ((crc << 8) & 0xFFFF) ^ table[((crc >> 8) ^ b) & 0xFF]
    return crc


def encode_analysis(text):
    morphs = []
    for m in text.split("+"):
        t, _, tag = m.rpartition("/")
        if not t or tag not in OUT:
            die("bad morpheme %r" % m)
        morphs.append((OUT[tag], ksc(t)))
    if len(morphs) > 127:
        die("analysis too long: %r" % text)
    return morphs


def analysis_key(morphs):
    return (len(morphs), [(tag, t + b"\0") for tag, t in morphs])


def analysis_bytes(morphs):
    return bytes([len(morphs)]) + b"".join(bytes([tag]) + t + b"\0" for tag, t in morphs)


class Pool:
    def __init__(self):
        self.data = bytearray()
        self.at = {}

    def text(self, t):
        b = t + b"\0"
        if b not in self.at:
            self.at[b] = len(self.data)
            self.data += b
        return self.at[b]

    def raw(self, b):
        if b not in self.at:
            self.at[b] = len(self.data)
            self.data += b
        return self.at[b]


def read_model(path):
    m = {"V": 1, "W": (0.0, 0.0), "A": [], "E": {}, "I": [], "J": [], "K": []}
    last_a = last_b = last_e = last_f = None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            k, *v = line.split()
            try:
                if k == "V":
                    m["V"] = int(v[0])
                elif k == "W":
                    m["W"] = (float(v[0]), float(v[1]))
                elif k == "A":
                    last_a = {"text": ksc(v[0]), "default": float(v[1]), "C": [], "B": []}
                    m["A"].append(last_a)
                elif k == "C":
                    last_a["C"].append((encode_analysis(v[0]), float(v[1])))
                elif k == "B":
                    key = int(v[0][1:]) if v[0].startswith("@") else ksc(v[0])
                    last_b = {"key": key, "default": float(v[1]), "D": []}
                    last_a["B"].append(last_b)
                elif k == "D":
                    last_b["D"].append((encode_analysis(v[0]), float(v[1])))
                elif k == "E":
                    c = int(v[0])
                    if not 0 <= c < HEAD_CLASSES - 1:
                        die("line %d: head class %d" % (n, c))
                    last_e = m["E"].setdefault(c, {"default": 0.0, "H": [], "F": []})
                    last_e["default"] = float(v[1])
                elif k == "H":
                    last_e["H"].append((int(v[0]), float(v[1])))
                elif k == "F":
                    last_f = {"text": ksc(v[0]), "default": float(v[1]), "G": []}
                    last_e["F"].append(last_f)
                elif k == "G":
                    last_f["G"].append((int(v[0]), float(v[1])))
                elif k in ("I", "J", "K"):
                    m[k].append((ksc(v[0]), int(v[1])))
                else:
                    die("line %d: unknown item %r" % (n, k))
            except (IndexError, ValueError, TypeError):
                die("line %d: malformed %r" % (n, line))
    return m


def build(m):
    pools = [Pool(), Pool(), Pool(), Pool()]
    sec = {s: [] for s in "ABCDEFGHIJK"}
    words = sorted(m["A"], key=lambda a: a["text"])
    for a in words:
        pools[0].text(a["text"])
    for a in words:
        b_first, c_first = len(sec["B"]), len(sec["C"])
        for morphs, score in sorted(a["C"], key=lambda c: analysis_key(c[0])):
            sec["C"].append(struct.pack("<If", pools[1].raw(analysis_bytes(morphs)), score))
        pairs = []
        for b in a["B"]:
            key = b["key"] if isinstance(b["key"], int) else pools[0].text(b["key"])
            pairs.append((key, b))
        for key, b in sorted(pairs, key=lambda p: p[0]):
            d_first = len(sec["D"])
            for morphs, score in sorted(b["D"], key=lambda c: analysis_key(c[0])):
                sec["D"].append(struct.pack("<If", pools[1].raw(analysis_bytes(morphs)), score))
            sec["B"].append(struct.pack("<iIf", key, d_first, b["default"]))
        sec["A"].append(struct.pack("<IIIf", b_first, pools[0].text(a["text"]), c_first, a["default"]))
    # Closing entries; an empty text and an empty analysis keep every pool
    # above 0 bytes.
    empty_text = pools[0].text(b"")
    sec["A"].append(struct.pack("<IIIf", len(sec["B"]), empty_text, len(sec["C"]), 0.0))
    sec["B"].append(struct.pack("<iIf", 0, len(sec["D"]), 0.0))
    empty = pools[1].raw(b"\0")
    if not sec["C"]:
        sec["C"].append(struct.pack("<If", empty, 0.0))
    if not sec["D"]:
        sec["D"].append(struct.pack("<If", empty, 0.0))
    for c in range(HEAD_CLASSES):
        e = m["E"].get(c, {"default": 0.0, "H": [], "F": []})
        f_first, h_first = len(sec["F"]), len(sec["H"])
        if c < HEAD_CLASSES - 1:
            for tail, score in sorted(e["H"]):
                sec["H"].append(struct.pack("<hHf", tail, 0, score))
            for f in sorted(e["F"], key=lambda f: f["text"]):
                g_first = len(sec["G"])
                for tail, score in sorted(f["G"]):
                    sec["G"].append(struct.pack("<hHf", tail, 0, score))
                sec["F"].append(struct.pack("<IIf", pools[2].text(f["text"]), g_first, f["default"]))
        sec["E"].append(struct.pack("<IIf", f_first, h_first, e["default"]))
    sec["F"].append(struct.pack("<IIf", pools[2].text(b""), len(sec["G"]), 0.0))
    for s in "GH":
        if not sec[s]:
            sec[s].append(struct.pack("<hHf", 0, 0, 0.0))
    for s in "IJK":
        for text, cls in sorted(m[s]):
            sec[s].append(struct.pack("<IhH", pools[3].text(text), cls, 0))
        if not sec[s]:
            sec[s].append(struct.pack("<IhH", pools[3].text(b""), -1, 0))
    body = b"".join(b"".join(sec[s]) for s in "ABCDEFGHIJK") + b"".join(bytes(p.data) for p in pools)
    total = HEADER + len(body) + 29
    head = bytearray(b"mardok analysis model".ljust(80, b"\0"))
    head += struct.pack("<IIff", m["V"], total, m["W"][0], m["W"][1]) + bytes(16)
    head += struct.pack("<11I", *[len(sec[s]) for s in "ABCDEFGHIJK"])
    head += struct.pack("<4I", *[len(p.data) for p in pools])
    assert len(head) == HEADER
    data = bytes(head) + body
    trailer = struct.pack(">H", crc16(0, data)) + b"CRC-16" + bytes(21)
    return data + trailer


# Tail classes of the texts the lexicon has: every ending (I), every
# particle and run of particles (J), the common symbols (K). Numbered in
# text order; I classes are even from 100, so that an ending after a
# predicate (class + 1) is a class of its own.
ENDING_TAGS = {"EF", "EC", "ER", "EN", "ET"}
PARTICLE_TAGS = {"PP", "PN"}
SYMBOLS = [".", ",", "?", "!", ":", ";", "(", ")", "[", "]", "\"", "'", "-", "/", "~", "*", "+", "=", "<", ">"]


def lexicon_classes(path):
    endings, particles = set(), set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            for item in fields[2:]:
                morphs = [m.rpartition("/") for m in item.split(",")[-1].split("+")]
                for text, _, tag in morphs:
                    if tag in ENDING_TAGS:
                        endings.add(text)
                    if tag in PARTICLE_TAGS:
                        particles.add(text)
                if morphs and all(tag in PARTICLE_TAGS for _, _, tag in morphs):
                    particles.add("".join(text for text, _, _ in morphs))
    key = lambda t: ksc(t)
    return {"I": [(ksc(t), 100 + 2 * i) for i, t in enumerate(sorted(endings, key=key))],
            "J": [(ksc(t), 1000 + i) for i, t in enumerate(sorted(particles, key=key))],
            "K": [(ksc(t), 2000 + i) for i, t in enumerate(SYMBOLS)]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--classes", help="closed-class lexicon whose endings, particles and symbols become the I, J "
                                      "and K classes (for tools/kwdata/kwestimate)")
    ap.add_argument("model")
    args = ap.parse_args()
    m = read_model(args.model)
    if args.classes:
        for s, items in lexicon_classes(args.classes).items():
            m[s] += items
    out = build(m)
    with open(args.out, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
