// The 63 scoring rules of a join and the rule matrix that selects them; see
// mk-join.h. Each rule is a list of clauses tried in order: the first that
// holds gives the result, none gives 0. Rules whose clauses are the same
// share one function.
#include "keywords/mk-join.h"
#include "keywords/mk-tags.h"

namespace {

// Decides whether two neighbouring morphemes may join, and at what score. The tags on both sides
// of the join select a matrix cell: 0 lets the join pass, a value below 64 is a tag that refuses
// it when L2 has that tag, and a higher one selects a scoring rule through the table of functions.
// A rule only reads the features it is given, so the rules share no state and can be called in any
// order. It answers with a refusal, a negative score, or 0 for no objection.
const int X = MARDOK_REFUSED;

enum {
  NN = MARDOK_TAG_NN, NC = MARDOK_TAG_NC, NM = MARDOK_TAG_NM, NP = MARDOK_TAG_NP, NW = MARDOK_TAG_NW,
  NT = MARDOK_TAG_NT, NU = MARDOK_TAG_NU, NR = MARDOK_TAG_NR, NK = MARDOK_TAG_NK, VV = MARDOK_TAG_VV,
  AX = MARDOK_TAG_AX, AJ = MARDOK_TAG_AJ, AD = MARDOK_TAG_AD, DT = MARDOK_TAG_DT, DU = MARDOK_TAG_DU,
  PP = MARDOK_TAG_PP, PN = MARDOK_TAG_PN, CP = MARDOK_TAG_CP, EF = MARDOK_TAG_EF, EC = MARDOK_TAG_EC,
  ER = MARDOK_TAG_ER, EN = MARDOK_TAG_EN, EP = MARDOK_TAG_EP, ET = MARDOK_TAG_ET, SJ = MARDOK_TAG_SJ,
  SN = MARDOK_TAG_SN,
};

// Short names for the features inside the rules: #L3 is nL3, L3 its tag
// (compared by its low byte).
#define FEATURES                                                                                   \
  const int ls = f->ls, rs = f->rs, w = f->w, pc = f->pc;                                           \
  const int nL3 = f->nl3, L3 = f->l3 & 0xFF, nL2 = f->nl2, L2 = f->l2 & 0xFF, nL1 = f->nl1;         \
  const int L1 = f->l1 & 0xFF, nR1 = f->nr1, R1 = f->r1 & 0xFF, nR2 = f->nr2, R2 = f->r2 & 0xFF;    \
  const int nR3 = f->nr3;                                                                           \
  (void)ls, (void)rs, (void)w, (void)pc, (void)nL3, (void)L3, (void)nL2, (void)L2, (void)nL1;       \
  (void)L1, (void)nR1, (void)R1, (void)nR2, (void)R2, (void)nR3

typedef int (*rule_fn)(const mardok_join_features* f);

// Tests a range, so each tag numbered from VV to AX counts, and the tag numbering must keep other
// tags out of it. The noun test below depends in the same way on NN to NK.
bool verb(int t) { return t >= MARDOK_TAG_VV && t <= MARDOK_TAG_AX; }
bool noun(int t) { return t >= MARDOK_TAG_NN && t <= MARDOK_TAG_NK; }

int r0(const mardok_join_features* f) {
  FEATURES;
  if (L2 == NT) return X;
  if (nL2 == 1 && pc > 2 && L2 == NN && nR1 == 1 && R1 == NN) return X;
  // Comes before the refusals below: DU with nL2, nL1 and nR1 all 1 gives -10, where NM in its
  // place gives X.
  if (nL2 > 0 && L2 == DU) return -10;
  if (nL1 == 1 && (L2 == NC || L2 == PP || L2 == EF || (nR2 == 1 && (R2 == NW || nR3 == 1)) ||
                   (nR1 == 1 && (nL2 == 1 || nR2 == 1))))
    return X;
  // From here on nR1 is 1; any other value passes with 0.
  if (nR1 != 1) return 0;
  if (rs <= 3 && nR3 > 0) return X;
  if (nL2 == 1 && (L2 == NM || L2 == NW || L2 == DU)) return X;
  if (R2 == AD || (nL3 == 1 && (L2 == PP || nL1 == 1))) return X;
  if (nL3 >= 2 && nL2 >= 2 && nR2 == 0) return -5;
  return 0;
}

int r1(const mardok_join_features* f) {
  FEATURES;
  return R2 == NN || R2 == NR || R2 == AJ ? X : 0;
}

int r2(const mardok_join_features* f) {
  FEATURES;
  if (L2 == NT || nL2 == 0 || (nR1 == 1 && (nL2 == 1 || L2 == PP)) ||
      (nL2 == 1 && L2 == NC && (nR2 == 1 || nR3 == 1)) || (nL3 == 1 && nL1 == 1 && L2 == NC && R1 == NC))
    return X;
  return 0;
}

int r3(const mardok_join_features* f) {
  FEATURES;
  return R2 == NT || R2 == AJ || R2 == SJ ? X : 0;
}

int r4(const mardok_join_features* f) {
  FEATURES;
  if (L2 == DU || L2 == NT) return X;
  // Must stay ahead of the next line: with nL2 0, nR2 1 and R2 SN, an nR1 of 2 passes here while
  // an nR1 of 1 is refused below.
  if (nR2 == 1 && R2 == SN && nR1 > 1) return 0;
  if (nR2 == 1 && nL2 == 0) return X;
  if (nL1 == 1 && (R2 == NC || (nL2 == 1 && nR1 == 1))) return X;
  if (((L2 == EF || L2 == PP) && (R2 == SN || R2 == PP || nL1 == 1)) || (L2 == AD && nR1 == 1) ||
      (nR2 == 1 && R2 == NU))
    return X;
  return 0;
}

int r5(const mardok_join_features* f) {
  FEATURES;
  // An nR2 of 1 refuses whatever its tag, so the tag test matters for an NC of another length.
  return R2 == NC || nR2 == 1 || (nL2 == 1 && L2 == NM) || (ls == 1 && rs == 1 && nR2 > 0) ? X : 0;
}

int r6(const mardok_join_features* f) {
  FEATURES;
  return L2 == NT || L2 == NR || (nL1 == 1 && ((R2 == NN && nR2 == 1) || (nL3 == 1 && nR1 == 1))) ? X : 0;
}

int r7(const mardok_join_features* f) {
  FEATURES;
  if (rs == 1 && ((ls <= 3 && nL3 > 0 && nR2 > 0) || (nL1 == 1 && nR2 == 1))) return X;
  if (rs == 2 && nL1 == 1 && nR3 > 0) return X;
  if ((L2 == NT && nL1 <= 1) || (nL2 == 1 && nL1 == 1 && nR2 == 1) ||
      (nL1 == 1 && nR1 == 1 && nR2 == 1 && nR3 == 1))
    return X;
  return 0;
}

int r8(const mardok_join_features* f) {
  FEATURES;
  if (R2 == NC || R2 == VV || R2 == AJ || R2 == PN) return X;
  // An nL2 of 0 is also below 2, so a join with nothing further left is refused for any nR1 above
  // 0.
  if ((nR1 == 1 && (R2 == NN || R2 == CP)) || (nL2 < 2 && nR1 > 0)) return X;
  return 0;
}

int r9(const mardok_join_features* f) {
  FEATURES;
  if (L2 == NT) return X;
  // Ahead of the refusals: with nL2 0, nR1 1 and L1 NC, an nR2 of 0 passes here while an nR2 of 2
  // is refused further down.
  if (nL2 == 0 && nR2 == 0) return 0;
  if (nL1 <= 2 && nR1 == 1 && (R2 == NN || R2 == NC)) return X;
  if (R2 == VV || R2 == AJ || R2 == NT || (nR2 == 1 && R2 == NC) ||
      (nL2 == 1 && nL1 == 1 && (nR2 == 1 || L2 == NC || (L2 == SN && L1 == NC))) || (nR1 == 1 && L1 == NC))
    return X;
  return 0;
}

int r10(const mardok_join_features* f) {
  FEATURES;
  if (L2 == NT || (L2 == NC && nL1 <= 1) || (nL1 == 1 && R2 == ER) ||
      (nR2 == 1 && ((nL2 == 1 && nR1 == 1) || (nL2 > 0 && nL1 == 1))) || (L2 == AD && R2 == EN))
    return X;
  return 0;
}

int r11(const mardok_join_features* f) {
  FEATURES;
  if (nR2 == 1 && (R2 == NN || R2 == NC || R2 == NU || R2 == VV || R2 == AJ)) return X;
  if (nR2 == 1 && nL2 <= 1 && nL1 == 1) return X;
  // An nL2 of 1 is refused for the tags listed, or for any tag when nR1 is 1 too.
  if (nL2 == 1 && (nR1 == 1 || L2 == NN || L2 == DT || L2 == PP || L2 == EF || L2 == EC || L2 == ET)) return X;
  if ((nL1 == 1 && ((nL2 == 0 && nR1 == 1) || (L3 == NC && L2 == NC))) || (nR1 == 1 && L2 == NC && L1 == NC))
    return X;
  return 0;
}

int r12(const mardok_join_features* f) {
  FEATURES;
  if (R2 == NN || R2 == NC || R2 == VV || R2 == AJ) return X;
  if (nL2 == 1 && nL1 == 1 && nR1 == 1) return X;
  return 0;
}

int r13(const mardok_join_features* f) {
  FEATURES;
  return (nL2 == 1 && L2 == NN) || nR2 == 1 ? X : 0;
}

int r14(const mardok_join_features* f) {
  FEATURES;
  return L2 == NN || (nL1 == 1 && (nL2 == 1 || (L3 == NC && L2 == NC))) || (nR1 == 1 && nR2 == 1) ? X : 0;
}

int r15(const mardok_join_features* f) {
  FEATURES;
  if (L2 == CP && verb(R1)) return X;
  if ((nL1 == 1 && nR1 == 1 && nR2 == 1 && (nL2 == 1 || (rs == 1 && nL3 > 0))) || nL2 == 0) return X;
  return 0;
}

int r16(const mardok_join_features* f) {
  FEATURES;
  return (L2 == CP && nL1 < 2 && R1 == CP) || nL2 == 1 || (rs == 1 && nR2 > 0 && nL1 == 1) ? X : 0;
}

int r17(const mardok_join_features* f) {
  FEATURES;
  if ((R1 == VV && L2 == AJ) || (rs == 1 && nR2 > 0 && ((ls == 1 && nL2 > 0) || (nL1 == 1 && nL3 > 0)))) return X;
  if (ls == 2 && rs == 1 && nL3 > 0 && nL2 > 0 && nR2 > 0) return X;
  if ((L2 == VV && nL2 <= 1) || nL2 == 0 || (nL3 == 0 && L2 == CP)) return X;
  return 0;
}

int r18(const mardok_join_features* f) {
  FEATURES;
  // As an nL2 of 0 is refused first, nL2 <= 2 means 1 or 2 in the last test.
  if ((nR2 == 1 && ((L1 == SN && nR1 == 1) || (L2 == NC && nL1 == 1 && R1 == NC))) || nL2 == 0 ||
      (nL2 <= 2 && nL1 == 1 && nR1 == 1 && (nR2 == 2 || nL3 == 1)))
    return X;
  return 0;
}

int r19(const mardok_join_features* f) {
  FEATURES;
  if (nL2 == 0) return X;
  // Past this line nL2 is 1, and the clauses below rely on it.
  if (nL2 >= 2) return 0;
  if (R1 == NC || nR1 == 1 || nR2 == 1) return X;
  // Answers before the CP test: with nL3 0, L2 CP, nR1 2, nR2 0 and R1 not NC, the result is -5
  // when ls is 1 and X when ls is 2.
  if (ls == 1) return -5;
  if (nL3 == 0 && L2 == CP) return X;
  return 0;
}

int r20(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 1 && (nL1 == 1 || nR1 == 1) ? X : 0;
}

int r21(const mardok_join_features* f) {
  FEATURES;
  if (rs == 1 && nL1 == 1 && nR3 > 0) return X;
  if (nL1 != 1 || nR1 != 1) return 0;
  if (rs == 1 && nR2 > 0 && R2 == PP) return X;
  if (nL3 == 1) return X;
  // Spares EC from the next line alone: with nL2 1 and nL3, nR2 and nR3 all 0, EC passes where AD
  // is refused. An nL3 of 1 has already refused both.
  if (L2 == EC) return 0;
  if ((nR2 == 1 && (nL2 > 0 || noun(R2))) || nL2 == 1) return X;
  return 0;
}

int r22(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 0 || (nL1 == 1 && nR1 == 1 && nR2 == 1) ? X : 0;
}

int r23(const mardok_join_features* f) {
  FEATURES;
  return (nL1 == 1 && (nR1 == 1 || nR2 == 1)) || nL2 == 1 ? X : 0;
}

int r24(const mardok_join_features* f) {
  FEATURES;
  if (R1 == NW && nL2 == 1) return X;
  if (R1 == NN && nL2 == 1 && nR1 == 1) return X;
  return 0;
}

int r25(const mardok_join_features* f) {
  FEATURES;
  if (nL2 == 1 && nR2 == 1) return X;
  if (nL2 != 0 || nR2 != 1) return 0;
  // The one way past the refusal: nL2 0, nR2 1 and R2 PP give -3 with nL1 2, but X with nL1 1. An
  // nL2 of 2 or more has already passed with 0.
  if (nL1 > 1 && R2 == PP) return -3;
  return X;
}

int r26(const mardok_join_features* f) {
  FEATURES;
  return nL1 == 1 && nL2 <= 1 ? X : 0;
}

int r27(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 0 || nR1 == 1 ? X : 0;
}

int r28(const mardok_join_features* f) {
  FEATURES;
  if ((w <= 3 && nL1 == 1 && nR1 > 0 && nR2 > 0) || (rs == 1 && nL1 == 1 && nR1 >= 2)) return X;
  if (nL2 == 1 && ((nR1 == 1 && (nR2 == 1 || (nL3 == 1 && nL1 == 1))) || (nL1 == 1 && L1 == DT && nR1 == 1)))
    return X;
  if (nL1 != 1) return 0;
  if (nL3 == 1 && nL2 == 1 && nR1 == 1) return X;
  if (nL2 == 0 && (R2 == NN || R2 == NC || R2 == VV)) return X;
  if (nR2 == 1 && R2 == NC) return X;
  return 0;
}

int r29(const mardok_join_features* f) {
  FEATURES;
  // With an nL2 of 0 already refused, the last test finds an EP or CP that has nothing before it.
  return nL2 == 0 || (L2 == CP && verb(R2) && nR2 == 1) || (nL3 == 0 && (L2 == EP || L2 == CP)) ? X : 0;
}

int r30(const mardok_join_features* f) {
  FEATURES;
  return (nR1 == 1 && ((nL2 == 1 && L2 == SN) || (nR2 == 1 && L2 == NN))) || (nL2 == 1 && L2 == PP) ? X : 0;
}

int r31(const mardok_join_features* f) {
  FEATURES;
  return (rs == 3 && nR3 > 0) || (nL2 == 1 && nR1 == 1) || (rs == 2 && nR1 == 1 && nR2 == 1) ? X : 0;
}

int r32(const mardok_join_features* f) {
  FEATURES;
  return L2 == PP ? X : 0;
}

int r33(const mardok_join_features* f) {
  FEATURES;
  return nR1 == 1 && (nL1 == 1 || (L2 == NC && R2 == ER) || (nL2 == 1 && nR2 == 1)) ? X : 0;
}

int r34(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 1 && L2 == NM ? X : 0;
}

int r35(const mardok_join_features* f) {
  FEATURES;
  return nR1 == 1 && (nL2 > 0 || L2 == NC || nL1 == 1) ? X : 0;
}

int r36(const mardok_join_features* f) {
  FEATURES;
  if (nL1 == 1) return X;
  if (nL1 == 0) return 0;
  // By here nL1 is 2 or more. The -10 comes before the refusal of VV followed by ER, so that
  // pattern gives -10 with nR1 1 and X with nR1 2.
  if (nR1 == 1) return -10;
  if (nL3 == 1 && L3 == VV && nL2 == 1 && L2 == ER) return X;
  return 0;
}

int r37(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 1 && nR1 == 1 ? X : 0;
}

int r38(const mardok_join_features* f) {
  FEATURES;
  return nL1 == 1 && (nR1 == 1 || nR2 == 1) ? X : 0;
}

int r39(const mardok_join_features* f) {
  FEATURES;
  return nL1 == 1 && nR1 == 1 && (nL2 == 1 || R2 == NC) ? X : 0;
}

int r40(const mardok_join_features* f) {
  FEATURES;
  if ((nL1 == 1 && nR1 == 1) || (nL2 == 1 && nR1 == 1 && nL3 == 1)) return X;
  // Nothing stands on either side of the pair: nL1 2 and nR1 1 give -15, but nL1 1 and nR1 1 were
  // refused above.
  if (nL2 == 0 && nR2 == 0) return -15;
  return 0;
}

int r41(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 1 ? X : 0;
}

int r42(const mardok_join_features* f) {
  FEATURES;
  return nL3 == 1 && nL2 == 1 && nR1 == 1 ? X : 0;
}

int r43(const mardok_join_features* f) {
  FEATURES;
  if (nL1 == 1 && nR1 == 1 && (nL2 == 1 || nR2 == 1)) return X;
  if (nL2 != 0 || nR2 != 0) return 0;
  // Reached only with nL2 and nR2 both 0: an nR1 of 3 gives -4, and an nR1 of 1 is refused
  // whatever nL1 is.
  if (nR1 != 1) return -4;
  return X;
}

int r44(const mardok_join_features* f) {
  FEATURES;
  if (nL2 == 0 && nL1 == 1 && (nR2 == 1 || nR3 > 0)) return X;
  if ((ls == 3 && nL3 > 0) || (ls == 2 && nL2 == 1) || (nL2 == 1 && nR1 == 1 && L2 == SN)) return X;
  return 0;
}

int r45(const mardok_join_features* f) {
  FEATURES;
  return nL1 == 1 && nR2 == 1 ? X : 0;
}

int r46(const mardok_join_features* f) {
  FEATURES;
  if (nR1 != 1) return 0;
  if (nL1 == 1) return X;
  // nL1 is not 1 here: nL1 2, nL2 1 and nR1 1 give -10, and an nL2 of 0 lets the join pass.
  if (nL2 > 0) return -10;
  return 0;
}

int r47(const mardok_join_features* f) {
  FEATURES;
  return L2 == NC && nL1 == 1 && nR1 == 1 ? X : 0;
}

int r48(const mardok_join_features* f) {
  FEATURES;
  return ls == 1 && rs == 1 && nL2 > 0 && nR2 > 0 ? X : 0;
}

int r49(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 0 && nR2 == 0 ? X : 0;
}

int r50(const mardok_join_features* f) {
  FEATURES;
  // An nL2 of 0 refuses first, so SN or EN is tested on a morpheme that is there, with none before
  // it.
  return nL2 == 0 || (nL3 == 0 && (L2 == SN || L2 == EN)) || (nL2 == 1 && nL1 == 1 && nR1 == 1) ? X : 0;
}

int r51(const mardok_join_features* f) {
  FEATURES;
  return ls == 1 && ((rs == 1 && nR2 > 0) || (nR1 == 1 && nR2 == 1 && nR3 == 1)) ? X : 0;
}

// Also rule 53.
int r52(const mardok_join_features* f) {
  FEATURES;
  // Three counts of 1 in a row need a fourth at either end: with nR2 2 and nL3 2 the join passes.
  return nL1 == 1 && nR1 == 1 && nL2 == 1 && (nR2 == 1 || nL3 == 1) ? X : 0;
}

// Rules 54, 57 and 62.
int no_left_before(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 0 ? X : 0;
}

int r55(const mardok_join_features* f) {
  FEATURES;
  return nL2 == 0 || (nL2 == 1 && nL1 == 1 && nR1 == 1) ? X : 0;
}

int r56(const mardok_join_features* f) {
  FEATURES;
  return nL3 == 0 && L2 == ER ? X : 0;
}

// Rules 58, 60 and 61: two one-character morphemes meet.
int single_pair(const mardok_join_features* f) {
  FEATURES;
  return nL1 == 1 && nR1 == 1 ? X : 0;
}

int r59(const mardok_join_features* f) {
  FEATURES;
  // An ls of 2 also needs an nR1 of 1, while an ls or rs of 3 needs only something at the third
  // place on its side.
  return (ls == 3 && nL3 > 0) || (ls == 2 && nL2 > 0 && nR1 == 1) || (rs == 3 && nR3 > 0) ? X : 0;
}

// Indexed by rule number, so the matrix cells fix the order: position 54 serves cell 118. Rules
// with the same clauses still take a place each, as r52 does at 52 and 53; dropping one would
// shift those after it.
const rule_fn rules[63] = {
    r0,  r1,  r2,  r3,  r4,  r5,  r6,  r7,  r8,  r9,  r10, r11, r12, r13, r14, r15,
    r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31,
    r32, r33, r34, r35, r36, r37, r38, r39, r40, r41, r42, r43, r44, r45, r46, r47,
    r48, r49, r50, r51, r52, r52, no_left_before, r55, r56, no_left_before, single_pair, r59, single_pair,
    single_pair, no_left_before,
};

}  // namespace

int mardok_scoring_rule(int k, const mardok_join_features* f) {
  // A number outside 0 to 62 gives 0, the same answer as a rule with no objection, so the caller
  // cannot tell the two apart.
  if (k < 0 || k >= 63) return 0;
  return rules[k](f);
}

int mardok_apply_rule(const mardok_join_features* f) {
  int v = mardok_tag_cell(mardok_rule_matrix, f->l1 & 0xFF, f->r1 & 0xFF);
  if (v == 0) return 0;
  // A cell equal to VV refuses the join when L2 is VV and passes it otherwise. This holds for any
  // w, as the test on w comes after.
  if (v < 64) return (f->l2 & 0xFF) == v ? MARDOK_REFUSED : 0;
  if (f->w < 2) return 0;
  // Cell 64 is rule 0 and cell 126 is rule 62; 127 would ask for rule 63, which is answered with
  // 0.
  return mardok_scoring_rule(v - 64, f);
}
