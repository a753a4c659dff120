/*
 * Translates reference kind words into a code and a code back into words. The two are not exact
 * inverses: "REMOTE PART" gives 0x42, which reads back as "REMOTE".
 */
#include "src-ts/ts-opref-kind.h"

#include <string.h>
#include <strings.h>

namespace {

struct Word {
  const char* word;
  int bits;
};
const Word kWords[] = {{"PLAIN", 0},          {"LOCAL", REF_LOCAL}, {"REMOTE", REF_REMOTE},
                       {"INTERNAL", REF_INTERNAL}, {"PART", REF_PART},   {"PRELOAD", REF_PRELOAD}};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int opref_kind_code(const char* words) {
  if (words == nullptr) return 0;
  int code = 0;
  const char* p = words;
  for (;;) {
    while (blank(*p)) p++;
    if (*p == '\0') return code;
    char word[32];
    size_t n = 0;
    while (*p != '\0' && !blank(*p)) {
      // Counting goes on after the buffer is full, so a 40-letter word stores 31 letters but
      // leaves n at 40, is seen as cut and is still skipped whole.
      if (n < sizeof word - 1) word[n] = *p;
      n++;
      p++;
    }
    // A word of more than 31 characters is cut and so matches nothing.
    bool cut = n > sizeof word - 1;
    word[cut ? sizeof word - 1 : n] = '\0';
    // Unknown is -1 rather than 0, because PLAIN is a valid word with no bits.
    int bits = -1;
    if (!cut)
      for (const Word& w : kWords)
        if (strcasecmp(word, w.word) == 0) bits = w.bits;
    if (bits < 0) return -1;
    code |= bits;
  }
}

const char* opref_kind_name(int code) {
  if (code < 0) return "";
  bool part = (code & REF_PART) != 0, preload = (code & REF_PRELOAD) != 0;
  switch (code & REF_KIND_MASK) {
    case REF_PLAIN:
      return "PLAIN";
    case REF_LOCAL:
      return part ? (preload ? "LOCAL PART PRELOAD" : "LOCAL PART") : (preload ? "LOCAL PRELOAD" : "LOCAL");
    case REF_REMOTE:
      return preload ? "REMOTE PRELOAD" : "REMOTE";
    case REF_INTERNAL:
      return "INTERNAL";
    default:
      return "";
  }
}
