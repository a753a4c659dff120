// The term suggestion adapters and the export that asks them.
#include "src-ts/ts-mod-suggest.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-oplan.h"
#include "sys/sy-msg.h"
#include "sys/sy-term-data.h"

namespace {

// Finds terms associated with a query by passing its keywords to one of three language modules.
// The export enters the session and fills in defaults, mod_get_term_associate extracts the
// keywords and picks the member, and mod_suggest_get_term_associate loads that member if needed
// and calls it with an instance index from its pool. The keywords live in a fixed structure on the
// caller's stack for the length of the call. The order of this table matters: mod_suggest_init
// copies it into the members by position, and mod_suggest_member picks them by the same positions.
const struct {
  const char* file;
  char letter;
} kMembers[SUGGEST_MEMBERS] = {{"vrx017.mod", 'C'}, {"vrx016.mod", 'J'}, {"vrx015.mod", 'K'}};

int initialise(char* msg, void* adapter, void*) {
  auto* m = static_cast<C_SUGGEST_MODULE*>(adapter);
  char own[SY_MSG_SIZE] = "";
  void* handle = nullptr;
  // The module's message goes to a separate buffer because sy_msg writes msg while it reads that
  // text. The instance is set only on success and before the slot is marked loaded, so callers
  // that pass the loaded test find it in place.
  if (m->initialize(own, m->slot.data_location, slot_pool_count(&m->pool), &handle) < 0)
    return sy_msg(msg, "failed to load %c suggestion data (%s).", m->letter, own);
  m->slot.instance = handle;
  return 0;
}

// The first ten keywords of a query, copied one after another below 1024
// bytes; the first that does not fit ends the collection.
struct T_KEYWORDS {
  char bytes[SUGGEST_KEYWORD_BYTES];
  // Bytes taken so far, the NUL after each word included. The pointers in words lead into bytes,
  // so a copy of the structure would still point at the first one.
  int used;
  char* words[SUGGEST_MAX_KEYWORDS];
  int count;
};

// Appends to what earlier calls collected, as used and count carry over.
void collect(_term_data* terms, int count, void* user) {
  auto* k = static_cast<T_KEYWORDS*>(user);
  for (int i = 0; i < count && k->count < SUGGEST_MAX_KEYWORDS; i++) {
    int n = terms[i].length;
    // The bytes in use stay at 1023 or below: with 1000 used, a word of 22 gives 1023 and fits,
    // while one of 23 gives 1024 and is refused.
    if (n < 0 || k->used + n + 1 >= SUGGEST_KEYWORD_BYTES) return;
    memcpy(k->bytes + k->used, terms[i].text, (size_t)n);
    k->bytes[k->used + n] = 0;
    k->words[k->count++] = k->bytes + k->used;
    k->used += n + 1;
  }
}

}  // namespace

void mod_suggest_init(C_SUGGEST_MODULE* members, const char* data_location, int instances) {
  for (int i = 0; i < SUGGEST_MEMBERS; i++) {
    C_SUGGEST_MODULE* m = &members[i];
    mod_slot_init(&m->slot, data_location, kMembers[i].file);
    m->letter = kMembers[i].letter;
    m->initialize = nullptr;
    m->finalize = nullptr;
    m->get_term_associate = nullptr;
    slot_pool_init(&m->pool, instances);
  }
}

void mod_suggest_free(C_SUGGEST_MODULE* members) {
  for (int i = 0; i < SUGGEST_MEMBERS; i++)
    mod_slot_release_pooled(&members[i].slot, &members[i].pool, members[i].finalize);
}

// Texts and entry names are built from the member's letter: J gives "VRS_J_initialize" and "J
// suggestion module not installed.". They may sit on the stack because mod_slot_load is done with
// them when it returns.
int mod_suggest_load(char* msg, C_SUGGEST_MODULE* m) {
  char not_installed[64], corrupted[64], missing[64], init[32], fin[32], assoc[40];
  snprintf(not_installed, sizeof not_installed, "%c suggestion module not installed.", m->letter);
  snprintf(corrupted, sizeof corrupted, "%c suggestion module corrupted.", m->letter);
  snprintf(missing, sizeof missing, "%c suggestion module not properly installed.", m->letter);
  snprintf(init, sizeof init, "VRS_%c_initialize", m->letter);
  snprintf(fin, sizeof fin, "VRS_%c_finalize", m->letter);
  snprintf(assoc, sizeof assoc, "VRS_%c_get_term_associate", m->letter);
  const T_MOD_TEXTS texts = {not_installed, corrupted, missing};
  const T_MOD_ENTRY entries[] = {
      {init, (void**)&m->initialize, true},
      {fin, (void**)&m->finalize, true},
      {assoc, (void**)&m->get_term_associate, true},
  };
  return mod_slot_load(msg, &m->slot, entries, 3, &texts, initialise, m);
}

int mod_suggest_get_term_associate(char* msg, C_SUGGEST_MODULE* m, char* out, int out_size,
                                   int* out_count, char** keywords, int keyword_count,
                                   const char* text, int number, int charset) {
  int r = mod_suggest_load(msg, m);
  if (r != 0) return r;
  int index;
  // The index is taken after the load, so a failed load holds none, and it is released whatever
  // the module answers.
  slot_pool_acquire(&m->pool, &index);
  r = m->get_term_associate(msg, index, m->slot.instance, out, out_size, out_count, keywords,
                            keyword_count, text, number, charset);
  slot_pool_release(&m->pool, index);
  return r < 0 ? r : 0;
}

C_SUGGEST_MODULE* mod_suggest_member(C_SUGGEST_MODULE* members, int language) {
  switch (language) {
    case 2:  // CHINESE
      return &members[0];
    case 3:  // JAPANESE
      return &members[1];
    case 1:  // KOREAN
    case 4:  // ENGLISH
      return &members[2];
    default:
      return nullptr;
  }
}

// The caller must have entered the session and checked that the module table exists, since it is
// used here without a test.
int mod_get_term_associate(int session, char* out, int out_size, int* out_count,
                           const char* query, const char* text, int number, int language,
                           int charset) {
  char* msg = hnd_session_record(session)->message;
  T_KEYWORDS k;
  k.used = 0;
  k.count = 0;
  // A null or empty query skips the extraction, and the member is asked with a keyword count of 0.
  if (query && query[0]) {
    int r = oplan_extract_keyword_from_query_string(msg, collect, &k, query, (int)strlen(query),
                                                    language, charset, 2, 1);
    if (r < 0) return r;
  }
  C_MODULE_TABLE* t = mod_table();
  C_SUGGEST_MODULE* m = mod_suggest_member(t->suggest, language);
  if (!m) return sy_msg(msg, "unknown internal language code %d.", language);
  return mod_suggest_get_term_associate(msg, m, out, out_size, out_count, k.words, k.count, text,
                                        number, charset);
}

TS_EXPORT int ts_mod_get_term_associate(char* msg, int session, char* out, int out_size,
                                        int* out_count, const char* query, const char* text,
                                        int number, int language, int charset) {
  TsFrame f;
  int r = f.enter_session(msg, session);
  if (r < 0) return r;
  if (!mod_table()) return sy_msg(f.msg(), "kernel not initialized.");
  C_CONF* c = ts_conf();
  // Zero stands for the configured value in both arguments, and is replaced before a member is
  // chosen by language.
  if (charset == 0) charset = c->charset;
  if (language == 0) language = c->language;
  return f.finish(mod_get_term_associate(session, out, out_size, out_count, query, text, number,
                                         language, charset),
                  0);
}
