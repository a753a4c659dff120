// The similar-record query builder; see fs-simq-builder.h.
#include "src-ts2/fs-simq-builder.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-mod-image.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-nrqs-core.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kFsSimqBuilderTag[] = "src-ts2/ts2-refval.cpp";
constexpr int kUniversal = 5;
constexpr int kDefaultLevel = 2;

struct Item {
  const char* text;
  int32_t length;
  int32_t count;  // occurrences, then the document frequency
  // Position in the input list at first; simq_select_keywords_cb renumbers it after the first
  // sort, so in the second sort it stands for the rank by class and count.
  int32_t order;  // the module's order, for ties
  int8_t klass;
  int8_t av;
};

// The match is case-sensitive and scans to the NUL, so the text must be NUL-ended even where a
// length is stored beside it.
bool has_av(const char* t) { return strchr(t, 'A') != nullptr || strchr(t, 'V') != nullptr; }

// Higher class first, then higher count, then lower order: class 3 with count 5 precedes class 3
// with count 2, which precedes class 2 with count 9. Since order is unique, no two items compare
// equal and the result does not depend on whether the sort is stable.
struct ByClass {
  Item* it;
  bool less(int32_t i, int32_t j) const {
    if (it[i].klass != it[j].klass) return it[i].klass > it[j].klass;
    if (it[i].count != it[j].count) return it[i].count > it[j].count;
    return it[i].order < it[j].order;
  }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, it); }
};

// Here count holds the document frequency, so rare keywords come first. SIMQ_NO_FREQUENCY is the
// largest int32_t, which puts a keyword without a frequency last within its av group, yet still
// ahead of the whole av = 1 group.
struct ByFrequency {
  Item* it;
  bool less(int32_t i, int32_t j) const {
    if (it[i].av != it[j].av) return it[i].av < it[j].av;
    if (it[i].count != it[j].count) return it[i].count < it[j].count;
    return it[i].order < it[j].order;
  }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, it); }
};

// The key's second posting counter, or SIMQ_NO_FREQUENCY.
int32_t frequency(C_SIMILAR_QUERY_BUILDER* b, const char* text, int32_t length) {
  // The look-ups share b->msg with the builder. A keyword that is not found must not fail the
  // query, so the message is saved here and put back whatever the look-ups wrote.
  char saved[SY_MSG_SIZE];
  snprintf(saved, sizeof saved, "%s", b->msg);
  int32_t key_no = -1, posts = 0, df = 0;
  int st = rdpt_find_exact_key(&b->reader, b->field_no, text, length, &key_no);
  if (st == 0) st = rdpt_key_counters(&b->reader, key_no, &posts, &df);
  snprintf(b->msg, SY_MSG_SIZE, "%s", saved);
  // Not found and failed look-ups both end here with a nonzero st and are ranked alike; neither
  // reaches the caller as an error.
  return st == 0 ? df : SIMQ_NO_FREQUENCY;
}

// The image keys of a value joined by single blanks, as many as fit in
// SIMQ_IMAGE_TEXT characters.
struct ImageKeyText {
  char* text;
  int32_t used;
};

void join_image_keys(const char (*keys)[IMX_KEY_SIZE], int count, void* user) {
  ImageKeyText* t = (ImageKeyText*)user;
  for (int i = 0; i < count; i++) {
    // The length is bounded by the cell size, so a key that fills its whole cell without a NUL is
    // still read correctly.
    const int32_t n = (int32_t)strnlen(keys[i], IMX_KEY_SIZE);
    const int32_t need = n + (t->used > 0 ? 1 : 0);
    // The blank is counted before the test. With used = 1000, a key of 22 needs 23 and just
    // reaches 1023, while a key of 23 would need 1024 and ends the text. The closing NUL then lies
    // at index 1023 at most, well inside the SIMQ_TEXT_SIZE area.
    if (t->used + need > SIMQ_IMAGE_TEXT) break;
    if (t->used > 0) t->text[t->used++] = ' ';
    memcpy(t->text + t->used, keys[i], (size_t)n);
    t->used += n;
  }
  t->text[t->used] = 0;
}

