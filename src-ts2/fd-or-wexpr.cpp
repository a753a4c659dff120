// Word-expression preparation; see fd-or-wexpr.h.
#include "src-ts2/fd-or-wexpr.h"

#include <stdio.h>
#include <string.h>

#include "sys/sy-msg.h"

namespace {

// The operator of every method that joins words; "" for the others.
// Methods 7 and 8 take the query's distance and are written apart.
const char* const kOperators[38] = {
    " | ",   " | ",  " | ",  " & ",  " ~99 ", " ^25 ", " ~25 ", "",     "",     "",
    "",      " | ",  " | ",  " | ",  " | ",   " & ",   " | ",   " ^5 ", " ~5 ", "",
    " & ",   " & ",  " & ",  " & ",  " & ",   " & ",   " ^10 ", " ~10 ", "",    "",
    " | ",   " | ",  " | ",  " | ",  " | ",   " | ",   "",      "",
};

constexpr int kAllAdjacent = 7;
constexpr int kAllOrderAdjacent = 8;

// Relevant-keyword tables hold ten entries.
constexpr int32_t kRelevantEntries = 10;

}  // namespace

int wexpr_join_operator(int method, int32_t distance, char* out, int32_t* length) {
  if (method == kAllAdjacent || method == kAllOrderAdjacent) {
    if (distance < 0 || distance > 99) distance = 1;
    *length = snprintf(out, WEXPR_OPERATOR_SIZE, method == kAllAdjacent ? " ^%d " : " ~%d ", (int)distance);
    return 0;
  }
  if (method < 0 || method >= (int)(sizeof kOperators / sizeof kOperators[0]) || kOperators[method][0] == '\0') {
    out[0] = '\0';
    *length = 0;
    return -1;
  }
  *length = (int32_t)strlen(kOperators[method]);
  memcpy(out, kOperators[method], (size_t)*length + 1);
  return 0;
}

int wexpr_unknown_method(char* msg, int method) {
  return sy_msg(msg, "unknown search method %d (C18321)", method);
}

int32_t wexpr_relevant_entry(const int32_t* table, int32_t terms) {
  int32_t at = terms - 1;
  if (at >= kRelevantEntries) at = kRelevantEntries - 1;
  if (at < 0) at = 0;
  return table[at];
}
