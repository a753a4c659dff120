// Statement selections: the where text and clauses of ts_table_select and
// ts_table_retrieve through the statement evaluator, with the matched
// keywords joined into the caller's keyword text.
#include <string.h>

#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

// Runs a where text and its clause text through the statement evaluator taken from
// ts2eval_entries, giving back record ids, counts, matched keywords and, for a retrieval, ranks.
// Selection and plain retrieval share one routine, which lends the evaluator its own keyword slots
// and then joins them into a single text. The third entry point hands the evaluator the caller's
// own keyword and match number arrays instead. Each run starts a search on the handle's context,
// then creates, prepares, runs and releases an evaluator, in that order.
const char kTs2FtblSearchStmtTag[] = "src-ts2/ts2-ftbl-search-stmt";
const int kKeywords = 50;
// The size of one slot with its NUL, so a keyword has at most 1023 characters.
const int kKeywordSize = 1024;

// Joins the keywords, stopping before the first whose blank, characters
// and NUL would not fit.
void join_keywords(char* text, int size, char** keywords, const int32_t* lengths, int count) {
  if (text == nullptr || size <= 0) return;
  int n = 0;
  text[0] = 0;
  for (int i = 0; i < count; i++) {
    // The length is brought into 0 to 1023 before it sizes the copy: -1 becomes 0 and 2000 becomes
    // 1023, which keeps the read inside one slot.
    int len = lengths[i] < 0 ? 0 : lengths[i] > kKeywordSize - 1 ? kKeywordSize - 1 : lengths[i];
    int blank = i > 0 ? 1 : 0;
    // With size 8, "abc" needs 0 + 0 + 3 + 1 = 4 and goes in; "defg" then needs 3 + 1 + 4 + 1 = 9,
    // so the text stays "abc". With size 9 both fit.
    if (n + blank + len + 1 > size) break;
    if (blank) text[n++] = ' ';
    memcpy(text + n, keywords[i], (size_t)len);
    n += len;
    text[n] = 0;
  }
}

// Runs the statement evaluator once; with ranks it is the retrieval.
int statement(C_TABLE_HANDLE* h, char* msg, const char* where_text, const char* clause_text, int language,
              int charset, int start, int32_t* ids, int32_t* ranks, int count, int32_t* returned, int32_t* total,
              char* keyword_text, int keyword_size) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  if (c == nullptr) return sy_msg(msg, "table closed or not opened.");
  ts2ftbl_start_search(c);
  // Cleared only once the context is found: on a closed table the caller's text and counts keep
  // their old values.
  if (keyword_text != nullptr && keyword_size > 0) keyword_text[0] = 0;
  if (returned) *returned = 0;
  if (total) *total = 0;
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  C_STATEMENT_EVALUATOR* e = nullptr;
  int32_t* scratch = nullptr;
  char* words = nullptr;
  char* keywords[kKeywords];
  int32_t lengths[kKeywords] = {};
  int32_t found = 0;
  // Every later step runs only while r is 0, so a failure at any point falls through to the
  // releases at the end.
  int r = ev->gneva_create(&e, msg, h);
  if (r == 0) r = ev->gneva_prepare(e);
  // With a count below 1 nothing is allocated and the evaluator is given a null array. What it
  // writes here is freed unread.
  if (r == 0 && count >= 1 && (scratch = srch_alloc_int32(kTs2FtblSearchStmtTag, __LINE__, count)) == nullptr)
    r = sy_msg(msg, "cannot allocate %d bytes (C1680)", count * 4);
  if (r == 0 && (words = (char*)srch_heap_alloc(kTs2FtblSearchStmtTag, __LINE__, kKeywords * kKeywordSize)) == nullptr)
    r = sy_msg(msg, "cannot allocate %d bytes (C1681)", kKeywordSize);
  if (r == 0) {
    for (int i = 0; i < kKeywords; i++) keywords[i] = words + i * kKeywordSize;
    // Null ranks alone choose the selection, so a retrieval called without a ranks array runs as
    // one too.
    if (ranks == nullptr)
      r = ev->gneva_select(e, ids, scratch, returned, total, start, count, kKeywords, keywords, lengths, &found,
                           kKeywordSize, where_text ? where_text : "", clause_text ? clause_text : "", language,
                           charset);
    else
      r = ev->gneva_retrieve(e, ids, ranks, scratch, returned, total, start, count, kKeywords, keywords, lengths,
                             &found, kKeywordSize, where_text ? where_text : "", clause_text ? clause_text : "",
                             language, charset);
  }
  // Must come before the slots are freed, since the keywords point into them. They are set only
  // when r is 0, and the cap keeps a larger found from reading past the 50 slots.
  if (r == 0) join_keywords(keyword_text, keyword_size, keywords, lengths, found < kKeywords ? found : kKeywords);
  srch_heap_free(scratch);
  srch_heap_free(words);
  ev->gneva_release(e);
  return r < 0 ? -1 : 0;
}

}  // namespace

int ts2ftbl_select(C_TABLE_HANDLE* h, char* msg, const char* where_text, const char* clause_text, int language,
                   int charset, int start, int32_t* ids, int count, int32_t* returned, int32_t* total,
                   char* keyword_text, int keyword_size) {
  return statement(h, msg, where_text, clause_text, language, charset, start, ids, nullptr, count, returned, total,
                   keyword_text, keyword_size);
}

int ts2ftbl_retrieve(C_TABLE_HANDLE* h, char* msg, const char* where_text, const char* clause_text, int language,
                     int charset, int start, int32_t* ids, int32_t* ranks, int count, int32_t* returned,
                     int32_t* total, char* keyword_text, int keyword_size) {
  return statement(h, msg, where_text, clause_text, language, charset, start, ids, ranks, count, returned, total,
                   keyword_text, keyword_size);
}

int ts2ftbl_qx_retrieve(C_TABLE_HANDLE* h, char* msg, int32_t* ids, int32_t* ranks, int32_t* match_numbers,
                        int32_t* returned, int32_t* total, int start, int count, int keyword_limit, char** keywords,
                        int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size, const char* where_text,
                        const char* clause_text, int language, int charset) {
  // Zeroed ahead of the context check, unlike in the shared routine, so a closed table also
  // reports zero counts.
  if (returned) *returned = 0;
  if (total) *total = 0;
  if (keyword_count) *keyword_count = 0;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  if (c == nullptr) return sy_msg(msg, "table closed or not opened.");
  ts2ftbl_start_search(c);
  // The evaluator writes up to keyword_limit keywords: without their
  // arrays it may write none.
  if (keyword_limit > 0 && (keywords == nullptr || keyword_lengths == nullptr))
    return sy_msg(msg, "no place for the keywords.");
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  C_STATEMENT_EVALUATOR* e = nullptr;
  int32_t found = 0;
  int r = ev->gneva_create(&e, msg, h);
  if (r == 0) r = ev->gneva_prepare(e);
  if (r == 0)
    r = ev->gneva_retrieve(e, ids, ranks, match_numbers, returned, total, start, count,
                           keyword_limit > 0 ? keyword_limit : 0, keywords, keyword_lengths, &found, keyword_size,
                           where_text ? where_text : "", clause_text ? clause_text : "", language, charset);
  ev->gneva_release(e);
  if (r < 0) return -1;
  // Set on success only; after a failure the caller still sees the 0 stored at the start.
  if (keyword_count) *keyword_count = found;
  return 0;
}
