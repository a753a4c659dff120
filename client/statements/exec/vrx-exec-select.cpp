// SELECT and RETRIEVE (see vrx-exec-select.h).
#include "client/statements/exec/vrx-exec-select.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/local/vrxc-local.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-pool.h"
#include "src-ts/hwzl.h"
#include "sys/sy-buf-mbl.h"
#include "sys/sy-file.h"

namespace {

// Prints a listing one page at a time. run_listing first has fetch_page collect row ids, with
// ranks for RETRIEVE, then has print_page read those records and add a prompt or a total line;
// each step opens its own client bracket. The caller owns the position, which moves on by the
// number of records in the page, so a further call with the same variable gives the next page.
// Clustering groups the records of the current page only. vrx_print_record formats a single record
// and needs no session.
constexpr int kKeywordText = 128;
constexpr int kSummarySize = 256;
// The summary's 256 bytes and 32 more for the keywords taken from it.
constexpr int kKeywordsSize = 256 + 32;
// Bytes of one category name, its ending zero included.
constexpr int kCategoryName = 64;

const char* text_or_empty(intptr_t v) { return v != 0 ? (const char*)v : ""; }

// The value's bytes with every zero byte a blank.
std::string printable(const char* value, int length) {
  // A null value or a length of 0 or less gives an empty string. The value is taken by length
  // because it may hold zero bytes, which would end the text early when it is later appended as a
  // C string.
  std::string s(value != nullptr ? value : "", value != nullptr && length > 0 ? (size_t)length : 0);
  for (char& c : s)
    if (c == 0) c = ' ';
  return s;
}

// The words of a field list: runs of characters other than the blanks.
std::vector<std::string> words(const char* list) {
  std::vector<std::string> out;
  std::string w;
  for (const char* c = list;; c++) {
    // The ending zero counts as a separator too, so the last word is stored before the return.
    // Runs of blanks add no empty words.
    if (*c == 0 || strchr(" \n\t\f\r", *c) != nullptr) {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (*c == 0) return out;
    } else {
      w += *c;
    }
  }
}

int fetch_page(char* err, const char* volume, const VrxListing* a, int start, int32_t* ids, unsigned* ranks,
               int length, int* count, int* total, char* keywords) {
  return vrx_in_client_bracket(err, volume, a->table, VOLSESS_DIRTY_READ, [&](T_CLIENT_TBLSESS& b) {
    int language = ts_sys_conf_get_language(), charset = ts_sys_conf_get_charset();
    // A null ranks pointer is what selects SELECT over RETRIEVE. The keywords buffer must hold
    // kKeywordText bytes, since that size is passed on.
    if (ranks == nullptr)
      return vrxc_local_select(err, b.table, a->condition, nullptr, language, charset, start, ids, length, count,
                               total, keywords, kKeywordText);
    return vrxc_local_retrieve(err, b.table, a->condition, nullptr, language, charset, start, ids, ranks, length,
                               count, total, keywords, kKeywordText);
  });
}

int print_records(char* err, int table, const VrxListing* a, const int32_t* ids, const unsigned* ranks, int count,
                  int start, int total, VrxOutput* out) {
  VrxOutputPool pool;
  if (pool.init(16, 2048) < 0) return vrxc_set_message(err, "memory error (C9172).");
  int n = 0;
  // Binding comes first because n, the number of bound fields, sizes the names, values and lengths
  // used for each record.
  int rc = vrxc_local_bind_field(err, table, a->fields, &n);
  if (rc < 0) return rc;
  std::vector<std::string> names;
  if (strcmp(a->fields, "*") == 0) {
    int fields = 0;
    char** field_names = nullptr;
    VrxcTableDescription d = {};
    d.field_count = &fields;
    // Called twice: with only field_count set, to learn the number of fields, then with arrays of
    // that size to receive the names.
    if ((rc = vrxc_local_describe_table(err, table, &pool.mbl, &d)) < 0) return rc;
    std::vector<char*> list((size_t)(fields > 0 ? fields : 1));
    std::vector<char*> types(list.size()), stats(list.size());
    field_names = list.data();
    d.field_names = field_names;
    d.field_types = types.data();
    d.field_stats = stats.data();
    if ((rc = vrxc_local_describe_table(err, table, &pool.mbl, &d)) < 0) return rc;
    for (int i = 0; i < fields && i < n; i++) names.push_back(field_names[i] != nullptr ? field_names[i] : "");
  } else {
    names = words(a->fields);
  }
  // Cuts or pads the names to n, so names and values can be walked with one index; a padded name
  // is empty.
  names.resize((size_t)n);
  std::vector<char*> name_ptrs, values((size_t)(n > 0 ? n : 1));
  std::vector<int> lengths(values.size());
  // Pointers are taken only after the last resize, which could move the strings and leave the
  // pointers dangling.
  for (std::string& s : names) name_ptrs.push_back(s.data());
  for (int i = 0; i < count; i++) {
    // The preset -1 means no member table: if the read leaves it, the record is printed with its
    // plain row id.
    int member = -1, member_row = ids[i];
    if ((rc = vrxc_local_read_record(err, table, ids[i], values.data(), lengths.data(), &member, &member_row)) < 0)
      return rc;
    // start + i counts from 0, so the first record of a listing at offset 0 is shown as number 0.
    if ((rc = vrx_print_record(name_ptrs.data(), values.data(), lengths.data(), n, member, member_row,
                               ranks != nullptr ? ranks[i] : 0, a->format, start + i, total, out)) < 0)
      return rc;
  }
  return 0;
}

int print_category(char* err, int table, const VrxListing* a, int index, const char* name, const int32_t* ids,
                   const int* members, int member_count, VrxOutput* out) {
  int rc;
  char line[256];
  snprintf(line, sizeof line, "CATEGORY %d [%s] (%d)\n", index, name, member_count);
  if ((rc = vrx_out_append(out, "===============================================================\n")) < 0 ||
      (rc = vrx_out_append(out, line)) < 0)
    return rc;
  int n = 0;
  // Binds the display fields on the handle that print_clustered had bound to the cluster field.
  if ((rc = vrxc_local_bind_field(err, table, a->fields, &n)) < 0) return rc;
  std::vector<char*> values((size_t)(n > 0 ? n : 1));
  std::vector<int> lengths(values.size());
  for (int j = 0; j < member_count; j++) {
    // members holds indexes into ids, not row ids.
    int id = ids[members[j]];
    int member = -1, member_row = id;
    if ((rc = vrxc_local_read_record(err, table, id, values.data(), lengths.data(), &member, &member_row)) < 0)
      return rc;
    std::string text = "  +--";
    // The short form has one placeholder, and the surplus argument is ignored. Member -1 with row
    // 7 prints "(7)"; member 2 with row 7 prints "(2,7)".
    snprintf(line, sizeof line, member < 0 ? "(%d)" : "(%d,%d)", member < 0 ? member_row : member, member_row);
    text += line;
    for (int f = 0; f < n; f++) {
      std::string v = printable(values[(size_t)f], lengths[(size_t)f]);
      char shown[64];
      // Each value is shortened to fit 64 bytes and then cut at its first newline, so a field
      // takes one line of the tree.
      sy_shorten_name(shown, sizeof shown, v.c_str());
      std::string cell = shown;
      size_t nl = cell.find('\n');
      if (nl != std::string::npos) cell.resize(nl);
      // The first field stands on the row id's line. Later fields are led by a bar while more
      // members follow, and by blanks under the last member.
      if (f > 0) text += j == member_count - 1 ? "     " : "  |  ";
      text += cell + "\n";
    }
    if ((rc = vrx_out_append(out, text.c_str())) < 0) return rc;
  }
  return 0;
}

int print_clustered(char* err, int table, const VrxListing* a, int32_t* ids, int count, const char* keywords,
                    VrxOutput* out) {
  VrxOutputPool pool;
  if (pool.init(128, 4096) < 0) return vrxc_set_message(err, "memory error (C9172).");
  int n = 0;
  // All cluster texts must be read before the first category is printed, because print_category
  // binds other fields on this handle.
  int rc = vrxc_local_bind_field(err, table, a->cluster_field, &n);
  if (rc < 0) return rc;
  std::vector<std::string> texts;
  std::vector<int32_t> kept;
  // Room for one value, so the cluster field must be a single field.
  char* value[1] = {nullptr};
  int length[1] = {0};
  for (int i = 0; i < count; i++) {
    int member = -1, member_row = ids[i];
    rc = vrxc_local_read_record(err, table, ids[i], value, length, &member, &member_row);
    if (rc < 0) {
      // A record is skipped, not failed, when the message holds this phrase. Rewording that
      // message elsewhere would make such a record end the page.
      if (strstr(err, "out of range") != nullptr) continue;
      return rc;
    }
    // Copied by length, because the next read uses the same value and length slots. texts and kept
    // grow together, so one index means the same record in both.
    texts.emplace_back(value[0] != nullptr ? value[0] : "", value[0] != nullptr && length[0] > 0 ? (size_t)length[0] : 0);
    kept.push_back(ids[i]);
  }
  // Skipped records may have left their message in err, although the listing goes on.
  err[0] = 0;
  int m = (int)kept.size();
  std::vector<std::string> keyword_texts((size_t)m);
  std::vector<char*> keyword_ptrs((size_t)(m > 0 ? m : 1));
  VrxKernelText k(err);
  for (int i = 0; i < m; i++) {
    char summary[kSummarySize] = "";
    int summary_length = 0;
    rc = ts_mod_summarize_text(k.text, keywords, texts[(size_t)i].data(), (int)texts[(size_t)i].size(), "", "",
                               summary, kSummarySize, &summary_length);
    if (rc < 0) return k.done(rc);
    // A reported length outside the buffer is replaced by a measured one of at most 255.
    if (summary_length < 0 || summary_length >= kSummarySize) summary_length = (int)strnlen(summary, kSummarySize - 1);
    char words_out[kKeywordsSize] = "";
    rc = ts_mod_extract_keyword_from_query_string(k.text, summary, summary_length, ts_sys_conf_get_language(),
                                                  ts_sys_conf_get_charset(), -1, words_out, kKeywordsSize);
    if (rc < 0) return k.done(rc);
    words_out[kKeywordsSize - 1] = 0;
    keyword_texts[(size_t)i] = words_out;
  }
  // Taken once all keyword texts are assigned, since assigning a string may move its characters.
  for (int i = 0; i < m; i++) keyword_ptrs[(size_t)i] = keyword_texts[(size_t)i].data();
  int asked = a->cluster_count > 0 ? a->cluster_count : 1;
  std::vector<std::string> name_buffers((size_t)asked, std::string(kCategoryName, '\0'));
  std::vector<char*> names((size_t)asked);
  for (int i = 0; i < asked; i++) names[(size_t)i] = name_buffers[(size_t)i].data();
  std::vector<int> sizes((size_t)asked), members((size_t)(m > 0 ? m : 1));
  int categories = 0;
  // The module's arguments: texts and their number, the count asked, the
  // count made, the 64-byte name buffers, their size, the category sizes and
  // the member entries (indexes into the readable records).
  rc = ts_mod_cluster_by_text(k.text, keyword_ptrs.data(), m, asked, &categories, names.data(), kCategoryName,
                              sizes.data(), members.data());
  if (rc < 0) return k.done(rc);
  // names and sizes have room for the asked number of categories, so a larger count must not reach
  // the loop.
  if (categories < 0 || categories > asked) categories = asked;
  int first = 0;
  for (int c = 0; c < categories; c++) {
    int size = sizes[(size_t)c];
    // members is one flat run, category after category: sizes 3 and 2 give entries 0 to 2 and then
    // 3 to 4. Together they may not exceed the m readable records.
    if (size < 0 || first + size > m) return vrxc_set_message(err, "clustering gave more members than records.");
    names[(size_t)c][kCategoryName - 1] = 0;
    // Each index is checked before printing, as print_category uses it on kept without a test.
    for (int j = first; j < first + size; j++)
      if (members[(size_t)j] < 0 || members[(size_t)j] >= m)
        return vrxc_set_message(err, "clustering gave a member out of range.");
    if ((rc = print_category(err, table, a, c, names[(size_t)c], kept.data(), members.data() + first, size, out)) < 0)
      return rc;
    first += size;
  }
  return 0;
}

int print_page(char* err, const char* volume, const VrxListing* a, int32_t* ids, const unsigned* ranks, int count,
               int start, int total, const char* keywords, VrxOutput* out, int* more) {
  out->length = 0;
  *more = 0;
  int rc = vrx_out_append(out, "");
  if (rc < 0) return rc;
  rc = vrx_in_client_bracket(err, volume, a->table, VOLSESS_DIRTY_READ, [&](T_CLIENT_TBLSESS& b) {
    // Any format other than CLUSTERED goes to print_records, where only CSV differs, so an unknown
    // name prints in the literal form.
    if (strcmp(a->format, "CLUSTERED") == 0) return print_clustered(err, b.table, a, ids, count, keywords, out);
    return print_records(err, b.table, a, ids, ranks, count, start, total, out);
  });
  if (rc < 0) return rc;
  char shown[16], all[16];
  char line[128];
  const char* plural = total > 1 ? "s" : "";
  // Start 20, count 10 and total 35 give "30 of 35 records displayed" and set more; start 30 with
  // count 5 gives the total line. An empty page never prompts, which would otherwise repeat
  // without progress. The sum is widened to 64 bits against overflow.
  if (count > 0 && (int64_t)start + count < total) {
    snprintf(line, sizeof line, "%s of %s record%s displayed. Continue(Y/n)? ", vrx_format_count(shown, start + count),
             vrx_format_count(all, total), plural);
    *more = 1;
  } else {
    snprintf(line, sizeof line, "Total %s record%s.\n", vrx_format_count(all, total), plural);
  }
  return vrx_out_append(out, line);
}

int run_listing(char* err, const char* volume, const VrxListing* a, VrxOutput* out, int* more, int* position,
                bool retrieve) {
  // The page length is held between 1 and VRX_MAX_PAGE_LENGTH, so the id buffer is never empty.
  int length = a->length < 1 ? 1 : a->length > VRX_MAX_PAGE_LENGTH ? VRX_MAX_PAGE_LENGTH : a->length;
  // The statement's offset counts only while the position is 0; later pages go on from the saved
  // position. A negative offset starts at 0.
  if (*position == 0) *position = a->offset > 0 ? a->offset : 0;
  std::vector<int32_t> ids((size_t)length);
  std::vector<unsigned> ranks(retrieve ? (size_t)length : 0);
  int count = 0, total = 0;
  char keywords[kKeywordText] = "";
  int rc = fetch_page(err, volume, a, *position, ids.data(), retrieve ? ranks.data() : nullptr, length, &count, &total,
                      keywords);
  if (rc < 0) return rc;
  if (count < 0) count = 0;
  // The count is cut to the buffers' length, because printing walks ids and ranks up to it.
  if (count > length) count = length;
  rc = print_page(err, volume, a, ids.data(), retrieve ? ranks.data() : nullptr, count, *position, total, keywords,
                  out, more);
  // The position moves only after the page was printed, so a failed page can be asked for again
  // from the same place.
  if (rc < 0) return rc;
  *position += count;
  return 0;
}

}  // namespace