// The query of a similar-image search: the image module's keys of the
// value, read by the field's reference kind, path rule and path text.
int image_keys_of(C_SIMILAR_QUERY_BUILDER* b, const char** out, const T_FIELD_INFO& field, int kind,
                  const char* value, int32_t length) {
  // Relies on keywords_of having emptied b->text: if the callback never runs, the result is that
  // empty string and not the text of an earlier call.
  ImageKeyText t = {b->text, 0};
  int st = opimf_image_keys_for_search(b->msg, mod_table(), join_image_keys, &t, value, length, kind & 0x7F,
                                       field.path_rule, field.path_text, nullptr, nullptr, 0);
  if (st < 0) {
    // The callback may already have written keys before the failure, so the partial text is
    // dropped; *out is left as the caller set it.
    b->text[0] = 0;
    return st;
  }
  *out = b->text;
  return 0;
}

// The handle and its state are tested before the schema is asked for, and each way of having no
// schema gives the same message. Callers only test for null, as the message is already written.
C_TABLE_SCHEMA* schema_of(C_SIMILAR_QUERY_BUILDER* b) {
  C_TABLE_SCHEMA* s = b->table != nullptr && b->table->state != nullptr ? ftbl_schema(b->table->table) : nullptr;
  if (s == nullptr) sy_msg(b->msg, "table closed or not opened.");
  return s;
}

// The keywords of a value of the field; by_number tells which messages
// and field types apply.
int keywords_of(C_SIMILAR_QUERY_BUILDER* b, const char** out, C_TABLE_SCHEMA* s, int32_t field_no,
                const char* value, int32_t length, int language, int charset, bool by_number) {
  int kind = 0;
  if (schema_get_field_ref_kind(s, field_no, &kind) < 0 || kind < 0)
    return sy_msg(b->msg, "cannot get reference kind of field_no=%d", field_no);
  const uint32_t flags = s->fields[field_no].type.flags;
  // A call by field name accepts FT_TEXT alone, while a call by number also takes FT_STRING; a
  // string field asked for by name ends in the non-text message below.
  const uint32_t text_types = by_number ? (FT_TEXT | FT_STRING) : FT_TEXT;
  b->text[0] = 0;
  if (flags & text_types) {
    if (length < 0) return sy_msg(b->msg, "invalid value length %d", length);
    // A UNIVERSAL field overrides the caller's language. This must come before the level is read,
    // so that the level belongs to the language really used.
    if (flags & FT_UNIVERSAL) language = kUniversal;
    int level = kDefaultLevel;
    if (language >= 0 && language < CONF_LANG_COUNT) level = ts_conf()->lang[language].query_compound_level;
    // simq_select_keywords_cb receives only the builder, so the field whose index gives the
    // frequencies is passed through it. The status is cleared too, or an earlier failure would
    // count against this value if the callback did not run.
    b->field_no = field_no;
    b->status = 0;
    if (length == 0) {
      *out = b->text;
      return 0;
    }
    int st = oplan_extract_keyword_from_query_document(b->msg, simq_select_keywords_cb, b, value, length, language,
                                                       charset, level, OPLAN_FLAG_PLAIN);
    // The callback returns void, so its own failure arrives through b->status and must be tested
    // beside st. A positive st is not treated as a failure.
    if (st < 0 || b->status < 0) {
      b->text[0] = 0;
      return st < 0 ? st : -1;
    }
    *out = b->text;
    return 0;
  }
  if (flags & FT_IMAGE) return image_keys_of(b, out, s->fields[field_no], kind, value, length);
  if (by_number) return sy_msg(b->msg, "cannot decide indexer for field type '%d'", (int)flags);
  return sy_msg(b->msg, "cannot apply similar record search method for non-text field");
}

// Reads the field of the record and turns it.
int keywords_of_stored(C_SIMILAR_QUERY_BUILDER* b, const char** out, C_TABLE_SCHEMA* s, int32_t field_no,
                       int32_t record_no, int language, int charset, const char* field_name) {
  C_RECORD_IMAGE img = {};
  if (trec_init_record_image(&img, b->msg, s, wsp_heap()) < 0) return -1;
  const char* value = nullptr;
  int32_t length = 0;
  const int session = b->table->owner_session;
  // Any nonzero result counts as a failure here, positive ones included.
  int st = trio_read_field_value(session, b->table->table, &img, field_no, record_no, &value, &length);
  if (st != 0) {
    char n[64];
    // A null field_name marks a call by number; it selects the wording here and the by_number
    // rules of keywords_of below.
    if (field_name != nullptr)
      sy_msg(b->msg, "cannot read field data. record_no=%d, field='%s'", record_no,
             sy_shorten_name(n, sizeof n, field_name));
    else
      sy_msg(b->msg, "cannot read field data. record_no=%d, field_no=%d", record_no, field_no);
    trec_free_record_image(&img);
    return -1;
  }
  // A null value is turned as an empty one, so a text field without data gives an empty query and
  // success.
  st = keywords_of(b, out, s, field_no, value != nullptr ? value : "", value != nullptr ? length : 0, language,
                   charset, field_name == nullptr);
  // Freed only once keywords_of is done with the value. The text handed out lies in the builder's
  // work block, not in the image, so it outlives this.
  trec_free_record_image(&img);
  return st;
}

