// The chain evaluator; see qx-chain-eval.h.
#include "src-ts2/qx-chain-eval.h"

#include <string.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts2/qx-chain-join.h"
#include "src-ts2/qx-chain-match.h"
#include "src-ts2/ts2-gneva-text.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kQxChainEvalTag[] = "src-ts2/qx-chain-eval";

// Chain lists being evaluated on this thread, one inside another.
thread_local int t_nesting = 0;

// Counts one level for the life of the object, so each way out of cneva_evaluate after its
// declaration gives the level back.
struct Nesting {
  Nesting() { t_nesting++; }
  ~Nesting() { t_nesting--; }
};

// The room of a volume name; longer names are refused before any lookup.
const size_t kVolumeNameSize = 64;

// Closes and frees what a part opened and frees its lists. Failures here
// never reach the caller's message: the first failure's text stands.
void release(T_CHAIN_RESULT* r) {
  rset_free(&r->list);
  char scratch[SY_MSG_SIZE] = "";
  // A handle of 0 means the part opened none. The table is closed before the volume it was opened
  // through, and a handle whose object cannot be found is still freed.
  if (r->table_handle != 0) {
    C_TABLE_HANDLE* t = find_table_handle(scratch, r->table_handle);
    if (t != nullptr) ftbl_close_table(t);
    hnd_free_table(scratch, r->table_handle);
  }
  if (r->volume_handle != 0) {
    C_VOLUME_HANDLE* v = find_volume_handle(scratch, r->volume_handle);
    if (v != nullptr) vol_close_for_handle(v);
    hnd_free_volume(scratch, r->volume_handle);
  }
  *r = {};
}

// Opens the part's table ("table" or "volume.table") and binds its select
// list (names separated by blanks or commas, parentheses ignored).
int open_part(C_CHAIN_EVA* e, const char* name, const char* select_list, T_CHAIN_RESULT* out) {
  char b[64];
  // The first dot splits the name: docs.papers gives the volume docs, with a volume_length of 4,
  // and the table papers. Without a dot the volume of e's own handle is used. A failing step
  // returns with what it opened still recorded in out, and walk releases it.
  const char* dot = strchr(name, '.');
  const char* table = dot != nullptr ? dot + 1 : name;
  size_t volume_length = dot != nullptr ? (size_t)(dot - name) : 0;
  if (strlen(table) >= TABLE_NAME_SIZE || volume_length >= kVolumeNameSize)
    return sy_msg(e->msg, "table name '%s' too long in chain expression", sy_shorten_name(b, sizeof b, name));
  int session = e->h->owner_session;
  int volume_handle = e->h->volume_handle;
  if (dot != nullptr) {
    char volume[kVolumeNameSize];
    memcpy(volume, name, volume_length);
    volume[volume_length] = 0;
    if (new_volume_handle(e->msg, session, &out->volume_handle) < 0) return -1;
    C_VOLUME_HANDLE* v = find_volume_handle(e->msg, out->volume_handle);
    if (v == nullptr) return -1;
    int r = vol_open_for_handle(e->msg, v, volume, 0);
    if (r < 0) {
      if (e->msg[0] == 0) sy_msg(e->msg, "volume '%s' not open.", volume);
      return -1;
    }
    volume_handle = out->volume_handle;
  }
  int volume_id = vol_handle_volume_id(volume_handle);
  if (volume_id < 0) return sy_msg(e->msg, "invalid volume handle.");
  if (new_table_handle(e->msg, session, volume_handle, &out->table_handle) < 0) return -1;
  C_TABLE_HANDLE* t = find_table_handle(e->msg, out->table_handle);
  if (t == nullptr) return -1;
  int declared = 0;
  int r = ftbl_open_table(volume_id, t, table, &declared);
  if (r < 0) return -1;
  if (r == 1) return sy_msg(e->msg, "chain over the view '%s' not supported", sy_shorten_name(b, sizeof b, table));
  size_t n = strlen(select_list);
  char* list = (char*)srch_heap_alloc(kQxChainEvalTag, __LINE__, (int64_t)n + 1);
  if (list == nullptr) return sy_msg(e->msg, "cannot allocate %d bytes (C12833)", (int)n + 1);
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    char c = select_list[i];
    if (c == '(' || c == ')') continue;
    list[k++] = c == ',' ? ' ' : c;
  }
  list[k] = 0;
  int count = 0;
  r = ftbl_bind_field(t, list, &count);
  srch_heap_free(list);
  if (r < 0) return -1;
  // The next part, if it has keys, must name exactly this many; keyed_step compares the two.
  out->bound_count = count;
  return 0;
}