VrxListing vrx_listing_from_args(const intptr_t* args) {
  // The listing keeps pointers to the argument strings, which must outlive it. A zero slot means
  // not given: fields become "*", the format LITERAL, and the other texts empty.
  VrxListing a;
  a.table = text_or_empty(args[0]);
  a.fields = args[1] != 0 ? (const char*)args[1] : "*";
  a.condition = text_or_empty(args[2]);
  a.offset = (int)args[3];
  a.length = (int)args[4];
  a.format = args[5] != 0 ? (const char*)args[5] : "LITERAL";
  a.cluster_field = text_or_empty(args[6]);
  a.cluster_count = (int)args[7];
  return a;
}

int vrx_exec_select(char* err, const char* volume, const VrxListing* a, VrxOutput* out, int* more, int* position) {
  return run_listing(err, volume, a, out, more, position, false);
}

int vrx_exec_retrieve(char* err, const char* volume, const VrxListing* a, VrxOutput* out, int* more,
                      int* position) {
  return run_listing(err, volume, a, out, more, position, true);
}

int vrx_print_record(char* const* names, char* const* values, const int* lengths, int count, int member_index,
                     int row_id, unsigned relevance, const char* format, int position, int total, VrxOutput* out) {
  std::string text;
  char line[160];
  // CSV prints the values alone, so names, row id, relevance and position go unused.
  if (strcmp(format, "CSV") == 0) {
    for (int i = 0; i < count; i++) {
      if (i > 0) text += ",";
      text += printable(values[i], lengths[i]);
    }
    text += "\n";
    return vrx_out_append(out, text.c_str());
  }
  char id[48], rel[32] = "";
  if (member_index < 0)
    snprintf(id, sizeof id, "ROWID %u", (unsigned)row_id);
  else
    snprintf(id, sizeof id, "ROWID [%d,%u]", member_index, (unsigned)row_id);
  // With relevance 0, as SELECT passes it, rel stays empty and the heading shows no REL part.
  if (relevance != 0) snprintf(rel, sizeof rel, ", REL %u", relevance);
  snprintf(line, sizeof line, "---------- %d of total %d (%s%s) ---------\n", position, total, id, rel);
  text += line;
  for (int i = 0; i < count; i++) {
    std::string v = printable(values[i], lengths[i]);
    text += names[i];
    snprintf(line, sizeof line, " (%d): ", lengths[i] > 0 ? lengths[i] : 0);
    text += line;
    text += v;
    // A value that already ends in a newline gets no second one. The empty test must come first,
    // as back() on an empty string is undefined.
    if (v.empty() || v.back() != '\n') text += "\n";
  }
  return vrx_out_append(out, text.c_str());
}
