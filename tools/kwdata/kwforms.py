"""The written forms of verb and adjective stems whose last syllable merges
with the ending: the analyser looks words up as a stem followed by a tail
of its own syllables (먹 + 었다), so a form whose stem and ending share a
syllable (가지 + ㄴ written 가진, 만들 + ㅂ니다 written 만듭니다, 쉽 + 은
written 쉬운) has no such cut and is found only when the dictionary holds
the form itself. conjugated_forms() gives those forms with their analysis.

Invariants: every form it gives is a different spelling from the stem
(the regular forms need no entry), but for the ㄹ-final stem that is its
own form before the ending ㄹ; each analysis is the stem with its own
tag followed by the ending morphemes as the lexicon writes them (ㄴ/ER,
ㅂ니다/EF, 어/EC, 었/EP ...), so the term rules see a stem and its endings
exactly as for a regular form. Irregular stems are told by their shape and
tag: ㄹ-final stems drop the ㄹ (만들 → 만든), ㅂ-final adjectives and 돕
take 우/오 (쉽 → 쉬운, 돕 → 도와), ㅎ-final adjectives other than 좋 drop
the ㅎ (그렇 → 그런), 르-final stems double the ㄹ (다르 → 달라), 하
takes 여 (위하 → 위해).
"""

BASE = 0xAC00
# Final consonant indexes.
F_N, F_L, F_M, F_B, F_SS, F_H = 4, 8, 16, 17, 20, 27
# Vowel indexes.
V_A, V_AE, V_EO, V_E, V_YEO, V_O, V_WA, V_WAE, V_OE, V_U, V_WO, V_EU, V_I = 0, 1, 4, 5, 6, 8, 9, 10, 11, 13, 14, 18, 20
BRIGHT = {V_A, V_O}
VERBAL = ("VV", "AJ", "VX", "AX")

# Endings that begin with a consonant merged into an open last syllable:
# (the consonant, what follows the merged syllable, the ending morphemes).
MERGED = [
    (F_N, "", [("ㄴ", "ER")]), (F_N, "다", [("ㄴ다", "EF")]), (F_N, "데", [("ㄴ데", "EC")]),
    (F_N, "지", [("ㄴ지", "EC")]), (F_N, "다면", [("ㄴ다면", "EC")]),
    (F_L, "", [("ㄹ", "ER")]), (F_L, "까", [("ㄹ까", "EF")]), (F_L, "지", [("ㄹ지", "EC")]),
    # 할 수, 줄 때 written without their blank.
    (F_L, "수", [("ㄹ", "ER"), ("수", "NX")]), (F_L, "때", [("ㄹ", "ER"), ("때", "NX")]),
    (F_B, "니다", [("ㅂ니다", "EF")]), (F_B, "니까", [("ㅂ니까", "EF")]), (F_B, "시다", [("ㅂ시다", "EF")]),
    (F_M, "", [("ㅁ", "EN")]),
]
# After a contracted 어/아/여: what follows the contracted syllable and the
# ending morphemes, the vowel of the ending standing for 어, 아 or 여.
AFTER_VOWEL = [("", ["{v}/EC"]), ("서", ["{v}서/EC"]), ("야", ["{v}야/EC"]), ("도", ["{v}도/EC"]),
               ("요", ["{v}요/EF"])]
AFTER_PAST = [("", ["{v}ㅆ/EP"]), ("다", ["{v}ㅆ/EP", "다/EF"]), ("습니다", ["{v}ㅆ/EP", "습니다/EF"]),
              ("던", ["{v}ㅆ/EP", "던/ER"]), ("을", ["{v}ㅆ/EP", "을/ER"]), ("고", ["{v}ㅆ/EP", "고/EC"]),
              ("는데", ["{v}ㅆ/EP", "는데/EC"]), ("지만", ["{v}ㅆ/EP", "지만/EC"]),
              ("으며", ["{v}ㅆ/EP", "으며/EC"]), ("으면", ["{v}ㅆ/EP", "으면/EC"]),
              ("는지", ["{v}ㅆ/EP", "는지/EC"]), ("어요", ["{v}ㅆ/EP", "어요/EF"])]
# After a ㄹ-final stem has dropped its ㄹ before ㄴ, ㅂ, ㅅ and 는.
AFTER_DROPPED_L = [("는", [("는", "ER")]), ("는데", [("는데", "EC")]), ("는지", [("는지", "EC")]),
                   ("세요", [("세요", "EF")])]
# ㅂ-irregular: the ㅂ becomes 우 (or 오/와 after 도, 고), written as a syllable of its own.
AFTER_B = [("운", [("은", "ER")]), ("울", [("을", "ER")]), ("우면", [("으면", "EC")]), ("우며", [("으며", "EC")])]
B_IRREGULAR_VERBS = {"돕", "눕", "줍", "굽"}
PAST = {"어": "었", "아": "았", "여": "였"}


