// The key and the checked first word of a value, for primary-key values
// and the key checks of record I/O.
#include <string.h>

#include "src-ts/ts-ftix0.h"
#include "sys/sy-msg.h"

namespace {

// Falls back to an empty word of length 0 when the value has none, and returns 0 either way, so
// callers need not test it. A word that is found lies in t->word, so t must stay alive while it is
// used.
int first_word(C_WORD_TOKENIZER* t, const char* value, int length, const char** word, int* n) {
  tok_init(t, value, length, TOK_CASE_NONE);
  if (tok_next_word(t, word, n) != 0) {
    *word = "";
    *n = 0;
  }
  return 0;
}

int copy_out(char* msg, const char* text, int n, char* out, int size, int* out_length) {
  // The NUL needs a byte too: a key of 8 bytes takes a buffer of at least 9. Testing before the
  // copy leaves out unwritten on failure.
  if (n >= size) return sy_msg(msg, "key of %d bytes does not fit a buffer of %d bytes.", n, size);
  memcpy(out, text, (size_t)n);
  out[n] = '\0';
  *out_length = n;
  return 0;
}

}  // namespace

int ftix_first_word_key(char* msg, const char* field, uint32_t flags, const char* value, int length, char* out,
                        int size, int* out_length) {
  C_WORD_TOKENIZER t;
  const char* word;
  int n;
  first_word(&t, value, length, &word, &n);
  const char* key = nullptr;
  int key_length = 0;
  int r = fval_validate_and_encode(msg, field, flags, word, n, t.key, &key, &key_length);
  if (r != 0) return r;
  return copy_out(msg, key, key_length, out, size, out_length);
}

int ftix_check_first_word(char* msg, const char* field, uint32_t flags, const char* value, int length, char* out,
                          int size, int* out_length) {
  C_WORD_TOKENIZER t;
  const char* word;
  int n;
  first_word(&t, value, length, &word, &n);
  int r = fval_validate(msg, field, flags, word, n);
  if (r == 1) return 1;
  // The handler either ends the call with its own nonzero result or supplies a terminated
  // replacement, which comes without a length.
  if (r < 0) {
    const char* replacement = nullptr;
    r = fval_handle_invalid(msg, field, flags, word, n, &replacement);
    if (r != 0) return r;
    word = replacement;
    n = (int)strlen(replacement);
  }
  return copy_out(msg, word, n, out, size, out_length);
}
