#!/usr/bin/env python3
"""Builds the keyword library's system dictionary (k0llf.dat) from Debian's
Korean data and our own closed-class lexicon.

Sources:
  --hunspell ko.dic     hunspell-ko's word list (NFD jamo, flags by AF alias):
                        nouns, pronouns, numerals, counters, verb and
                        adjective stems (the word less its final 다), adverbs
  --hanja hanja.txt     libhangul-data's readings: Hanja words whose reading
                        is a hunspell noun become entries whose one morpheme is
                        the Hangul reading, tagged NN
  --lexicon FILE        keywords/data/closed-class.txt (particles, endings,
                        copula forms, suffixes, numerals, counters...), or a
                        test's fixture lexicon; may be given more than once
  --corpus DIR          HTML files whose Hangul words are counted (may be
                        given more than once: gimp-help-ko, debian-faq-ko):
                        to choose what the format's limits leave out, to
                        order a noun and a verb of the same spelling, and to
                        learn the nouns (loanwords) no word list has

The analyser reads a word as a stem and a tail of its own syllables, so
the forms whose ending merges into the stem's last syllable (가진, 만듭니다,
쉬운, 위해) are entries of their own, made from every stem by kwforms.py.

The layout is the one keywords/k0llf-format.md shows. Its limits force these
choices:
  - a morpheme record is addressed by a 16-bit offset and a 15-bit index, so
    all records together must fit in 65,535 bytes and number at most 32,767.
    Morphemes that are a span of the word share a few records (one per tag
    and span), but a Hanja word's Hangul reading needs a record of its own:
    Hanja words are taken in the order of how often their reading occurs in
    the corpus (most frequent first, then in hanja.txt order) until 60,000
    bytes of records are used; the rest are left out;
  - child and entry offsets are 23 bits relative to their node: a node's
    subtree must lie within 8 MiB of it. Nodes are written in depth-first
    order right before their subtrees, which keeps every offset far below
    that; the writer stops with an error rather than write a wrong one;
  - an entry holds at most 63 analyses of at most 63 morphemes, and a span
    starts within the first 63 characters; longer ones are dropped with a
    warning (none occur in the sources);
  - the root index has one slot per code page 949 code (32,383 slots, under
    the 32,767 a signed 16-bit count allows); words with a character that
    code page 949 cannot write are left out.

Syllable flags (section 6), one byte per code page 949 code 0x8141-0xC8FE,
for the connection classes' masks: 0x01 the syllable has a final consonant,
0x02 it has none, 0x04 its vowel is bright (ㅏ ㅑ ㅗ ㅘ ㅛ ㅐ ㅚ ㅙ: takes 아),
0x08 it is dark (takes 어), 0x10 its final consonant is ㄹ. Non-syllables 0.

Usage: kwdata.py --out k0llf.dat [--hunspell F] [--hanja F] [--lexicon F]...
                 [--corpus DIR]... [--version DIGITS]
"""
import argparse
import collections
import os
import re
import struct
import sys
import unicodedata

import kwforms

FINE_TAGS = ["WB", "NN", "NC", "NM", "NP", "NX", "NW", "NT", "NU", "ND", "NR", "NK", "VV", "VX", "AJ",
             "AX", "AD", "AC", "AE", "DT", "DU", "DN", "IJ", "PP", "PN", "CP", "EF", "EC", "ER", "EN",
             "EP", "ET", "SF", "PF", "SV", "SJ", "SN", "ST", "SU", "SY", "UK", "UC", "XX", "WE"]
TAG = {n: i for i, n in enumerate(FINE_TAGS)}