// The key names of a part: blanks, commas and parentheses separate them.
// The array and the names live in one block of the search heap.
int split_key_names(char* msg, const char* keys, char*** names, int32_t* count) {
  *names = nullptr;
  *count = 0;
  size_t n = strlen(keys);
  // Names need a separator between them, so n characters hold at most (n + 1) / 2 of them: a,b,c
  // has n = 5 and needs 3 slots, which n / 2 + 1 gives. The pointers come first in the block,
  // which keeps them aligned, and freeing the array frees the names too.
  size_t slots = n / 2 + 1;
  char* block = (char*)srch_heap_alloc(kQxChainEvalTag, __LINE__, (int64_t)(slots * sizeof(char*) + n + 1));
  if (block == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C28334)", (int)(slots * sizeof(char*) + n + 1));
  char** list = (char**)block;
  char* text = block + slots * sizeof(char*);
  memcpy(text, keys, n + 1);
  int32_t found = 0;
  // Each separator becomes a NUL, which ends the name before it; leading and repeated separators
  // yield no empty names. The explicit tests for 0 are needed because strchr also finds the NUL
  // that ends its set.
  for (char* c = text; *c != 0;) {
    while (*c != 0 && strchr(" \t\r\n,()", *c) != nullptr) *c++ = 0;
    if (*c == 0) break;
    list[found++] = c;
    while (*c != 0 && strchr(" \t\r\n,()", *c) == nullptr) c++;
  }
  *names = list;
  *count = found;
  return 0;
}

// The innermost table part: its where text on its own table.
int inner_select(C_CHAIN_EVA* e, const T_CHAIN_NODE* n, T_CHAIN_RESULT* cur, const T_KEYWORD_SLOTS* keywords) {
  if (open_part(e, n->table, n->select_list, cur) < 0) return -1;
  C_TABLE_HANDLE* t = find_table_handle(e->msg, cur->table_handle);
  if (t == nullptr) return -1;
  return gneva_eval_where_text(t, e->msg, n->where, e->language, e->charset, keywords, &cur->list) < 0 ? -1 : 0;
}

// A part with keys, given the previous part's result.
int keyed_step(C_CHAIN_EVA* e, const T_CHAIN_NODE* n, const T_CHAIN_RESULT* prev, T_CHAIN_RESULT* cur,
               const T_KEYWORD_SLOTS* keywords) {
  // A table handle of 0 means the previous part ran on e->h itself, so it has no table and select
  // list of its own to take key values from.
  if (prev == nullptr || prev->table_handle == 0)
    return sy_msg(e->msg, "chain keys without an inner table part");
  C_TABLE_HANDLE* from = find_table_handle(e->msg, prev->table_handle);
  if (from == nullptr) return -1;
  C_TABLE_HANDLE* into = e->h;
  if (n->table != nullptr) {
    if (open_part(e, n->table, n->select_list, cur) < 0) return -1;
    if ((into = find_table_handle(e->msg, cur->table_handle)) == nullptr) return -1;
  }
  char** names = nullptr;
  int32_t name_count = 0;
  if (split_key_names(e->msg, n->keys, &names, &name_count) < 0) return -1;
  // The keys answer to the previous part's select list, so the counts must agree. Any surplus is
  // reported as one more than expected: 2 bound fields and 5 names give I=2, O=3.
  if (name_count != prev->bound_count) {
    srch_heap_free(names);
    return sy_msg(e->msg, "chain key variable count mismatched I=%d, O=%d (C93684)", (int)prev->bound_count,
                  (int)(name_count > prev->bound_count ? prev->bound_count + 1 : name_count));
  }
  C_RECORD_SET k, x;
  rset_init(&k, e->msg);
  rset_init(&x, e->msg);
  // Two lists are made over the same table, k from the keys and x from the part's where text;
  // n->op is then passed on to join them into cur->list.
  int r = cneva_match_keys(e->msg, from, prev->list.ids, prev->list.count, into, names, name_count, &k);
  srch_heap_free(names);
  if (r == 0) r = cneva_eval_expression(into, e->msg, n->where, e->language, e->charset, keywords, &x);
  if (r < 0) {
    rset_free(&k);
    rset_free(&x);
    return -1;
  }
  return cneva_join_lists(e->msg, n->op, &k, &x, &cur->list);
}

