// The class-sequence term rules: when no pattern handled an analysis, a
// cursor walks its morphemes from the first and, by the class under it,
// adds nouns and compound nouns, nouns with suffixes, determiner + noun,
// verb stems with their endings, numerals with units and dependent nouns
// (mk-seqrule.cpp), and alphabetic words and numbers with their symbols
// (mk-seqalpha.cpp).
//
// A rule answers the next cursor or MARDOK_RULES_STOP; a full term buffer
// stops the walk, a refused add is ignored. Nothing allocates except the
// built terms of digit groups, whose -8 stops the walk as well.
#ifndef KEYWORDS_MK_SEQRULE_H
#define KEYWORDS_MK_SEQRULE_H

#include <stdint.h>

struct mardok_recognizer;

#define MARDOK_RULES_STOP (-1)

// The walk's view of the analysis and its add operations; each add answers
// false once the walk must stop.
struct mardok_rule_walk {
  mardok_recognizer* r;
  int n;
  const int32_t* cls;
  const int32_t* len;  // bytes of each morpheme's own text
  const int32_t* loc;  // bytes of the word each covers
  bool indexing;
  bool stopped;

  bool term(int i, int type = 0, int cut = 18);
  bool joined(int i, int j, int type = 0, int cut = 18);
  bool built(const char* text, int i, int last, int type, int cut);
  // Extends in indexing calls, extends and blanks in query calls.
  bool extend(int i, int type = 0, int cut = 18);
  bool is(int i, int c) const { return i >= 0 && i < n && cls[i] == c; }
  const char* text(int i) const;
};

void mardok_class_rules(mardok_recognizer* r, int start);
// The compound step of two adjacent nouns i and i+1 of a run of k nouns;
// done_i and done_j say the noun was already added alone.
bool mardok_add_noun_pair(mardok_rule_walk* w, int i, int j, int* done_i, int* done_j, int k);

int mardok_alphabetic_rule(mardok_rule_walk* w, int a);
int mardok_number_rule(mardok_rule_walk* w, int q);
int mardok_dependent_noun_rule(mardok_rule_walk* w, int x);

#endif
