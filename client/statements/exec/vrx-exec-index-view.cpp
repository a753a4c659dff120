// VIEW INDEX (see vrx-exec-index.h): the five listings of one index, each
// run printing one page.
//
// Invariants: every kernel call writes into the bracket's kernel buffer,
// whose text reaches the statement's buffer only on failure; the position
// word after a run is where the next run starts, as its listing counts.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-format.h"
#include "client/statements/exec/vrx-exec-index.h"
#include "client/statements/parse/vrx-grammars.h"
#include "src-ts/hwzl.h"

namespace {

char* text_of(intptr_t v) { return (char*)v; }

int digits_of(int n) {
  char b[16];
  return snprintf(b, sizeof b, "%d", n);
}

// What every listing works with: the open table, the field, the kernel's
// message buffer and the output.
struct View {
  char* err;
  VrxKernelText* k;
  int table;
  char* field;
  VrxOutput* out;
  int append(const std::string& s) {
    if (vrx_out_append(out, s.c_str()) < 0)
      return vrxc_set_message(err, "insufficient working memory %d (C1257).", (int)s.size() + 1), -8;
    return 0;
  }
  int kernel(int rc) { return k->done(rc); }
  // "Total <n> <noun>[s].\n"
  int total(int n, const char* noun) {
    if (vrx_out_total(out, n, noun, false) < 0)
      return vrxc_set_message(err, "insufficient working memory (C1257)."), -8;
    return 0;
  }
};

std::string count_text(int n) {
  char b[16];
  return vrx_format_count(b, n);
}

// "<ordinal>th: key <key number> = <count, as wide as the record count> [<key>]\n"
int print_key_line(View& v, int ordinal, int key_no, int records) {
  std::vector<char> key(TS_TABLE_KEY_SIZE);
  int count = 0;
  int rc = ts_table_get_key_info(v.k->text, v.table, v.field, key_no, key.data(), &count);
  if (rc < 0) return v.kernel(rc);
  key.back() = 0;
  return v.append(vrx_format_text("%dth: key %d = %*d [", ordinal, key_no, digits_of(records), count) + key.data() +
                  "]\n");
}

int table_counts(View& v, int* keys, int* records) {
  int rc = ts_table_get_key_count(v.k->text, v.table, v.field, keys);
  if (rc >= 0) rc = ts_table_get_record_count(v.k->text, v.table, records);
  return v.kernel(rc);
}

int view_keys(View& v, int page, int* position, int* more) {
  int keys = 0, records = 0;
  int rc = table_counts(v, &keys, &records);
  if (rc < 0) return rc;
  int start = *position, i = 0;
  for (; i < page && start + i < keys; i++)
    if ((rc = print_key_line(v, start + i, start + i, records)) < 0) return rc;
  *more = 0;
  if (start + i < keys) {
    rc = v.append(vrx_format_text("%s of %s keywords displayed. Continue(Y/n)? ", count_text(start + page).c_str(),
                                  count_text(keys).c_str()));
    *more = 1;
  } else if (start + i == keys) {
    rc = v.total(keys, "keyword");
  }
  *position = start + page;
  return rc;
}

// Makes the keys of the pattern the walk's; *key_no the first (found 0),
// or 1 when none matches.
int first_match(View& v, char* pattern, std::vector<char>& key, int* key_no) {
  int rc = ts_table_set_select_condition(v.k->text, v.table, v.field, pattern, (int)strlen(pattern));
  if (rc < 0) return v.kernel(rc);
  return v.kernel(ts_table_select_first(v.k->text, v.table, key.data(), key_no));
}

int view_pattern_keys(View& v, char* pattern, int page, int* position, int* more) {
  int keys = 0, records = 0;
  int rc = table_counts(v, &keys, &records);
  if (rc < 0) return rc;
  std::vector<char> key(TS_TABLE_KEY_SIZE);
  int key_no = 0, i = 0;
  const int start = *position;
  // Every run walks from the first matching key and skips to the page.
  for (rc = first_match(v, pattern, key, &key_no); rc == 0;) {
    if (i >= start && (rc = print_key_line(v, i, key_no, records)) < 0) return rc;
    i++;
    if (i - start >= page) break;
    rc = v.kernel(ts_table_select_next(v.k->text, v.table, key.data(), &key_no));
  }
  if (rc < 0) return rc;
  if (i - start < page) {
    *more = 0;
    if ((rc = v.total(i, "keyword")) < 0) return rc;
  } else {
    *more = 1;
    if ((rc = v.append(vrx_format_text("%s keywords displayed. Continue(Y/n)? ", count_text(i).c_str()))) < 0)
      return rc;
  }
  *position = i;
  return 0;
}

// The counter of the character after the prefix: 0 at the key's end, a
// byte below 0x80 as it is, else the byte and the next as one code.
int code_after(const unsigned char* key, size_t length, size_t prefix) {
  if (prefix >= length) return 0;
  unsigned c = key[prefix];
  if (c < 0x80) return (int)c;
  unsigned low = prefix + 1 < length ? key[prefix + 1] : 0;
  return (int)((c << 8) | low);
}

// A counter array of the kernel's user heap, freed with the scope.
struct Counters {
  int32_t* c = nullptr;
  ~Counters() {
    if (c != nullptr) ts_usr_heap_free(c);
  }
};

int view_sub_patterns(View& v, char* term, int* more) {
  size_t n = strlen(term);
  const char* star = strchr(term, '*');
  if (n == 0 || star != term + n - 1) return vrxc_set_message(v.err, "use right-truncated term spec.");
  const size_t prefix = n - 1;
  const int bytes = VRX_SUB_PATTERN_CODES * (int)sizeof(int32_t);
  Counters counters;
  counters.c = (int32_t*)ts_usr_heap_alloc(bytes);
  if (counters.c == nullptr) return vrxc_set_message(v.err, "insufficient working memory %d (C1258).", bytes), -8;
  memset(counters.c, 0, (size_t)bytes);
  *more = 0;
  int rc = v.append("");
  if (rc < 0) return rc;
  std::vector<char> key(TS_TABLE_KEY_SIZE);
  int key_no = 0;
  for (rc = first_match(v, term, key, &key_no); rc == 0;
       rc = v.kernel(ts_table_select_next(v.k->text, v.table, key.data(), &key_no))) {
    key.back() = 0;
    counters.c[code_after((const unsigned char*)key.data(), strlen(key.data()), prefix)]++;
  }
  if (rc < 0) return rc;
  int patterns = 0;
  for (int code = 0; code < VRX_SUB_PATTERN_CODES; code++) {
    int32_t count = counters.c[code];
    if (count == 0) continue;
    std::string pattern(term, prefix);
    if (code >= 0x80) pattern += (char)(code >> 8);
    if (code != 0) pattern += (char)(code & 0xFF);
    if (count >= 2) pattern += '*';
    rc = v.append(vrx_format_text("%4d %5s [", patterns, count_text(count).c_str()) + pattern + "]\n");
    if (rc < 0) return rc;
    patterns++;
  }
  return v.total(patterns, "sub-pattern");
}

int print_rowid_page(View& v, int key_no, int first, int page, int* read) {
  std::vector<int> ids((size_t)page);
  int rc = ts_table_read_post_data(v.k->text, v.table, key_no, first, page, ids.data(), read);
  if (rc < 0) return v.kernel(rc);
  for (int j = 0; j < *read && j < page; j++)
    if ((rc = v.append(vrx_format_text("%dth: rowid %d\n", first + j, ids[(size_t)j]))) < 0) return rc;
  return 0;
}

// Posts with their positions: "<n>th: rowid <id> = [<value>] <count> (<positions>)\n",
// the ids as wide as the page's largest.
int print_located_page(View& v, int key_no, int first, int page, int* read) {
  const size_t n = (size_t)page, room = 12 * n;
  std::vector<int> ids(n);
  std::vector<unsigned char> counts(n), values(n);
  std::vector<unsigned short*> lists(n);
  std::vector<unsigned short> positions(room);
  int rc = ts_table_read_post_data(v.k->text, v.table, key_no, first, page, ids.data(), counts.data(), values.data(),
                                   lists.data(), positions.data(), (int)room, read);
  if (rc < 0) return v.kernel(rc);
  int got = *read < page ? *read : page, largest = 0;
  for (int j = 0; j < got; j++)
    if (ids[(size_t)j] > largest) largest = ids[(size_t)j];
  const int width = digits_of(largest);
  const unsigned short* end = positions.data() + room;
  for (int j = 0; j < got; j++) {
    std::string line = vrx_format_text("%dth: rowid %*d = [%d] %2d (", first + j, width, ids[(size_t)j],
                                       values[(size_t)j], counts[(size_t)j]);
    // The positions shown are those the kernel put into the buffer.
    const unsigned short* p = lists[(size_t)j];
    int shown = 0;
    if (p != nullptr && p >= positions.data() && p < end)
      shown = (int)counts[(size_t)j] < end - p ? (int)counts[(size_t)j] : (int)(end - p);
    for (int q = 0; q < shown; q++) line += (q > 0 ? " " : "") + std::to_string(p[q]);
    if ((rc = v.append(line + ")\n")) < 0) return rc;
  }
  return 0;
}

int print_posts(View& v, int key_no, int offset, int* position, int page, int* read, int* total) {
  int type = 0, locations = 0;
  int rc = ts_table_get_post_type(v.k->text, v.table, v.field, &type);
  if (rc >= 0) rc = ts_table_get_curr_record_set_size(v.k->text, v.table, key_no, total, &locations);
  if (rc < 0) return v.kernel(rc);
  if (*position == 0) *position = offset < 0 ? 0 : offset < *total ? offset : *total;
  *read = 0;
  return type != 0 ? print_rowid_page(v, key_no, *position, page, read)
                   : print_located_page(v, key_no, *position, page, read);
}

int view_posts(View& v, bool by_term, char* term, int key_no, int offset, int page, int* position, int* more) {
  *more = 0;
  int rc = v.append("");
  if (rc < 0) return rc;
  std::vector<char> key(TS_TABLE_KEY_SIZE);
  std::string shown;
  if (by_term) {
    rc = first_match(v, term, key, &key_no);
    shown = term;
  } else {
    rc = v.kernel(ts_table_select_by_key_no(v.k->text, v.table, v.field, key_no, key.data()));
    if (rc == 0) {
      char value[VRX_KEY_VALUE_SIZE] = "";
      rc = v.kernel(ts_table_get_key_value(v.k->text, v.table, v.field, key_no, value, sizeof value));
      value[sizeof value - 1] = 0;
      shown = value;
    }
  }
  if (rc < 0) return rc;
  int read = 0, total = 0;
  if (rc == 0 && (rc = print_posts(v, key_no, offset, position, page, &read, &total)) < 0) return rc;
  if ((rc = v.append("[" + shown + "] ")) < 0) return rc;
  int shown_so_far = *position + read;
  // A page that read nothing cannot move on: the rest of the posts are
  // ones the kernel leaves out (trashed records), and asking to continue
  // would repeat the same page for ever.
  if (shown_so_far < total && read > 0) {
    rc = v.append(vrx_format_text("%s of total %s posts displayed. Continue(Y/n)? ", count_text(shown_so_far).c_str(),
                                  count_text(total).c_str()));
    *more = 1;
  } else {
    rc = v.total(shown_so_far, "post");
  }
  *position = shown_so_far;
  return rc;
}

}  // namespace

