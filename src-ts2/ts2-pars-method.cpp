/*
 * Reads the method and option words of a full-text condition and settles which method it ends up
 * with. Two constant tables pair each keyword with a method number or an option bit, and the
 * lookups walk them from the front. Abbreviations are accepted by the number lookup alone; the
 * other word tests want the whole keyword. Once a word has its number, srch_settle_method adjusts
 * it to the operator and field type and derives the "like" flag and an option bit from the result.
 */
#include "src-ts2/ts2-pars-method.h"

#include <string.h>
#include <strings.h>

#include "src-ts/ts-ftbl0-types.h"

namespace {

struct Keyword {
  // A table slot left without a word would hand strlen a null, so SM_METHOD_COUNT and the rows of
  // kMethods must change together.
  const char* word;
  int number;
};

// The lookup order of abbreviations.
const Keyword kMethods[SM_METHOD_COUNT] = {
    {"NATURAL", SM_NATURAL},
    {"BOOLEAN", SM_BOOLEAN},
    {"EXACT", SM_EXACT},
    {"ANYWORD", SM_ANYWORD},
    {"SOMEWORD", SM_SOMEWORD},
    {"ALLWORD", SM_ALLWORD},
    {"ALLWORDSYN", SM_ALLWORDSYN},
    {"ALLORDER", SM_ALLORDER},
    {"ALLIN5", SM_ALLIN5},
    {"ALLIN10", SM_ALLIN10},
    {"ALLIN25", SM_ALLIN25},
    {"ALLORDERIN5", SM_ALLORDERIN5},
    {"ALLORDERIN10", SM_ALLORDERIN10},
    {"ALLORDERIN25", SM_ALLORDERIN25},
    {"ALLADJACENT", SM_ALLADJACENT},
    {"ALLORDERADJACENT", SM_ALLORDERADJACENT},
    {"SELECT", SM_SELECT},
    {"SIMILAR", SM_SIMILAR},
    {"ALLWORDTHRUINDEX", SM_ALLWORDTHRUINDEX},
    {"ALLWORDTHRUINDEXSYN", SM_ALLWORDTHRUINDEXSYN},
    {"SOMEWORDTHRUINDEX", SM_SOMEWORDTHRUINDEX},
    {"NATURALTHRUINDEX", SM_NATURALTHRUINDEX},
    {"ALLWORDNORANK", SM_ALLWORDNORANK},
    {"ANYWORDNORANK", SM_ANYWORDNORANK},
    {"SUBKEYMATCH", SM_SUBKEYMATCH},
    {"SUPERKEYMATCH", SM_SUPERKEYMATCH},
    {"PROXKEYMATCH", SM_PROXKEYMATCH},
    {"BIPARTKEYMATCH", SM_BIPARTKEYMATCH},
    {"TRIPARTKEYMATCH", SM_TRIPARTKEYMATCH},
    {"QUADRAPARTKEYMATCH", SM_QUADRAPARTKEYMATCH},
    {"NATURAL1", SM_NATURAL1},
    {"NATURAL2", SM_NATURAL2},
    {"NATURAL3", SM_NATURAL3},
    {"NATURAL21", SM_NATURAL21},
    {"NATURAL32", SM_NATURAL32},
    {"NATURAL321", SM_NATURAL321},
};

const Keyword kOptions[] = {
    {"SYNONYM", (int)SO_SYNONYM}, {"HEXA", (int)SO_HEXA}, {"CL1", (int)SO_CL1}, {"CL2", (int)SO_CL2},
    {"CL3", (int)SO_CL3},         {"CL4", (int)SO_CL4},   {"CL5", (int)SO_CL5},
};

}  // namespace

int qxeva_method_number(const char* word, int length) {
  if (word == nullptr || length <= 0) return -1;
  for (const Keyword& k : kMethods) {
    // A keyword shorter than the word is passed over: NATURAL2 skips NATURAL (7 letters against 8)
    // and reaches its own row, 31. ALLIN first fits ALLIN5 and gives 17.
    if ((int)strlen(k.word) >= length && strncasecmp(k.word, word, (size_t)length) == 0) return k.number;
  }
  return -1;
}

int qscan_is_method_word(const char* word) {
  if (word == nullptr) return 0;
  for (const Keyword& k : kMethods)
    if (strcasecmp(k.word, word) == 0) return 1;
  return 0;
}

// 0 can mean "no option word" because every bit in the table is nonzero.
uint32_t qscan_option_bit(const char* word) {
  if (word == nullptr) return 0;
  for (const Keyword& k : kOptions)
    if (strcasecmp(k.word, word) == 0) return (uint32_t)k.number;
  return 0;
}

int qscan_is_option_word(const char* word) { return qscan_option_bit(word) != 0; }

const char* srch_method_keyword(int method) {
  for (const Keyword& k : kMethods)
    if (k.number == method) return k.word;
  return nullptr;
}

int srch_settle_method(int method, int operator_is_eq, uint32_t field_flags, uint32_t* options, int* like) {
  const bool full_text = (field_flags & (FT_TEXT | FT_IMAGE | FT_AUDIO)) != 0;
  if (!operator_is_eq)
    method = SM_SELECT;
  else if (!full_text && method != SM_EXACT && method != SM_SIMILAR && method != SM_PROXKEYMATCH)
    method = SM_SELECT;
  // Both outputs follow the settled method, so this must come after the rewriting above. SOMEWORD
  // with "=" on a field that is not full text ends as SELECT, with *like 1 and SO_SOMEWORD
  // cleared.
  if (like != nullptr) *like = method == SM_SELECT && operator_is_eq;
  if (options != nullptr) *options = method == SM_SOMEWORD ? (*options | SO_SOMEWORD) : (*options & ~SO_SOMEWORD);
  return method;
}