# hunspell-ko 0.7.92: what each AF alias of ko.dic holds (see the examples
# in the comments); aliases not listed hold inflected forms, digits and
# letters, which give no stems. The auxiliary verbs (36) are main verbs
# first (먹다, 보다, 주다), and auxiliaries after them.
HUNSPELL_CLASSES = {
    "": ("NN", None),   # nouns in -적 and the like
    "10": ("NN", None), "25": ("NN", None),
    "8": ("NP", None), "19": ("NP", None), "20": ("NP", None), "21": ("NP", None),
    "22": ("NP", None), "23": ("NP", None),
    "9": ("NU", None), "24": ("NU", None),
    "11": ("NR", None), "12": ("NR", None), "13": ("NR", None), "14": ("NR", None),
    "15": ("NR", None), "16": ("NR", None), "17": ("NR", None), "18": ("NR", None),
    "26": ("NR", None), "27": ("NR", None), "28": ("NR", None), "29": ("NR", None),
    "67": ("AD", None),
    # verbs and adjectives: the stem is the word without its final 다
    "33": ("VV", "다"), "34": ("VV", "다"), "35": ("VV", "다"), "36": ("VV+VX", "다"),
    "37": ("VV", "다"), "38": ("AX", "다"), "39": ("AX", "다"), "40": ("AX", "다"),
    "41": ("AX", "다"), "42": ("VV", "다"), "43": ("VV", "다"), "44": ("VV", "다"),
    "45": ("VV", "다"), "46": ("AJ", "다"), "47": ("AJ", "다"), "48": ("AJ", "다"),
    "49": ("AJ", "다"), "50": ("VV", "다"), "51": ("AJ", "다"), "52": ("VV", "다"),
    "53": ("AJ", "다"), "54": ("VV", "다"), "55": ("VV", "다"), "56": ("VV", "다"),
    "57": ("AJ", "다"), "58": ("VV", "다"), "59": ("AJ", "다"), "60": ("VV", "다"),
    "61": ("AJ", "다"), "62": ("AJ", "다"), "63": ("AJ", "다"), "64": ("VV", "다"),
    "65": ("VV", "다"), "66": ("AJ", "다"),
}

RECORD_BUDGET = 60000


def die(text):
    sys.stderr.write("kwdata: %s\n" % text)
    sys.exit(1)


def ksc_codes(text):
    """The code page 949 codes of a text, or None when it has no such form."""
    try:
        b = text.encode("cp949")
    except UnicodeEncodeError:
        return None
    codes, i = [], 0
    while i < len(b):
        if b[i] >= 0x80:
            codes.append(b[i] * 256 + b[i + 1])
            i += 2
        else:
            codes.append(b[i])
            i += 1
    return tuple(codes)


class Dictionary:
    def __init__(self):
        self.words = [collections.OrderedDict(), collections.OrderedDict()]  # forward, backward
        self.whole = [set(), set()]
        self.records = collections.OrderedDict()  # record bytes -> index
        self.record_bytes = 0
        self.particles = []  # the lexicon's particle tails: (word, analysis)
        self.lexicon_forms = set()  # the lexicon's forward words read as verbs

    def add(self, direction, word, analysis, whole_only=False, before=None):
        """analysis: (left, right, [(text, tag)]); word and texts are str.
        before: a test of an analysis already stored; the new one goes
        before the first that passes it (else last)."""
        w = ksc_codes(word)
        if not w:
            return False
        morphs = []
        for text, tag in analysis[2]:
            c = ksc_codes(text)
            if c is None or tag not in TAG:
                return False
            morphs.append((c, TAG[tag]))
        entry = self.words[direction].setdefault(w, [])
        a = (analysis[0], analysis[1], tuple(morphs))
        if a not in entry:
            if len(entry) >= 63 or len(morphs) > 63:
                sys.stderr.write("kwdata: entry of %s too big, analysis dropped\n" % word)
                return False
            at = len(entry)
            if before is not None:
                at = next((i for i, old in enumerate(entry) if before(old)), at)
            entry.insert(at, a)
        if whole_only:
            self.whole[direction].add(w)
        return True

    def record(self, data):
        if data not in self.records:
            self.records[data] = len(self.records)
            self.record_bytes += len(data)
        return self.records[data]

    def morpheme_refs(self, word, morphs):
        refs, p = [], 0
        for codes, tag in morphs:
            n = len(codes)
            if word[p:p + n] == codes and p <= 63:
                if p == 0 and n == len(word):
                    data = bytes([0, tag])
                else:
                    data = bytes([0x80 | p, p + n - 1, tag])
                p += n
            else:
                k = 0
                while k < n and p + k < len(word) and word[p + k] == codes[k]:
                    k += 1
                if k > 0 and p <= 63 and n - k <= 255:
                    extra = codes[k:]
                    data = bytes([0xC0 | p, p + k - 1, len(extra)]) + b"".join(
                        struct.pack("<H", c) for c in extra) + bytes([tag])
                    p += k
                else:
                    if n > 63:
                        return None
                    data = bytes([0x40 | n]) + b"".join(struct.pack("<H", c) for c in codes) + bytes([tag])
            refs.append(self.record(data))
        return refs

    def entry_bytes(self, direction, word, analyses):
        key = word if direction == 0 else word[::-1]
        # Morpheme spans run over the word as written, in both directions.
        out = bytearray()
        good = []
        for left, right, morphs in analyses:
            refs = self.morpheme_refs(word, morphs)
            if refs is None:
                continue
            good.append((left, right, refs))
        flag = 0x80 if word in self.whole[direction] else 0x40
        out.append(flag | len(good))
        for left, right, refs in good:
            g = len(refs) | (0x80 if left else 0) | (0x40 if right else 0)
            out.append(g)
            if left:
                out.append(left)
            if right:
                out.append(right)
            for r in refs:
                if r >= 32768:
                    die("more than 32,767 morpheme records")
                out += bytes([r]) if r < 0x80 else bytes([0x80 | (r >> 8), r & 0xFF])
        del key
        return bytes(out)


