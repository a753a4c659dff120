// Synonym source files: one entry a line, "a, b, c" a group whose members
// are all synonyms of each other, "a, b: c, d" a directed entry giving a
// and b the synonyms c and d; ';' starts a comment.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modules/thesaurus/syn.h"

namespace {

// Lower ASCII letters, one space for a run of spaces, double-byte
// characters unchanged; in place.
void normalise(char* line) {
  unsigned char* s = (unsigned char*)line;
  unsigned char* o = s;
  while (*s) {
    if (*s >= 0x80) {
      *o++ = *s++;
      if (*s) *o++ = *s++;
    } else if (*s == ' ') {
      *o++ = ' ';
      while (*s == ' ') s++;
    } else {
      *o++ = (*s >= 'A' && *s <= 'Z') ? (unsigned char)(*s - 'A' + 'a') : *s;
      s++;
    }
  }
  *o = 0;
}

// The tokens of a list, trimmed, empty ones dropped; the headword list's
// later tokens also end at '%'.
struct T_TOKENS {
  char* copy;
  char** items;
  int count;
};

int split(char* msg, const char* list, bool headwords, T_TOKENS* t) {
  t->count = 0;
  t->copy = strdup(list);
  t->items = static_cast<char**>(calloc(strlen(list) / 2 + 2, sizeof(char*)));
  if (!t->copy || !t->items) {
    free(t->copy);
    free(t->items);
    return syn_msg(msg, "No memory(MakeNewNode)");
  }
  char* save = nullptr;
  for (char* tok = strtok_r(t->copy, ",", &save); tok;
       tok = strtok_r(nullptr, headwords ? ",%" : ",", &save)) {
    tok = syn_trim(tok);
    if (*tok) t->items[t->count++] = tok;
  }
  return 0;
}

void release(T_TOKENS* t) {
  free(t->copy);
  free(t->items);
}

// Every member to every headword; with both_ways also the headword to the
// member's key form.
int entry(char* msg, C_SYN_CONTEXT* c, const char* heads_text, const char* members_text,
          bool both_ways) {
  T_TOKENS heads, members;
  if (split(msg, heads_text, true, &heads) < 0) return -1;
  if (split(msg, members_text, false, &members) < 0) {
    release(&heads);
    return -1;
  }
  size_t room = strlen(heads_text) + strlen(members_text) + 1;
  char* key = static_cast<char*>(malloc(room));
  char* member_key = static_cast<char*>(malloc(room));
  int r = key && member_key ? 0 : syn_msg(msg, "No memory(MakeNewNode)");
  for (int i = 0; i < heads.count && r == 0; i++) {
    syn_key_form(heads.items[i], key);
    if (!*key) continue;
    for (int j = 0; j < members.count && r == 0; j++) {
      r = syn_add_synonym(msg, c, key, members.items[j]);
      if (r == 0 && both_ways) {
        syn_key_form(members.items[j], member_key);
        if (*member_key) r = syn_add_synonym(msg, c, member_key, heads.items[i]);
      }
    }
  }
  free(key);
  free(member_key);
  release(&heads);
  release(&members);
  return r;
}

}  // namespace

int syn_group_entry(char* msg, C_SYN_CONTEXT* c, const char* line) {
  return entry(msg, c, line, line, true);
}

int syn_directed_entry(char* msg, C_SYN_CONTEXT* c, const char* line) {
  const char* colon = strchr(line, ':');
  char* heads = strndup(line, (size_t)(colon - line));
  if (!heads) return syn_msg(msg, "No memory(MakeNewNode)");
  int r = entry(msg, c, heads, colon + 1, false);
  free(heads);
  return r;
}

int syn_read_source(char* msg, C_SYN_CONTEXT* c, const char* path) {
  if (!path) return syn_msg(msg, "file name is NULL");
  FILE* f = fopen(path, "rb");
  if (!f) return syn_msg_path(msg, "file not open : %s", path);
  // A line longer than the piece goes on as a further line.
  char piece[1023];
  int r = 0;
  while (r == 0 && fgets(piece, sizeof piece, f)) {
    c->line++;
    piece[strcspn(piece, "\r\n;")] = 0;
    if (strcmp(piece, "%") == 0) continue;
    char* line = syn_trim(piece);
    if (!*line) continue;
    normalise(line);
    r = strchr(line, ':') ? syn_directed_entry(msg, c, line) : syn_group_entry(msg, c, line);
  }
  fclose(f);
  return r;
}
