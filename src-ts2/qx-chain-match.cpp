// The key match of a chain step, a chain condition over the previous
// part's records (ts2-mrec.h); see qx-chain-match.h.
#include "src-ts2/qx-chain-match.h"

#include "src-ts/ts-ftbl2.h"
#include "src-ts2/ts2-mrec.h"
#include "sys/sy-msg.h"

// Finds the records of one table that match another table's selected values, by loading those
// values into a chain condition and evaluating it over the key fields.
int cneva_match_keys(char* msg, C_TABLE_HANDLE* from, const int32_t* from_ids, int32_t from_count,
                     C_TABLE_HANDLE* into, const char* const* keys, int32_t key_count, C_RECORD_SET* out) {
  rset_init(out, msg);
  if (from == nullptr || from->state == nullptr || from->table == nullptr || into == nullptr ||
      into->state == nullptr || into->table == nullptr)
    return sy_msg(msg, "table closed or not opened.");
  C_RECORD_IMAGE* img = &from->state->image;
  // Two selected fields with one key are refused with I=2, O=1 in the message.
  if (key_count <= 0 || img->bound_count != key_count)
    return sy_msg(msg, "chain key variable count mismatched I=%d, O=%d (C93684)", (int)img->bound_count,
                  (int)key_count);
  C_CHAIN_CONDITION chain;
  chain_init(&chain, msg);
  int32_t* ids = nullptr;
  int32_t count = 0;
  int r = chain_load_rows(&chain, msg, from_ids, from_count, key_count, from);
  if (r == 0) r = chain_evaluate(&chain, msg, &ids, &count, keys, key_count, into);
  // Reset comes before the failure test so that both outcomes pass through it; ids is still used
  // afterwards.
  chain_reset(&chain);
  if (r < 0) return -1;
  out->ids = ids;
  out->count = count;
  return 0;
}