def build_trie(d, direction):
    """Root index bytes and the trie-and-entry area of one direction."""
    root = {}
    for word, analyses in d.words[direction].items():
        key = word if direction == 0 else word[::-1]
        node = root
        for c in key:
            node = node.setdefault(c, {})
        node[None] = d.entry_bytes(direction, word, analyses)
    area = bytearray()

    def put_entry(e):
        at = len(area)
        area.extend(e)
        return at

    def put_node(node):
        o = len(area)
        children = sorted(k for k in node if k is not None)
        has_entry = None in node
        area.extend(struct.pack("<H", (0x8000 if has_entry else 0) | len(children)))
        v_at = len(area)
        if has_entry:
            area.extend(b"\0\0\0")
        for c in children:
            area.extend(struct.pack("<H", c))
        vals_at = len(area)
        area.extend(b"\0\0\0" * len(children))
        if has_entry:
            rel = put_entry(node[None]) - o
            check(rel)
            area[v_at:v_at + 3] = rel.to_bytes(3, "little")
        for i, c in enumerate(children):
            child = node[c]
            if list(child.keys()) == [None]:
                rel = put_entry(child[None]) - o
                check(rel)
                val = 0x800000 | rel
            else:
                rel = put_node(child) - o
                check(rel)
                val = rel
            area[vals_at + 3 * i:vals_at + 3 * i + 3] = val.to_bytes(3, "little")
        return o

    def check(rel):
        if not 0 < rel < 0x800000:
            die("a child lies beyond the 23-bit offset range")

    slots = [-1] * 0x7E7F
    for c in sorted(root):
        slot = c if c < 0x80 else c - 0x8080
        if not 0 <= slot < len(slots):
            continue
        child = root[c]
        if list(child.keys()) == [None]:
            slots[slot] = -0x80000000 | put_entry(child[None])
        else:
            slots[slot] = put_node(child)
    if not area:
        area.append(0)
    return b"".join(struct.pack("<i", s) for s in slots), bytes(area)


def morpheme_area(d):
    recs = list(d.records.keys())
    if len(recs) > 32767:
        die("more than 32,767 morpheme records")
    offs, body = [], bytearray()
    for r in recs:
        offs.append(len(body))
        body += r
    if len(body) > 0xFFFF:
        die("morpheme records exceed 65,535 bytes")
    return struct.pack("<h", len(recs)) + b"".join(struct.pack("<H", o) for o in offs) + bytes(body)