int field_by_name(C_SIMILAR_QUERY_BUILDER* b, C_TABLE_SCHEMA* s, const char* name) {
  return schema_find_field(b->msg, s, name != nullptr ? name : "");
}

}  // namespace

// The 'A' or 'V' test wins over the first byte: "DAVIS" is 0, although 'D' alone would give 3.
// "2024" starts with 0x32 and gives 2, "seoul" with 0x73 gives 3. The byte is read as unsigned,
// since a signed 0xB0 would be negative and fall into class 1.
int simq_keyword_class(const char* t) {
  if (has_av(t)) return 0;
  const unsigned char c = (unsigned char)t[0];
  if (c < 0x30) return 1;
  if (c <= 0x38) return 2;
  if (c <= 0x79) return 3;
  return 4;
}

void simq_select_keywords_cb(_term_data* terms, int count, void* user) {
  C_SIMILAR_QUERY_BUILDER* b = (C_SIMILAR_QUERY_BUILDER*)user;
  b->msg[0] = 0;
  b->text[0] = 0;
  b->status = 0;
  // No terms is a success with an empty text, as status and text were reset above.
  if (count <= 0 || terms == nullptr) return;
  Item* items = (Item*)srch_heap_alloc(kFsSimqBuilderTag, __LINE__, (int64_t)count * (int64_t)sizeof(Item));
  if (items == nullptr) {
    b->status = sy_msg(b->msg, "cannot allocate %lld bytes (C94813)", (long long)count * (long long)sizeof(Item));
    return;
  }
  int32_t n = 0;
  for (int i = 0; i < count; i++) {
    // Unusable terms are skipped and the rest packed, so n may end below count and order has no
    // gaps.
    if (terms[i].text == nullptr || terms[i].length <= 0) continue;
    Item& it = items[n];
    // Only the pointer is kept; the characters stay in the module's record until they are copied
    // into b->text below.
    it.text = terms[i].text;
    it.length = terms[i].length;
    it.count = terms[i].count;
    it.order = n;
    it.klass = (int8_t)simq_keyword_class(terms[i].text);
    it.av = has_av(terms[i].text) ? 1 : 0;
    n++;
  }
  ByClass by_class{items};
  nrqs_run(by_class, n, n);
  // Cutting before the loop limits the index look-ups to SIMQ_KEPT per value, however many
  // keywords the value has.
  if (n > SIMQ_KEPT) n = SIMQ_KEPT;
  for (int32_t i = 0; i < n; i++) {
    // From here count means document frequency. The occurrence count has done its work in the
    // first sort, and the new order carries that ranking on as the tie-break.
    items[i].count = frequency(b, items[i].text, items[i].length);
    items[i].order = i;
  }
  ByFrequency by_frequency{items};
  nrqs_run(by_frequency, n, n);
  int32_t used = 0;
  for (int32_t i = 0; i < n && i < SIMQ_WRITTEN; i++) {
    const int32_t need = items[i].length + (used > 0 ? 1 : 0);
    // The extra 1 keeps room for the NUL. With used = 2040, a keyword of 6 needs 7 and fills the
    // 2048 bytes exactly; one of 7 ends the text, even if a later one were shorter.
    if ((int64_t)used + need + 1 > SIMQ_TEXT_SIZE) break;
    if (used > 0) b->text[used++] = ' ';
    memcpy(b->text + used, items[i].text, (size_t)items[i].length);
    used += items[i].length;
  }
  b->text[used] = 0;
  srch_heap_free(items);
}

void simq_construct(C_SIMILAR_QUERY_BUILDER* b, char* msg, C_TABLE_HANDLE* h) {
  // The zeroed fields leave work null and prepared 0, so the work block is allocated only by
  // simq_prepare. The message buffer and table handle are borrowed and must outlive the builder.
  memset(b, 0, sizeof *b);
  b->msg = msg;
  b->table = h;
  b->field_no = -1;
  rdpt_init(&b->reader, msg, h);
}

void simq_destruct(C_SIMILAR_QUERY_BUILDER* b) {
  srch_heap_free(b->work);
  b->work = nullptr;
  // text points into work and is never freed by itself; it is cleared so that it does not dangle.
  b->text = nullptr;
  b->prepared = 0;
  rdpt_free(&b->reader);
}