def split(s):
    i = ord(s) - BASE
    return i // 588, (i // 28) % 21, i % 28


def join(l, v, t):
    return chr(BASE + (l * 21 + v) * 28 + t)


def is_syllable(s):
    return 0xAC00 <= ord(s) <= 0xD7A3


def parse(morphs):
    out = []
    for m in morphs:
        text, _, tag = m.rpartition("/")
        out.append((text, tag))
    return out


def vowel_forms(head, contracted, ending_vowel):
    """Forms of a stem whose last syllable has become `contracted` (without
    a final consonant) before 어/아/여."""
    past = PAST[ending_vowel]
    l, v, _ = split(contracted)
    out = []
    for rest, ms in AFTER_VOWEL:
        out.append((head + contracted + rest, parse([m.format(v=ending_vowel) for m in ms])))
    for rest, ms in AFTER_PAST:
        out.append((head + join(l, v, F_SS) + rest,
                    parse([m.replace("{v}ㅆ", past).format(v=ending_vowel) for m in ms])))
    return out


def contracted_vowel(stem):
    """(head, contracted last syllable, ending vowel) of an open stem before
    어/아/여, or None when nothing contracts."""
    last = stem[-1]
    head = stem[:-1]
    l, v, t = split(last)
    if t != 0:
        return None
    if last == "하":
        return head, "해", "여"
    if v == V_EU:
        if len(stem) >= 2 and last == "르" and is_syllable(stem[-2]):
            pl, pv, pt = split(stem[-2])
            if pt == 0:
                vowel = "아" if pv in BRIGHT else "어"
                return stem[:-2] + join(pl, pv, F_L), join(5, V_A if pv in BRIGHT else V_EO, 0), vowel
        bright = len(stem) >= 2 and is_syllable(stem[-2]) and split(stem[-2])[1] in BRIGHT
        return head, join(l, V_A if bright else V_EO, 0), "아" if bright else "어"
    table = {V_I: (V_YEO, "어"), V_O: (V_WA, "아"), V_U: (V_WO, "어"), V_OE: (V_WAE, "어")}
    if v in table:
        nv, vowel = table[v]
        if l == 11 and v == V_I and len(stem) == 1:  # 이 + 어 stays 이어
            return None
        return head, join(l, nv, 0), vowel
    if v in (V_A, V_EO):
        # 가 + 아 is written 가: only the past form differs from the stem.
        return head, last, "아" if v == V_A else "어"
    return None


def final_l(stem):
    """True when the stem ends in a syllable with the final ㄹ."""
    return bool(stem) and is_syllable(stem[-1]) and split(stem[-1])[2] == F_L


def conjugated_forms(stem, tag):
    """[(written form, [(text, tag)...])] of a stem of a verbal tag."""
    if not stem or not all(is_syllable(c) for c in stem) or tag not in VERBAL:
        return []
    last, head = stem[-1], stem[:-1]
    l, v, t = split(last)
    out = []
    if t == 0:
        for final, rest, ending in MERGED:
            out.append((head + join(l, v, final) + rest, ending))
        cv = contracted_vowel(stem)
        if cv:
            h, c, vowel = cv
            forms = vowel_forms(h, c, vowel)
            if c == last and h == head:
                forms = [f for f in forms if f[0] != stem and not f[0].startswith(stem + "서")
                         and not f[0].startswith(stem + "야") and not f[0].startswith(stem + "도")
                         and not f[0].startswith(stem + "요")]
            out += forms
    elif t == F_L:
        # The stem alone is also the stem and ㄹ (만들 수, 만들 때).
        out.append((stem + " ", [("ㄹ", "ER")]))
        open_last = join(l, v, 0)
        for final, rest, ending in MERGED:
            if final in (F_N, F_B):
                out.append((head + join(l, v, final) + rest, ending))
        for rest, ending in AFTER_DROPPED_L:
            out.append((head + open_last + rest, ending))
    elif t == F_B and (tag in ("AJ", "AX") or stem in B_IRREGULAR_VERBS):
        open_last = join(l, v, 0)
        for rest, ending in AFTER_B:
            out.append((head + open_last + rest, ending))
        wo = "와" if v == V_O and len(stem) == 1 else "워"
        vowel = "아" if wo == "와" else "어"
        out += vowel_forms(head + open_last, wo, vowel)
    elif t == F_H and tag in ("AJ", "AX") and stem != "좋" and not stem.endswith("좋"):
        open_last = join(l, v, 0)
        out.append((head + join(l, v, F_N), [("ㄴ", "ER")]))
        out.append((head + join(l, v, F_L), [("ㄹ", "ER")]))
        out.append((head + open_last + "면", [("으면", "EC")]))
    result = []
    for form, ending in out:
        form = form.rstrip()
        if form != stem or ending == [("ㄹ", "ER")]:
            result.append((form, [(stem, tag)] + list(ending)))
    return result