def syllable_table():
    bright = set("ㅏㅑㅗㅘㅛㅐㅚㅙ")
    vowels = [chr(0x314F + i) for i in range(21)]
    out = bytearray(0xC8FE - 0x8100 + 1)
    for code in range(0x8141, 0xC8FF):
        try:
            ch = bytes([code >> 8, code & 0xFF]).decode("cp949")
        except UnicodeDecodeError:
            continue
        cp = ord(ch)
        if not 0xAC00 <= cp <= 0xD7A3:
            continue
        s = cp - 0xAC00
        final = s % 28
        vowel = vowels[(s // 28) % 21]
        f = 0x01 if final else 0x02
        f |= 0x04 if vowel in bright else 0x08
        if final == 8:  # ㄹ
            f |= 0x10
        out[code - 0x8100] = f
    return struct.pack("<H", len(out)) + bytes(out)


def crc16(crc, data):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def read_lexicon(d, path):
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            where = fields[0]
            if where.rstrip("!") not in ("F", "B") or len(fields) < 3:
                die("%s:%d: bad line" % (path, n))
            direction = 0 if where[0] == "F" else 1
            for item in fields[2:]:
                left = right = 0
                parts = item.split(",")
                for p in parts[:-1]:
                    if p.startswith("L="):
                        left = int(p[2:])
                    elif p.startswith("R="):
                        right = int(p[2:])
                morphs = []
                for m in parts[-1].split("+"):
                    text, _, tag = m.rpartition("/")
                    morphs.append((text, tag))
                if not d.add(direction, fields[1], (left, right, morphs), where.endswith("!")):
                    die("%s:%d: cannot store %s" % (path, n, item))
                if direction == 0 and morphs[0][1] in kwforms.VERBAL:
                    d.lexicon_forms.add(fields[1])
                if direction == 1 and all(tag == "PP" for _, tag in morphs):
                    d.particles.append((fields[1], (left, right, morphs)))
                # Every form of the suffix 하/SV also joins a two-syllable
                # noun of right class 58 (see hunspell_analyses).
                if morphs[0] == ("하", "SV") and left == 0:
                    d.add(direction, fields[1], (79, right, morphs), where.endswith("!"))


# Particles that follow a noun and are no verb ending, and endings that
# follow a verb or adjective stem and are no particle: the contexts that
# tell a noun from a stem of the same spelling in the corpus. 은, 는, 을
# and the like are both, so they tell nothing.
NOUN_CONTEXTS = ["를", "가", "이", "의", "에", "에서", "에게", "로", "으로", "와", "과", "도", "만", "까지",
                 "부터", "처럼", "보다"]
STEM_CONTEXTS = ["고", "다", "게", "지", "면", "으면", "습니다", "는데", "지만", "어서", "아서", "어야",
                 "아야", "어요", "아요", "었다", "았다", "겠다"]
# Particles that mark a corpus word as a noun the word lists lack (the
# loanwords of the texts: 레이어를, 레이어의). Each holds after the final
# consonant it names: True after one, False after none, None after either.
LEARN_PARTICLES = {"를": False, "을": True, "의": None, "에서": None, "에게": None, "로": False,
                   "으로": True, "와": False, "과": True, "에": None, "가": False, "이": True}
HANGUL = re.compile("[가-힣]+")
# The suffixes that make a verb of a noun (선택하다, 나열되다, 회전시키다).
VERB_SUFFIXES = ["시키", "하", "되"]


def has_final(syllable):
    return (ord(syllable) - 0xAC00) % 28 != 0


def hunspell_stems(path):
    """hunspell-ko's stems in file order: stem -> its tags in order."""
    stems = collections.OrderedDict()
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            word, _, flag = line.rstrip("\n").partition("/")
            cls = HUNSPELL_CLASSES.get(flag)
            if cls is None:
                continue
            word = unicodedata.normalize("NFC", word)
            tags, ending = cls
            if ending:
                if not word.endswith(ending) or len(word) < 2:
                    continue
                word = word[:-len(ending)]
            have = stems.setdefault(word, [])
            for tag in tags.split("+"):
                # hunspell lists some common nouns only as counters (시간,
                # 단계, 페이지); a counter of two or more syllables is a
                # noun first.
                if tag == "NU" and len(word) >= 2 and "NN" not in have:
                    have.append("NN")
                if tag not in have:
                    have.append(tag)
    return stems


def stem_first(word, counts):
    """True when the corpus gives no more evidence for the noun than for the
    verb or adjective stem of the same spelling (먹, 가, 작 are verbs and
    adjectives far more often than nouns)."""
    noun = sum(counts.get(word + p, 0) for p in NOUN_CONTEXTS)
    stem = sum(counts.get(word + e, 0) for e in STEM_CONTEXTS)
    return stem >= noun


def alone_first(word, counts):
    """True when the corpus shows the word alone five times or more, ten
    times as often as with a noun's particles, and with them at most twice:
    대한, 다른 and 가장 stand alone as a verb form or an adverb, while 선
    and 줄 take particles as the nouns they are, 그림 (alone as a caption)
    and 현재 take them often enough, and a word seen a few times tells
    nothing."""
    noun = sum(counts.get(word + p, 0) for p in NOUN_CONTEXTS)
    alone = counts.get(word, 0)
    return alone >= 5 and alone >= 10 * noun and noun <= 2


def hunspell_analyses(stems, counts):
    """The analyses of every stem, in the order the analyser should rank them
    when nothing else tells them apart: word -> [(left, right, morphemes)].

    hunspell lists derived words whole; the grammar splits them:
      - a verb 하다 of a noun (선택하다) is the noun followed by the suffix
        하/SV: its stem 선택하 reads 선택/NN+하/SV, one dictionary piece as
        the whole stem was, so every ending still joins it, and 선택하면
        reads 선택/NN+하/SV+면/EC; so are the verbs in 되다 and 시키다 of a
        noun (나열되다, 회전시키다). A noun of two syllables also gets a
        reading of right class 58, which joins only 하/SV (whose forms take
        left class 79) and gains the class's cost, so that 저장하고 reads
        the suffix and an ending before the noun and the particle 하고;
      - a noun in 기 of a verb stem (읽기) is the stem and the nominal
        ending 기/EN (the ranking would take the one-morpheme noun before
        the split of the same score); a noun in 기 of an adjective (크기)
        stays a noun;
      - a noun in 적 of a noun of two or more syllables (자동적) is that
        noun and the suffix 적/SF.
    Verb and adjective stems come before a noun of the same spelling unless
    the corpus shows the noun more often."""
    nouns = {w for w, tags in stems.items() if "NN" in tags}
    split_ha = {w for w, tags in stems.items()
                if "VV" in tags and len(w) >= 3 and w.endswith("하") and w[:-1] in nouns}
    out = collections.OrderedDict()
    for word, tags in stems.items():
        readings = []
        for tag in tags:
            verb_suffix = [x for x in VERB_SUFFIXES if word.endswith(x) and word[:-len(x)] in nouns]
            if tag == "VV" and verb_suffix and len(word) - len(verb_suffix[0]) >= 2:
                x = verb_suffix[0]
                readings.append((0, 0, [(word[:-len(x)], "NN"), (x, "SV")]))
                continue
            if tag == "NN" and len(word) >= 3 and word.endswith("적") and word[:-1] in nouns:
                readings.append((0, 0, [(word[:-1], "NN"), ("적", "SF")]))
                continue
            readings.append((0, 0, [(word, tag)]))
            if tag == "NN" and len(word) == 2 and word + "하" in split_ha:
                readings.append((0, 58, [(word, "NN")]))
        stem = word[:-1]
        stem_tags = stems.get(stem, [])
        if word.endswith("기") and len(word) >= 2 and "NN" in tags and "VV" in stem_tags and "AJ" not in stem_tags:
            if stem in split_ha:
                split = (0, 0, [(stem[:-1], "NN"), ("하", "SV"), ("기", "EN")])
            else:
                split = (0, 0, [(stem, "VV"), ("기", "EN")])
            readings = [split] + [r for r in readings if r[2] != [(word, "NN")]]
        verbal = [r for r in readings if r[2][0][1] in ("VV", "VX", "AJ", "AX")]
        if verbal and any(r[2][0][1] == "NN" for r in readings) and stem_first(word, counts):
            readings = verbal + [r for r in readings if r not in verbal]
        # An adverb spelt like a noun (가장, 사실) is read as the adverb
        # when the corpus shows the spelling alone more often than with a
        # noun's particles; the noun still reads before a particle.
        adverb = [r for r in readings if r[2][0][1] == "AD"]
        if adverb and readings[0][2][0][1] == "NN" and alone_first(word, counts):
            readings = adverb + [r for r in readings if r not in adverb]
        if readings:
            out[word] = readings
    return out, nouns


def learned_nouns(counts, d, stems):
    """Nouns of the corpus that no word list has: a word that stands in the
    corpus with two or more different particles of LEARN_PARTICLES, three
    times or more in all, that fit its final consonant, and that is neither
    a known word nor made of one (a known noun before or after it, a verb's
    nominal form). Sorted, so the build does not depend on the corpus's
    order."""
    known = set(stems)
    nouns = {w for w, tags in stems.items() if "NN" in tags}
    seen = collections.defaultdict(collections.Counter)
    for word, n in counts.items():
        for p, final in LEARN_PARTICLES.items():
            x = word[:-len(p)]
            if len(x) >= 2 and word.endswith(p) and (final is None or has_final(x[-1]) == final):
                seen[x][p] += n
    out = []
    for x, ps in sorted(seen.items()):
        if len(ps) < 2 or sum(ps.values()) < 3 or x in known or ksc_codes(x) is None:
            continue
        if d.words[0].get(ksc_codes(x)):
            continue
        if any(x[:i] in nouns and (x[i:] in "들적" or (x[i:] in nouns and (i >= 2 or len(x) - i >= 2)))
               for i in range(1, len(x))):
            continue
        if x[-1] in "기음" and x[:-1] in known:
            continue
        out.append(x)
    return out


def read_hunspell(d, path, counts):
    stems = hunspell_stems(path)
    # hunspell's numerals include the old units of 10^20 and beyond (class
    # 27: 재, 해, 항하사...); where our lexicon has the same syllable as a
    # prefix (재설치), that is what it is.
    for word, tags in stems.items():
        w = ksc_codes(word)
        if "NR" in tags and any(a[2] == ((w, TAG["PF"]),) for a in d.words[0].get(w, [])):
            tags.remove("NR")
    analyses, nouns = hunspell_analyses(stems, counts)
    for word, readings in analyses.items():
        for r in readings:
            d.add(0, word, r)
    learned = learned_nouns(counts, d, stems)
    for x in learned:
        d.add(0, x, (0, 0, [(x, "NN")]))
        nouns.add(x)
    sys.stderr.write("kwdata: %d nouns learned from the corpus\n" % len(learned))
    return nouns


def add_conjugated_forms(d, counts):
    """The forms of every stem whose ending merges into its last syllable
    (kwforms.py), for the stems of the forward dictionary so far (hunspell's
    and the lexicon's). Where a form is spelt like a noun, the form takes
    the noun's place when the corpus shows the spelling standing alone
    (alone_first: 대한, 위해); otherwise the noun keeps the spelling and the
    form is left out (선을, 선이 keep 선 the noun, not the form of 서다)."""
    nominal = {TAG[t] for t in ("NN", "NC", "NP", "NU", "NR", "NX")}
    common = (TAG["NN"], TAG["NC"])
    verbal = set()
    stems = []
    for w, analyses in d.words[0].items():
        for _, _, morphs in analyses:
            if len(morphs) == 1 and FINE_TAGS[morphs[0][1]] in kwforms.VERBAL:
                stems.append((bytes_text(w), FINE_TAGS[morphs[0][1]]))
                verbal.add(bytes_text(w))
    nouns = {bytes_text(w) for w, a in d.words[0].items() if any(m[0][1] in common for _, _, m in a)}
    added = 0
    for stem, tag in stems:
        # A verb or adjective of a noun and 하, 되 or 시키 (만족하, 필요하)
        # merges in the lexicon's tails of the suffix (한, 할, 합니다), so
        # that its noun is read; only a noun of one syllable (위하, 대하)
        # leaves the stem whole.
        if any(stem.endswith(x) and len(stem) - len(x) >= 2 and stem[:-len(x)] in nouns for x in VERB_SUFFIXES):
            continue
        for form, morphs in kwforms.conjugated_forms(stem, tag):
            # A ㄹ-stem that has dropped its ㄹ may be spelt like another
            # stem and one of its endings (가는 of 갈다 and 가늘다 is 가 +
            # 는); the regular reading is the common one.
            if kwforms.final_l(stem) and regular_reading(d, form, verbal, nouns):
                continue
            w = ksc_codes(form)
            # 하 + 여 written 해 makes nouns of many spellings (분해, 이해)
            # and stands alone as the form only in the few verbs the
            # lexicon lists (위해, 대해, 통해): a form the lexicon lists
            # comes first, another 해 never displaces a noun.
            merged_ha = stem.endswith("하") and form[len(stem) - 1:len(stem)] in ("해", "했")
            first = form in d.lexicon_forms or (alone_first(form, counts) and not merged_ha)
            # A noun of the same spelling is kept before the form (그림,
            # 줄, 선) unless the corpus shows the spelling standing alone.
            if not first and w in d.words[0] and any(a[2][0][1] in nominal for a in d.words[0][w]):
                continue
            before = (lambda a: a[2][0][1] in nominal) if first else None
            if d.add(0, form, (0, 0, morphs), before=before):
                added += 1
            # The analyser ranks one morpheme before two of the same score,
            # so a common noun of the same spelling would still win: where
            # the form comes first, the noun goes (대한, 위해, 할).
            if first and w in d.words[0]:
                d.words[0][w] = [a for a in d.words[0][w]
                                 if not (len(a[2]) == 1 and a[2][0][1] in common and a[2][0][0] == w)]
    sys.stderr.write("kwdata: %d conjugated forms of %d stems\n" % (added, len(stems)))


def regular_reading(d, form, verbal, nouns):
    """True when the form is a verbal stem followed by an ending tail of
    the backward dictionary, or a noun followed by a case particle (내부는
    is no form of 내불다)."""
    endings = {TAG[t] for t in ("EF", "EC", "ER", "EN", "EP")}
    for k in range(1, len(form)):
        head, rest = form[:k], form[k:]
        tail = d.words[1].get(ksc_codes(rest) or ())
        if head in verbal and tail and any(a[2][0][1] in endings for a in tail):
            return True
        if head in nouns and rest in ("은", "는", "을", "를", "이", "가", "의", "에", "도"):
            return True
    return False


def drop_split_nouns(d, counts):
    """A noun spelt like a dependent noun and a particle (수도: 수 + 도 of
    할 수도 있다), or like a noun the corpus shows with other particles ten
    times or more and a particle (창의: 창 + 의, not 創意), that the corpus shows
    alone and hardly ever with a particle of its own is that split: the
    one-morpheme noun would always win over it, so it goes."""
    def noun_evidence(x):
        return sum(counts.get(x + p, 0) for p in NOUN_CONTEXTS)

    nx, nn = TAG["NX"], (TAG["NN"], TAG["NC"])
    dependent = {bytes_text(w) for w, a in d.words[0].items()
                 if any(len(m) == 1 and m[0][1] == nx for _, _, m in a)}
    nouns = {bytes_text(w) for w, a in d.words[0].items()
             if any(len(m) == 1 and m[0][1] in nn for _, _, m in a) and noun_evidence(bytes_text(w)) >= 10}
    particles = {p for p, _ in d.particles}
    # After a noun only the case particles that hardly ever end a noun of
    # their own (주요 is no 주 + 요, 정도 no 정 + 도).
    case_particles = {"의", "을", "를", "은", "는", "에", "와", "과"}
    common = nn

    def split(word):
        for k in range(1, len(word)):
            x, p = word[:k], word[k:]
            # The host's particles other than this one, so that the word
            # does not vouch for itself (정의 is no 정 + 의).
            strong = x in nouns and noun_evidence(x) - counts.get(word, 0) >= 10
            if (x in dependent and p in particles) or (strong and p in case_particles):
                return True
        return False

    for w in list(d.words[0]):
        word = bytes_text(w)
        if not split(word):
            continue
        if not alone_first(word, counts):
            continue
        kept = [a for a in d.words[0][w] if not (len(a[2]) == 1 and a[2][0][1] in common)]
        if kept:
            d.words[0][w] = kept
        else:
            del d.words[0][w]


def add_lone_particles(d, counts):
    """A particle written apart from its word (after a quote or an English
    word: --no-fonts 을) is a whole word of its own: a forward entry that
    counts only as the whole word. That flag holds for the whole entry, so
    a forward word spelt the same keeps its entry (가 stays the verb stem
    that 가고 begins with), unless the corpus shows the spelling alone and
    hardly ever with a particle (에, 은 and 의 are nouns too rare to
    matter), when the particle takes the entry's place."""
    for word, analysis in d.particles:
        w = ksc_codes(word)
        if not w:
            continue
        if w in d.words[0] and w not in d.whole[0]:
            numeral = any(a[2][0][1] in (TAG["NU"], TAG["NR"]) for a in d.words[0][w])
            if numeral or not alone_first(word, counts):
                continue  # 도 of 45도 stays the counter
            del d.words[0][w]
        d.add(0, word, analysis, True)


def bytes_text(codes):
    return b"".join(bytes([c >> 8, c & 0xFF]) if c >= 0x80 else bytes([c]) for c in codes).decode("cp949")


def corpus_counts(paths):
    counts = collections.Counter()
    for path in paths or []:
        # A missing corpus would give another dictionary without a word:
        # the build stops instead.
        if not os.path.isdir(path):
            sys.exit("kwdata: corpus folder %s is missing (tools/deps.sh installs its package)" % path)
        for name in sorted(os.listdir(path)):
            if name.endswith(".html"):
                with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                    counts.update(HANGUL.findall(f.read()))
    return counts


def read_hanja(d, path, nouns, counts):
    words = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f):
            parts = line.rstrip("\n").split(":")
            if line.startswith("#") or len(parts) < 2:
                continue
            reading, hanja = parts[0], parts[1]
            if len(hanja) < 2 or len(reading) != len(hanja) or reading not in nouns:
                continue
            words.append((-counts.get(reading, 0), n, hanja, reading))
    words.sort()
    taken = 0
    for _, _, hanja, reading in words:
        if d.record_bytes >= RECORD_BUDGET:
            break
        if d.add(0, hanja, (0, 0, [(reading, "NN")])):
            w = ksc_codes(hanja)
            d.entry_bytes(0, w, d.words[0][w])  # registers the reading's record
            taken += 1
    return taken, len(words)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--hunspell")
    ap.add_argument("--hanja")
    ap.add_argument("--lexicon", action="append", default=[])
    ap.add_argument("--corpus", action="append", default=[])
    ap.add_argument("--version", default="0000000001")
    args = ap.parse_args()

    d = Dictionary()
    for lex in args.lexicon:
        read_lexicon(d, lex)
    counts = corpus_counts(args.corpus)
    nouns = read_hunspell(d, args.hunspell, counts) if args.hunspell else set()
    if args.hunspell:
        add_conjugated_forms(d, counts)
    drop_split_nouns(d, counts)
    add_lone_particles(d, counts)
    # Span and stored records of every entry so far, before the Hanja words
    # draw on what is left of the budget.
    for direction in (0, 1):
        for w, a in d.words[direction].items():
            d.entry_bytes(direction, w, a)
    if args.hanja:
        taken, offered = read_hanja(d, args.hanja, nouns, counts)
        sys.stderr.write("kwdata: %d of %d Hanja words taken\n" % (taken, offered))

    sections = []
    for direction in (0, 1):
        root, area = build_trie(d, direction)
        sections += [root, area]
    morphs = morpheme_area(d)
    sections = [sections[0], sections[1], morphs, sections[2], sections[3], morphs, syllable_table()]
    header = b"".join(struct.pack("<i", len(s)) for s in sections)
    crc = 0
    for s in sections:
        crc = crc16(crc, s[:128])
    version = (args.version + "0" * 10)[:10]
    trailer = struct.pack(">H", crc) + b"CRC-16" + b" " + version.encode("ascii") + b" " * 10
    assert len(trailer) == 29
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header)
        for s in sections:
            f.write(s)
        f.write(trailer)
    os.replace(tmp, args.out)
    sys.stderr.write("kwdata: %s: %d forward and %d backward words, %d morpheme records (%d bytes)\n" % (
        args.out, len(d.words[0]), len(d.words[1]), len(d.records), d.record_bytes))


if __name__ == "__main__":
    main()