int simq_prepare(C_SIMILAR_QUERY_BUILDER* b) {
  if (b->prepared) return 0;
  b->work = (char*)srch_heap_alloc(kFsSimqBuilderTag, __LINE__, SIMQ_WORK_SIZE);
  if (b->work == nullptr) return sy_msg(b->msg, "cannot allocate %d bytes (C94812)", SIMQ_WORK_SIZE);
  memset(b->work, 0, SIMQ_WORK_SIZE);
  // The text area starts at offset 2176 - 2048 = 128 and runs to the end of the block.
  b->text = b->work + (SIMQ_WORK_SIZE - SIMQ_TEXT_SIZE);
  // Set last, so a failed allocation leaves the builder unprepared and a later call tries again.
  b->prepared = 1;
  return 0;
}

int simq_keywords_of_record(C_SIMILAR_QUERY_BUILDER* b, const char** out, const char* field_name, int32_t record_no,
                            int language, int charset) {
  *out = nullptr;
  if (simq_prepare(b) < 0) return -1;
  C_TABLE_SCHEMA* s = schema_of(b);
  if (s == nullptr) return -1;
  const int f = field_by_name(b, s, field_name);
  if (f < 0) return -1;
  // A null name is passed on as "", because null would select the by-number rules and messages.
  // The text handed out is overwritten by the next call on this builder and gone after
  // simq_destruct.
  return keywords_of_stored(b, out, s, f, record_no, language, charset, field_name != nullptr ? field_name : "");
}

int simq_keywords_of_value(C_SIMILAR_QUERY_BUILDER* b, const char** out, const char* field_name, const char* value,
                           int32_t length, int language, int charset) {
  *out = nullptr;
  if (simq_prepare(b) < 0) return -1;
  C_TABLE_SCHEMA* s = schema_of(b);
  if (s == nullptr) return -1;
  const int f = field_by_name(b, s, field_name);
  if (f < 0) return -1;
  return keywords_of(b, out, s, f, value != nullptr ? value : "", value != nullptr ? length : 0, language, charset,
                     false);
}

int simq_keywords_of_record_by_field_no(C_SIMILAR_QUERY_BUILDER* b, const char** out, int32_t field_no,
                                        int32_t record_no, int language, int charset) {
  *out = nullptr;
  if (simq_prepare(b) < 0) return -1;
  C_TABLE_SCHEMA* s = schema_of(b);
  if (s == nullptr) return -1;
  // The number comes straight from the caller and later indexes s->fields, so its range is checked
  // first.
  if (field_no < 0 || field_no >= s->field_count) return sy_msg(b->msg, "cannot get field type. field_no=%d", field_no);
  return keywords_of_stored(b, out, s, field_no, record_no, language, charset, nullptr);
}

void simq_fill_entries(T_SEARCH_ENTRIES* t) {
  // The entries take the text pointer last, while the functions take it second, hence the small
  // adapters. Creation constructs the builder but leaves the work block to simq_prepare, which the
  // keyword calls also run themselves.
  t->simq_create = [](C_SIMILAR_QUERY_BUILDER** out, char* msg, C_TABLE_HANDLE* h) {
    *out = (C_SIMILAR_QUERY_BUILDER*)srch_heap_alloc(kFsSimqBuilderTag, __LINE__, (int64_t)sizeof(C_SIMILAR_QUERY_BUILDER));
    if (*out == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C94811)", (int)sizeof(C_SIMILAR_QUERY_BUILDER));
    simq_construct(*out, msg, h);
    return 0;
  };
  t->simq_release = [](C_SIMILAR_QUERY_BUILDER* b) {
    if (b == nullptr) return;
    // The builder's own resources go first, as their pointers lie in the block freed next.
    simq_destruct(b);
    srch_heap_free(b);
  };
  t->simq_prepare = simq_prepare;
  t->simq_keywords_of_record = [](C_SIMILAR_QUERY_BUILDER* b, const char* field_name, int32_t record_no,
                                  int language, int charset, const char** text) {
    return simq_keywords_of_record(b, text, field_name, record_no, language, charset);
  };
  t->simq_keywords_of_value = [](C_SIMILAR_QUERY_BUILDER* b, const char* field_name, const char* value, int length,
                                 int language, int charset, const char** text) {
    return simq_keywords_of_value(b, text, field_name, value, length, language, charset);
  };
}
