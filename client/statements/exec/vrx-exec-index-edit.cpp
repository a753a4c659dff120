// EDIT INDEX (see vrx-exec-index.h): posts of an internal keyword inserted
// or deleted by hand, in a write bracket of its own.
//
// Invariants: the kernel gets only arrays that hold as many entries as the
// count it is given; an insert's positions reach it ascending.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-index.h"
#include "client/statements/parse/vrx-grammars.h"
#include "src-ts/hwzl.h"

namespace {

char* text_of(intptr_t v) { return (char*)v; }

// The posts read at a time while a delete without a list gathers them.
constexpr int kGatherPage = 4096;

// Every row id posted under the keyword: empty when the index has no such
// key.
int posts_of_keyword(char* msg, int table, char* field, char* keyword, std::vector<int32_t>* ids) {
  // The exact form: a keyword may hold "*" or "?", which the pattern form
  // would read as wildcards.
  int rc = ts_table_set_select_condition(msg, table, field, 1, nullptr, 0, keyword, nullptr, -1, -1, 0, nullptr);
  if (rc < 0) return rc;
  std::vector<char> key(TS_TABLE_KEY_SIZE);
  int key_no = 0;
  if ((rc = ts_table_select_first(msg, table, key.data(), &key_no)) != 0) return rc < 0 ? rc : 0;
  int total = 0, locations = 0;
  if ((rc = ts_table_get_curr_record_set_size(msg, table, key_no, &total, &locations)) < 0) return rc;
  std::vector<int> page(kGatherPage);
  while ((int)ids->size() < total) {
    int read = 0;
    rc = ts_table_read_post_data(msg, table, key_no, (int)ids->size(), kGatherPage, page.data(), &read);
    if (rc < 0) return rc;
    if (read <= 0) break;
    ids->insert(ids->end(), page.begin(), page.begin() + (read < kGatherPage ? read : kGatherPage));
  }
  return 0;
}

int edit_insert(char* msg, int table, const intptr_t* a) {
  int count = (int)a[6];
  std::vector<unsigned short> positions;
  if (count > 0) positions.assign((const uint16_t*)a[5], (const uint16_t*)a[5] + count);
  if (positions.size() >= 2) qsort(positions.data(), positions.size(), sizeof positions[0], vrx_compare_positions);
  return ts_table_insert_internal_keyword(msg, table, text_of(a[2]), text_of(a[3]), (int)a[4],
                                          positions.empty() ? nullptr : positions.data(), (int)positions.size());
}

int edit_delete(char* msg, int table, const intptr_t* a) {
  std::vector<int32_t> ids;
  int count = (int)a[5];
  if (count == VRX_EDIT_ALL_POSTS || a[4] == 0) {
    // The design handed the kernel an empty array with the count
    // 2147483647 to mean every post; the kernel reads that many row ids.
    // The posts of the keyword are listed instead.
    int rc = posts_of_keyword(msg, table, text_of(a[2]), text_of(a[3]), &ids);
    if (rc < 0) return rc;
  } else if (count > 0) {
    ids.assign((const int32_t*)a[4], (const int32_t*)a[4] + count);
  }
  int32_t none = 0;
  return ts_table_delete_internal_keyword(msg, table, text_of(a[2]), text_of(a[3]), ids.empty() ? &none : ids.data(),
                                          (int)ids.size());
}

}  // namespace

int vrx_compare_positions(const void* a, const void* b) {
  unsigned x = *(const uint16_t*)a, y = *(const uint16_t*)b;
  return x < y ? -1 : x > y ? 1 : 0;
}

int vrx_exec_edit_index(char* err, const char* volume, const intptr_t* a) {
  const char* operation = text_of(a[0]) != nullptr ? text_of(a[0]) : "";
  bool insert = strncasecmp(operation, "I", 1) == 0, remove = strncasecmp(operation, "D", 1) == 0;
  if (!insert && !remove) return vrxc_set_message(err, "unknown index post-editing operation %s.", operation);
  err[0] = 0;
  return vrx_in_bracket(err, volume, text_of(a[1]), VOLSESS_DIRTY_WRITE, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(insert ? edit_insert(k.text, b.table, a) : edit_delete(k.text, b.table, a));
  });
}