// Runs the parts from the head of the list, each result feeding only the next one. The previous
// part stays open while the current one runs, because keyed_step looks up its table and reads its
// ids; it is then released even if the current part failed. One walk therefore keeps at most two
// parts open at a time.
int walk(C_CHAIN_EVA* e, const T_KEYWORD_SLOTS* keywords) {
  T_CHAIN_RESULT prev = {};
  bool have_prev = false;
  for (const T_CHAIN_NODE* n = e->list; n != nullptr; n = n->next) {
    T_CHAIN_RESULT cur = {};
    rset_init(&cur.list, e->msg);
    int r = 0;
    if (n->keys != nullptr)
      r = keyed_step(e, n, have_prev ? &prev : nullptr, &cur, keywords);
    else if (n->table != nullptr)
      r = inner_select(e, n, &cur, keywords);
    else
      r = cneva_eval_expression(e->h, e->msg, n->where, e->language, e->charset, keywords, &cur.list);
    release(&prev);
    if (r < 0) {
      release(&cur);
      return -1;
    }
    prev = cur;
    have_prev = true;
  }
  // The list is moved out: initialising prev.list before the release keeps the ids that e->result
  // now holds from being freed.
  e->result = prev.list;
  rset_init(&prev.list, e->msg);
  release(&prev);
  return 0;
}

}  // namespace

void cneva_init(C_CHAIN_EVA* e, char* msg, C_TABLE_HANDLE* h) {
  e->prepared = 0;
  e->msg = msg;
  e->h = h;
  e->list = nullptr;
  e->language = 0;
  e->charset = 0;
  rset_init(&e->result, msg);
}

void cneva_free(C_CHAIN_EVA* e) { rset_free(&e->result); }

int cneva_prepare(C_CHAIN_EVA* e) {
  e->prepared = 1;
  return 0;
}

// Only the head pointer is kept, so the nodes must outlive cneva_evaluate; cneva_eval_text frees
// its parser after the evaluation.
void cneva_set_list(C_CHAIN_EVA* e, T_CHAIN_NODE* head, int language, int charset) {
  e->list = head;
  e->language = language;
  e->charset = charset;
}

int cneva_evaluate(C_CHAIN_EVA* e, const T_KEYWORD_SLOTS* keywords) {
  rset_free(&e->result);
  if (e->h == nullptr || e->h->table == nullptr) return sy_msg(e->msg, "table closed or not opened.");
  // The test comes before the level is counted, so CHAIN_MAX_PARTS evaluations may run inside one
  // another on a thread and the next is refused.
  if (t_nesting >= CHAIN_MAX_PARTS)
    return sy_msg(e->msg, "chain expression nested deeper than %d tables", CHAIN_MAX_PARTS);
  Nesting nesting;
  if (walk(e, keywords) < 0) {
    rset_free(&e->result);
    if (e->msg != nullptr && e->msg[0] == 0) sy_msg(e->msg, "chain expression could not be evaluated.");
    return -1;
  }
  return 0;
}

void cneva_take_result(C_CHAIN_EVA* e, C_RECORD_SET* out) {
  *out = e->result;
  // The copy shares the list's storage, so e's own must be reset, or cneva_free would free what
  // the caller now holds.
  rset_init(&e->result, e->msg);
}

// Parses the text, walks its parts and hands the result over. out is initialised first and filled
// only on success, so a failure leaves it empty. The evaluator and the parser are freed on success
// and failure alike.
int cneva_eval_text(C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset,
                    const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out) {
  rset_init(out, msg);
  C_CHAIN_PARSER parser;
  cneva_parser_init(&parser, msg);
  C_CHAIN_EVA eva;
  cneva_init(&eva, msg, h);
  cneva_prepare(&eva);
  int r = cneva_parse_list(&parser, text);
  if (r == 0) {
    cneva_set_list(&eva, parser.head, language, charset);
    r = cneva_evaluate(&eva, keywords);
  }
  if (r == 0) cneva_take_result(&eva, out);
  cneva_free(&eva);
  cneva_parser_free(&parser);
  return r < 0 ? -1 : 0;
}

// Closes the recursion: inner_select calls this for a nested table, and cneva_eval_text then walks
// a new chain on that table, one nesting level deeper.
int gneva_eval_where_text(C_TABLE_HANDLE* h, char* msg, const char* where, int language, int charset,
                          const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out) {
  rset_init(out, msg);
  // An inner text without conditions selects no records of its table.
  if (gneva_text_is_blank(where)) return 0;
  return cneva_eval_text(h, msg, where, language, charset, keywords, out);
}
