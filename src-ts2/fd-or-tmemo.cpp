// The memo of a query's found-term records; see fd-or-tmemo.h.
//
// An entry is one block: its header, the request's text, the records (by
// offsets into the block, so that the block may move when the message is
// added at its end), the records' texts, and the message text. A replay
// builds the callback's records afresh each time: the callback may reorder
// and overwrite them.
#include "src-ts2/fd-or-tmemo.h"

#include <stdlib.h>
#include <string.h>

struct T_TERM_MEMO_ENTRY {
  size_t size;  // bytes of the block
  int result;   // what the extractor returned
  int32_t length;
  int32_t language;
  int32_t charset;
  int32_t level;
  int32_t flags;
  int32_t record_count;
  size_t text_at;     // the request's text, NUL-ended
  size_t records_at;  // record_count T_STORED_TERM
  size_t message_at;  // the message text, NUL-ended
};

namespace {

struct T_STORED_TERM {
  size_t text_at;
  int32_t length;
  int32_t count;
  intptr_t positions;  // the slots' values: found-term records hold no pointers
  intptr_t offsets;
};

char* at(T_TERM_MEMO_ENTRY* e, size_t offset) { return reinterpret_cast<char*>(e) + offset; }

bool same_request(T_TERM_MEMO_ENTRY* e, const char* text, int length, int language, int charset, int level,
                  int flags) {
  return e->length == length && e->language == language && e->charset == charset && e->level == level &&
         e->flags == flags && memcmp(at(e, e->text_at), text, (size_t)length) == 0;
}

// The block of a request and the records the module handed over; null
// without memory.
T_TERM_MEMO_ENTRY* capture(const char* text, int length, const _term_data* terms, int count) {
  size_t size = sizeof(T_TERM_MEMO_ENTRY) + (size_t)length + 1;
  size = (size + alignof(T_STORED_TERM) - 1) & ~(alignof(T_STORED_TERM) - 1);
  const size_t records_at = size;
  size += sizeof(T_STORED_TERM) * (size_t)count;
  for (int i = 0; i < count; i++) size += (size_t)terms[i].length + 1;
  T_TERM_MEMO_ENTRY* e = static_cast<T_TERM_MEMO_ENTRY*>(malloc(size));
  if (e == nullptr) return nullptr;
  e->size = size;
  e->result = 0;
  e->length = length;
  e->record_count = count;
  e->text_at = sizeof(T_TERM_MEMO_ENTRY);
  memcpy(at(e, e->text_at), text, (size_t)length);
  at(e, e->text_at)[length] = 0;
  e->records_at = records_at;
  e->message_at = 0;
  T_STORED_TERM* stored = reinterpret_cast<T_STORED_TERM*>(at(e, records_at));
  size_t next = records_at + sizeof(T_STORED_TERM) * (size_t)count;
  for (int i = 0; i < count; i++) {
    stored[i].text_at = next;
    stored[i].length = terms[i].length;
    stored[i].count = terms[i].count;
    stored[i].positions = (intptr_t)terms[i].positions;
    stored[i].offsets = (intptr_t)terms[i].offsets;
    if (terms[i].length > 0) memcpy(at(e, next), terms[i].text, (size_t)terms[i].length);
    at(e, next)[terms[i].length] = 0;
    next += (size_t)terms[i].length + 1;
  }
  return e;
}

// What the module's run is seen through while it is kept.
struct Capture {
  term_callback callback;
  void* user;
  const char* text;
  int length;
  int calls;
  T_TERM_MEMO_ENTRY* entry;
};

void capture_callback(_term_data* terms, int count, void* user) {
  Capture* c = static_cast<Capture*>(user);
  // Copied before the caller's callback sees them: it may overwrite them.
  if (++c->calls == 1 && count >= 0 && (count == 0 || terms != nullptr))
    c->entry = capture(c->text, c->length, terms, count);
  c->callback(terms, count, c->user);
}

// The entry kept, with the message the run left; freed when there is no
// room for it.
void keep(T_TERM_MEMO* m, T_TERM_MEMO_ENTRY* e, int result, const char* msg) {
  const size_t message = msg != nullptr ? strlen(msg) : 0;
  const size_t size = e->size + message + 1;
  if (m->count >= TERMMEMO_MAX_ENTRIES || m->bytes + size > TERMMEMO_MAX_BYTES) {
    free(e);
    return;
  }
  T_TERM_MEMO_ENTRY* grown = static_cast<T_TERM_MEMO_ENTRY*>(realloc(e, size));
  if (grown == nullptr) {
    free(e);
    return;
  }
  grown->message_at = grown->size;
  grown->size = size;
  if (message > 0) memcpy(at(grown, grown->message_at), msg, message);
  at(grown, grown->message_at)[message] = 0;
  grown->result = result;
  m->entries[m->count++] = grown;
  m->bytes += size;
}

// The kept run again: 1 when replayed, 0 when the records could not be
// built (the caller runs the module instead).
int replay(T_TERM_MEMO_ENTRY* e, char* msg, term_callback callback, void* user) {
  const int n = e->record_count;
  _term_data* records = nullptr;
  if (n > 0) {
    records = static_cast<_term_data*>(malloc(sizeof(_term_data) * (size_t)n));
    if (records == nullptr) return 0;
    const T_STORED_TERM* stored = reinterpret_cast<const T_STORED_TERM*>(at(e, e->records_at));
    for (int i = 0; i < n; i++) {
      records[i].text = at(e, stored[i].text_at);
      records[i].length = stored[i].length;
      records[i].count = stored[i].count;
      records[i].positions = (void*)stored[i].positions;
      records[i].offsets = (void*)stored[i].offsets;
    }
  }
  // The message buffer as the module's run left it (it starts by clearing
  // it).
  if (msg != nullptr) strcpy(msg, at(e, e->message_at));
  callback(records, n, user);
  free(records);
  return 1;
}

}  // namespace

void termmemo_init(T_TERM_MEMO* m) { memset(m, 0, sizeof *m); }

void termmemo_open(T_TERM_MEMO* m) {
  termmemo_close(m);
  m->open = 1;
}

void termmemo_close(T_TERM_MEMO* m) {
  for (int32_t i = 0; i < m->count; i++) free(m->entries[i]);
  termmemo_init(m);
}

int termmemo_extract(T_TERM_MEMO* m, termmemo_extractor extractor, char* msg, term_callback callback, void* user,
                     const char* text, int length, int language, int charset, int level, int flags) {
  if (!m->open || text == nullptr || length < 0)
    return extractor(msg, callback, user, text, length, language, charset, level, flags);
  for (int32_t i = 0; i < m->count; i++) {
    T_TERM_MEMO_ENTRY* e = m->entries[i];
    if (same_request(e, text, length, language, charset, level, flags) && replay(e, msg, callback, user))
      return e->result;
  }
  Capture c = {callback, user, text, length, 0, nullptr};
  const int r = extractor(msg, capture_callback, &c, text, length, language, charset, level, flags);
  if (c.entry == nullptr) return r;
  if (r < 0 || c.calls != 1) {
    free(c.entry);
    return r;
  }
  c.entry->language = language;
  c.entry->charset = charset;
  c.entry->level = level;
  c.entry->flags = flags;
  keep(m, c.entry, r, msg);
  return r;
}
