// Gateway records copied out of the kernel (see gw-record.h).
#include "client/gateways/gw-record.h"

#include <stdint.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"

namespace {

// Room for the largest record the kernel's gateway page can hold.
constexpr int kRecordBuffer = 65536;

std::string text_of(void* word) { return word != nullptr ? (const char*)word : ""; }

}  // namespace

int gw_read_gateway_on(char* err, int table_handle, const char* gateway, GwRecord* out) {
  std::vector<char> buffer(kRecordBuffer);
  void* items[TS_GATEWAY_WORDS] = {};
  int length = 0, count = 0;
  char text[1024] = "";
  int rc = ts_table_read_gateway_record(text, table_handle, (char*)gateway, buffer.data(), (int)buffer.size(), &length,
                                        items, &count);
  if (rc < 0) {
    vrxc_copy_message(err, text);
    return rc;
  }
  *out = GwRecord{};
  out->type = (int)(intptr_t)items[0];
  out->name = text_of(items[1]);
  if (out->type == 0 || count < 7) return 0;
  if (out->type == 6) {
    out->time = text_of(items[2]);
    out->outside = text_of(items[3]);
    int n = (int)(intptr_t)items[4];
    char** values = (char**)items[5];
    char** names = (char**)items[6];
    for (int i = 0; i < n && values != nullptr && names != nullptr; i++) {
      out->right.push_back(text_of(values[i]));
      out->left.push_back(text_of(names[i]));
    }
    return 0;
  }
  out->outside = text_of(items[2]);
  int n = (int)(intptr_t)items[3];
  char** rights = (char**)items[4];
  const int32_t* formats = (const int32_t*)items[5];
  char** lefts = (char**)items[6];
  for (int i = 0; i < n && rights != nullptr && formats != nullptr && lefts != nullptr; i++) {
    out->right.push_back(text_of(rights[i]));
    out->formats.push_back(formats[i]);
    out->left.push_back(text_of(lefts[i]));
  }
  return 0;
}

namespace {

// A reading bracket asked for without a transaction of the statement's
// own: one inside a compound statement of the volume reads through the
// compound's handle, any other opens its own read transaction.
template <class Work>
int in_read_bracket(char* err, const char* volume, const char* table, Work&& work) {
  T_TBLSESS b;
  tblsess_init(&b, err, volume, VOLSESS_DIRTY_READ, 0, table);
  int rc = tblsess_open(&b);
  if (rc >= 0) rc = work(b.table);
  if (rc >= 0) rc = tblsess_close(&b);
  if (rc < 0) tblsess_abort(&b);
  return rc;
}

}  // namespace

int gw_read_gateway(char* err, const char* volume, const char* table, const char* gateway, GwRecord* out) {
  return in_read_bracket(err, volume, table, [&](int t) { return gw_read_gateway_on(err, t, gateway, out); });
}

int gw_table_opens(char* err, const char* volume, const char* table) {
  return in_read_bracket(err, volume, table, [](int) { return 0; });
}
