// The headword and word tables of a working context, and the text helpers
// that the source reader and the merge share.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modules/thesaurus/syn.h"

int syn_msg(char* msg, const char* format, ...) {
  if (msg) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, SYN_MSG_SIZE, format, ap);
    va_end(ap);
  }
  return -1;
}

int syn_msg_path(char* msg, const char* format, const char* path) {
  char text[SYN_MSG_PATH_CUT];
  snprintf(text, sizeof text, format, path ? path : "");
  return syn_msg(msg, "%s", text);
}

C_SYN_CONTEXT* syn_context_create(void) {
  return static_cast<C_SYN_CONTEXT*>(calloc(1, sizeof(C_SYN_CONTEXT)));
}

namespace {

void free_nodes(T_SYN_NODE* n) {
  while (n) {
    T_SYN_NODE* next = n->next;
    free(n->text);
    free(n);
    n = next;
  }
}

T_SYN_NODE* new_node(const char* text) {
  auto* n = static_cast<T_SYN_NODE*>(calloc(1, sizeof(T_SYN_NODE)));
  if (n && !(n->text = strdup(text))) {
    free(n);
    n = nullptr;
  }
  return n;
}

// Where text belongs in a sorted list: the node before it (null at the
// head) and the first node not below it; *equal when that one holds text.
template <typename N>
N* sorted_place(N* first, const char* text, N** prev, bool* equal) {
  *prev = nullptr;
  N* at = first;
  int cmp = 1;
  while (at && (cmp = strcmp(at->text, text)) < 0) {
    *prev = at;
    at = at->next;
  }
  *equal = at && cmp == 0;
  return at;
}

template <typename N>
void link(N** first, N* prev, N* at, N* n) {
  n->prev = prev;
  n->next = at;
  if (at) at->prev = n;
  if (prev)
    prev->next = n;
  else
    *first = n;
}

// Into the sorted list at *first unless an equal text is there: 0, or -1
// when the node cannot be made.
int insert_node(T_SYN_NODE** first, const char* text) {
  T_SYN_NODE* prev;
  bool equal;
  T_SYN_NODE* at = sorted_place(*first, text, &prev, &equal);
  if (equal) return 0;
  T_SYN_NODE* n = new_node(text);
  if (!n) return -1;
  link(first, prev, at, n);
  return 0;
}

// The headword entry of the text, made in sorted position when missing.
T_SYN_HEAD* head_of(C_SYN_CONTEXT* c, const char* text) {
  T_SYN_HEAD** first = &c->heads[syn_bucket(text)];
  T_SYN_HEAD* prev;
  bool equal;
  T_SYN_HEAD* at = sorted_place(*first, text, &prev, &equal);
  if (equal) return at;
  auto* h = static_cast<T_SYN_HEAD*>(calloc(1, sizeof(T_SYN_HEAD)));
  if (!h) return nullptr;
  if (!(h->text = strdup(text))) {
    free(h);
    return nullptr;
  }
  link(first, prev, at, h);
  return h;
}

}  // namespace

void syn_context_free(C_SYN_CONTEXT* c) {
  if (!c) return;
  for (int b = 0; b < SYN_BUCKETS; b++) {
    for (T_SYN_HEAD* h = c->heads[b]; h;) {
      T_SYN_HEAD* next = h->next;
      free_nodes(h->synonyms);
      free(h->text);
      free(h);
      h = next;
    }
    free_nodes(c->words[b]);
  }
  syn_dict_unload(&c->dict);
  free(c->path);
  free(c);
}

int syn_bucket(const char* word) {
  const unsigned char* w = (const unsigned char*)word;
  return w[0] < 0x80 ? w[0] : w[0] * 256 + w[1];
}

bool syn_is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool syn_is_ignorable(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '!' || c == '"' || c == '\'' || c == '`' || c == '~';
}

void syn_key_form(const char* token, char* out) {
  const unsigned char* s = (const unsigned char*)token;
  char* o = out;
  while (*s) {
    if (*s >= 0x80) {
      *o++ = (char)*s++;
      if (*s) *o++ = (char)*s++;
    } else if (syn_is_ignorable(*s)) {
      s++;
    } else {
      *o++ = (char)*s++;
    }
  }
  *o = 0;
}

char* syn_trim(char* s) {
  while (syn_is_blank((unsigned char)*s)) s++;
  size_t n = strlen(s);
  while (n > 0 && syn_is_blank((unsigned char)s[n - 1])) s[--n] = 0;
  return s;
}

int syn_add_synonym(char* msg, C_SYN_CONTEXT* c, const char* headword, const char* text) {
  char* copy = strdup(text);
  if (!copy) return syn_msg(msg, "No memory(MakeNewNode)");
  int r = 0;
  char* save = nullptr;
  // Only the first piece also ends at a tab.
  for (char* piece = strtok_r(copy, ",\t\n", &save); piece && r == 0;
       piece = strtok_r(nullptr, ",\n", &save)) {
    while (*piece == ' ') piece++;
    if (!*piece) continue;
    T_SYN_HEAD* h = head_of(c, headword);
    if (!h)
      r = syn_msg(msg, "No memory(MakeNewList)");
    else if (insert_node(&h->synonyms, piece) < 0)
      r = syn_msg(msg, "No memory(MakeNewNode)");
  }
  free(copy);
  return r;
}

int syn_update_words(char* msg, C_SYN_CONTEXT* c) {
  for (int b = 0; b < SYN_BUCKETS; b++)
    for (T_SYN_HEAD* h = c->heads[b]; h; h = h->next) {
      if (insert_node(&c->words[syn_bucket(h->text)], h->text) < 0)
        return syn_msg(msg, "No memory(MakeNewNode)");
      for (T_SYN_NODE* s = h->synonyms; s; s = s->next)
        if (insert_node(&c->words[syn_bucket(s->text)], s->text) < 0)
          return syn_msg(msg, "No memory(MakeNewNode)");
    }
  return 0;
}
