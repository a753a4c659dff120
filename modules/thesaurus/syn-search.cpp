// A compiled dictionary as a handle: open, search, probe, close.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "modules/thesaurus/syn.h"

// Gives callers a handle on a compiled dictionary, answers synonym queries through it and releases
// it. A search normalises the query, looks it up and turns the stored index list into word
// pointers that it hands out without copying, so use them only before syn_finalize. Probing needs
// no handle: it reads the two labels from the file itself.
SYN_ENTRY int syn_initialize(char* msg, const char* path, void** handle) {
  if (!handle) return syn_msg(msg, "handle is invalid.");
  *handle = nullptr;
  // The context starts zeroed, so each failure below can drop it with one syn_context_free, and
  // *handle stays null until everything has succeeded.
  C_SYN_CONTEXT* c = syn_context_create();
  if (!c) return syn_msg(msg, "cannot allocate %d bytes (C14851)", (int)sizeof(C_SYN_CONTEXT));
  // A handle without a path holds no dictionary: its searches fail.
  if (path) {
    if (!(c->path = strdup(path))) {
      syn_context_free(c);
      return syn_msg(msg, "cannot allocate %d bytes (C14853)", (int)strlen(path) + 1);
    }
    if (syn_dict_load(msg, c, path) < 0) {
      syn_context_free(c);
      return -1;
    }
  }
  *handle = c;
  return 0;
}

SYN_ENTRY int syn_finalize(char* msg, void* handle) {
  if (!handle) return syn_msg(msg, "handle is invalid.");
  syn_context_free(static_cast<C_SYN_CONTEXT*>(handle));
  return 0;
}

namespace {

// The query as the dictionary keeps its words: ignorable bytes dropped,
// ASCII letters lowered, double-byte characters whole.
int normalise(const char* word, int length, char* out) {
  const unsigned char* w = (const unsigned char*)word;
  int o = 0;
  for (int i = 0; i < length; i++) {
    unsigned char b = w[i];
    if (b >= 0x80) {
      out[o++] = (char)b;
      // The trail byte is copied untested; a trail of 0x41 would otherwise be lowered like the
      // letter 'A' and change the character.
      if (i + 1 < length) out[o++] = (char)w[++i];
    } else if (!syn_is_ignorable(b)) {
      out[o++] = (char)((b >= 'A' && b <= 'Z') ? b - 'A' + 'a' : b);
    }
  }
  out[o] = 0;
  return o;
}

}  // namespace

SYN_ENTRY int syn_search(char* msg, void* handle, const char* word, int word_length,
                         const char** words, int* lengths, int max, int* count) {
  if (count) *count = 0;
  if (!handle) return syn_msg(msg, "handle is invalid.");
  if (!count || word_length < 0 || (word_length > 0 && !word) ||
      (max > 0 && (!words || !lengths)))
    return syn_msg(msg, "invalid argument.");
  const T_SYN_DICT* d = &static_cast<C_SYN_CONTEXT*>(handle)->dict;
  char* query = static_cast<char*>(malloc((size_t)word_length + 1));
  if (!query) return syn_msg(msg, "cannot allocate %d bytes (C14855)", word_length + 1);
  int n = normalise(word, word_length, query);
  // Tested before the loaded check, so a query of ignorable bytes alone succeeds with no words
  // even on a handle without a dictionary.
  if (n == 0) {
    free(query);
    return 0;
  }
  if (!d->loaded) {
    free(query);
    return -1;
  }
  int found = syn_dict_find(d, query);
  free(query);
  const unsigned char* list;
  int listed = found >= 0 ? syn_dict_list(d, found, &list) : 0;
  int held = 0;
  // The first max valid entries in stored order are taken and only then sorted, so a small max
  // need not give the lowest words. An index out of range uses up no slot.
  for (int k = 0; k < listed && held < max; k++) {
    int32_t index = syn_get_le32(list + 4 * k);
    if (index < 0 || index >= d->n) continue;
    words[held] = syn_dict_word(d, index);
    lengths[held] = (int)strlen(words[held]);
    held++;
  }
  *count = held;
  // Double-byte words first, each group in ascending byte order.
  std::sort(words, words + held, [](const char* a, const char* b) {
    bool ka = (unsigned char)a[0] >= 0x80, kb = (unsigned char)b[0] >= 0x80;
    if (ka != kb) return ka;
    return strcmp(a, b) < 0;
  });
  // The sort moved only the pointers, so the lengths are measured again to match.
  for (int i = 0; i < held; i++) lengths[i] = (int)strlen(words[i]);
  return 0;
}

SYN_ENTRY int syn_probe(char* msg, const char* path, char* language, char* charset) {
  if (!path || !language || !charset) return syn_msg(msg, "Invalid Data File Path");
  FILE* f = fopen(path, "rb");
  if (!f) return syn_msg(msg, "Invalid Data File Path");
  unsigned char labels[2 * SYN_LABEL_SIZE];
  if (fseek(f, -SYN_TRAILER_SIZE, SEEK_END) != 0 || fread(labels, 1, sizeof labels, f) != sizeof labels) {
    fclose(f);
    return syn_msg_path(msg, "not a synonym dictionary : %s", path);
  }
  fclose(f);
  // At most 15 bytes are read from each 16-byte field, so a label filling its field needs no NUL;
  // both output buffers need room for 16 bytes.
  snprintf(language, SYN_LABEL_SIZE, "%.*s", SYN_LABEL_SIZE - 1, (const char*)labels);
  snprintf(charset, SYN_LABEL_SIZE, "%.*s", SYN_LABEL_SIZE - 1, (const char*)labels + SYN_LABEL_SIZE);
  return 0;
}
