// syn_compile: source files and compiled dictionaries into one compiled
// dictionary.
#include <stdlib.h>
#include <string.h>

#include "modules/thesaurus/syn.h"

namespace {

// Merging a compiled dictionary: the synonyms each of its words has are
// read back as one group entry of at most 511 bytes.
int merge(char* msg, C_SYN_CONTEXT* c, const char* path) {
  // syn_dict_load returns at once while a dictionary is loaded, so one still held would be merged
  // in place of this path.
  syn_dict_unload(&c->dict);
  if (syn_dict_load(msg, c, path) < 0) return -1;
  const T_SYN_DICT* d = &c->dict;
  int r = 0;
  for (int i = 0; i < d->n && r == 0; i++) {
    // The word is copied because the pool must stay as loaded: syn_dict_find searches it in byte
    // order.
    char* word = strdup(syn_dict_word(d, i));
    if (!word) {
      r = syn_msg(msg, "No memory(MakeNewNode)");
      break;
    }
    char* key = static_cast<char*>(malloc(strlen(word) + 1));
    if (!key) {
      free(word);
      r = syn_msg(msg, "No memory(MakeNewNode)");
      break;
    }
    syn_key_form(syn_trim(word), key);
    int found = syn_dict_find(d, key);
    const unsigned char* list;
    // With no match the count is 0 and list stays unset; the loop below then never reads it.
    int count = found >= 0 ? syn_dict_list(d, found, &list) : 0;
    char text[512];
    size_t used = 0;
    text[0] = 0;
    for (int k = 0; k < count; k++) {
      int32_t index = syn_get_le32(list + 4 * k);
      // The loader checks word offsets but not list indexes, so a bad index is skipped here.
      if (index < 0 || index >= d->n) continue;
      const char* s = syn_dict_word(d, index);
      size_t n = strlen(s);
      // Leaves room for a comma and the NUL: with 500 bytes used, a 10-byte word fits (511), an
      // 11-byte one ends the entry.
      if (used + n + 1 >= sizeof text) break;
      if (used) text[used++] = ',';
      memcpy(text + used, s, n + 1);
      used += n;
    }
    if (used) r = syn_group_entry(msg, c, text);
    free(key);
    free(word);
  }
  // Reached after a failure in the loop too; d points into the context, so its pools end here.
  syn_dict_unload(&c->dict);
  return r;
}

}  // namespace

SYN_ENTRY int syn_compile(char* msg, const char** sources, int source_count,
                          const char** dictionaries, int dictionary_count,
                          const char* output_path, const char* language, const char* charset) {
  if (!output_path) return syn_msg(msg, "Invalid Output File Path");
  if (!language) return syn_msg(msg, "Invalid Language");
  if (!charset) return syn_msg(msg, "Invalid Charset");
  C_SYN_CONTEXT* c = syn_context_create();
  if (!c) return syn_msg(msg, "cannot allocate %d bytes (C14852)", (int)sizeof(C_SYN_CONTEXT));
  int r = 0;
  for (int i = 0; i < source_count && r == 0; i++) {
    r = syn_read_source(msg, c, sources ? sources[i] : nullptr);
    if (r == 0) r = syn_update_words(msg, c);
  }
  for (int i = 0; i < dictionary_count && r == 0; i++) {
    r = merge(msg, c, dictionaries ? dictionaries[i] : nullptr);
    if (r == 0) r = syn_update_words(msg, c);
  }
  // Runs only when every input succeeded, so a failed one leaves an existing output file
  // untouched.
  if (r == 0) r = syn_write_dictionary(msg, c, output_path, language, charset);
  syn_context_free(c);
  return r < 0 ? -1 : 0;
}