int vrx_exec_view_index(char* err, const char* volume, const intptr_t* a, int* position, VrxOutput* out, int* more) {
  *more = 0;
  int page = (int)a[6];
  if (page < VRX_VIEW_MIN_PAGE) page = VRX_VIEW_MIN_PAGE;
  if (page > VRX_VIEW_MAX_PAGE) page = VRX_VIEW_MAX_PAGE;
  int mode = (int)a[4];
  if (mode < VRX_VIEW_KEYWORD || mode > VRX_VIEW_KEY_NUMBER)
    return vrxc_set_message(err, "unknown term type %d.", mode);
  err[0] = 0;
  out->length = 0;
  return vrx_in_bracket(err, volume, text_of(a[0]), VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    View v = {err, &k, b.table, text_of(a[1]), out};
    switch (mode) {
      case VRX_VIEW_KEYWORD:
        return view_posts(v, true, text_of(a[2]), 0, (int)a[5], page, position, more);
      case VRX_VIEW_PATTERN:
        return view_pattern_keys(v, text_of(a[2]), page, position, more);
      case VRX_VIEW_ALL_KEYS:
        return view_keys(v, page, position, more);
      case VRX_VIEW_COUNT:
        return view_sub_patterns(v, text_of(a[2]), more);
      default:
        return view_posts(v, false, nullptr, (int)a[3], (int)a[5], page, position, more);
    }
  });
}
