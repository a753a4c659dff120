// The combinations of two result lists by AND, OR and ANDNOT.
#include <string.h>

#include "src-ts2/qx-teva-eval.h"
#include "src-ts2/ts2-gneva-merge.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-rank.h"
#include "sys/sy-msg.h"

namespace {

// Joins two record lists into a third by AND, OR or ANDNOT, in one pass over ids that must be
// ascending and unique. The inputs are used up: their arrays move to the result or are freed, also
// when OR fails. AND and ANDNOT compact in place and allocate nothing, so OR alone returns a
// status. The result must be a list of its own, and whatever it held is overwritten without being
// freed.
const char kQxTevaCombineTag[] = "src-ts2/qx-teva-combine";

void clear(T_QX_LIST* l) { *l = T_QX_LIST{0, nullptr, nullptr, nullptr, nullptr}; }

// Query numbers are signed and -1 stands for none, so a real number wins: larger(-1, 3) is 3.
int8_t larger(int8_t a, int8_t b) { return a > b ? a : b; }

}  // namespace

void qxlist_free(T_QX_LIST* l) {
  srch_heap_free(l->ids);
  srch_heap_free(l->ranks);
  srch_heap_free(l->query_numbers);
  srch_heap_free(l->match_bytes);
  clear(l);
}

void qxlist_and(T_QX_LIST* a, T_QX_LIST* b, T_QX_LIST* out) {
  // The result lies in the arrays of the right side, unless only the left
  // has ranks; a part the receiving side lacks is absent from the result.
  T_QX_LIST* in = a->ranks != nullptr && b->ranks == nullptr ? a : b;
  T_QX_LIST* other = in == a ? b : a;
  int32_t i = 0, j = 0, k = 0;
  // k never passes i, so an entry is read before its place is overwritten. With in {3, 5, 8} and
  // other {5, 8, 9}, 5 and 8 move to places 0 and 1 and the count becomes 2.
  while (i < in->count && j < other->count) {
    int32_t x = in->ids[i], y = other->ids[j];
    if (x < y) {
      i++;
    } else if (y < x) {
      j++;
    } else {
      in->ids[k] = x;
      if (in->ranks != nullptr)
        in->ranks[k] = other->ranks != nullptr ? gneva_combine_ranks(in->ranks[i], other->ranks[j]) : in->ranks[i];
      if (in->query_numbers != nullptr)
        in->query_numbers[k] = other->query_numbers != nullptr
                                   ? larger(in->query_numbers[i], other->query_numbers[j])
                                   : in->query_numbers[i];
      if (in->match_bytes != nullptr)
        in->match_bytes[k] = (uint8_t)(in->match_bytes[i] | (other->match_bytes ? other->match_bytes[j] : 0));
      i++, j++, k++;
    }
  }
  in->count = k;
  *out = *in;
  // The arrays now belong to out; without this a later free of the input would free them a second
  // time.
  clear(in);
  qxlist_free(other);
  if (out->count == 0) qxlist_free(out);
}

int qxlist_or(char* msg, T_QX_LIST* a, T_QX_LIST* b, T_QX_LIST* out) {
  clear(out);
  // Room for lists that share no id: {2, 5} and {5, 9} reserve 4 entries and fill 3. The sum is
  // taken in 64 bits so that two large counts cannot overflow.
  int64_t n = (int64_t)a->count + b->count;
  int r = 0;
  if (n > 0) {
    T_QX_LIST u{0, nullptr, nullptr, nullptr, nullptr};
    bool ranks = a->ranks || b->ranks, bytes = a->match_bytes || b->match_bytes;
    if ((u.ids = srch_alloc_int32(kQxTevaCombineTag, __LINE__, n)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C1841)", (int)(n * 4));
    else if (ranks && (u.ranks = srch_alloc_uint32(kQxTevaCombineTag, __LINE__, n)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C1842)", (int)(n * 4));
    else if (bytes && (u.match_bytes = srch_alloc_uint8(kQxTevaCombineTag, __LINE__, n)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C1845)", (int)n);
    else if ((u.query_numbers = (int8_t*)srch_alloc_uint8(kQxTevaCombineTag, __LINE__, n)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C1843)", (int)n);
    if (r < 0) {
      qxlist_free(&u);
    } else {
      int32_t i = 0, j = 0, k = 0;
      // A part that one side lacks reads as rank 0, query number -1 or no match bits.
      auto rank = [](const T_QX_LIST* l, int32_t x) { return l->ranks ? l->ranks[x] : 0u; };
      auto qn = [](const T_QX_LIST* l, int32_t x) { return l->query_numbers ? l->query_numbers[x] : (int8_t)-1; };
      auto mb = [](const T_QX_LIST* l, int32_t x) { return l->match_bytes ? l->match_bytes[x] : (uint8_t)0; };
      while (i < a->count || j < b->count) {
        // A used-up list sets the other's flag before any id is read, so neither index runs past
        // its end. Both flags are true just when the ids are equal, and the record is then written
        // once.
        bool take_a = j >= b->count || (i < a->count && a->ids[i] <= b->ids[j]);
        bool take_b = i >= a->count || (j < b->count && b->ids[j] <= a->ids[i]);
        if (take_a && take_b) {
          u.ids[k] = a->ids[i];
          if (ranks)
            u.ranks[k] = a->ranks && b->ranks ? gneva_combine_ranks(a->ranks[i], b->ranks[j])
                                              : rank_add(rank(a, i), rank(b, j));
          u.query_numbers[k] = larger(qn(a, i), qn(b, j));
          if (bytes) u.match_bytes[k] = (uint8_t)(mb(a, i) | mb(b, j));
          i++, j++;
        } else {
          const T_QX_LIST* s = take_a ? a : b;
          int32_t x = take_a ? i++ : j++;
          u.ids[k] = s->ids[x];
          if (ranks) u.ranks[k] = rank(s, x);
          u.query_numbers[k] = qn(s, x);
          if (bytes) u.match_bytes[k] = mb(s, x);
        }
        k++;
      }
      u.count = k;
      *out = u;
    }
  }
  qxlist_free(a);
  qxlist_free(b);
  return r;
}

void qxlist_andnot(T_QX_LIST* a, T_QX_LIST* b, T_QX_LIST* out) {
  int32_t i = 0, j = 0, k = 0;
  // j never goes back, as both lists ascend: {1, 4, 7} without {4, 5} gives {1, 7}.
  for (; i < a->count; i++) {
    int32_t x = a->ids[i];
    while (j < b->count && b->ids[j] < x) j++;
    if (j < b->count && b->ids[j] == x) continue;
    a->ids[k] = x;
    if (a->ranks) a->ranks[k] = a->ranks[i];
    if (a->query_numbers) a->query_numbers[k] = a->query_numbers[i];
    if (a->match_bytes) a->match_bytes[k] = a->match_bytes[i];
    k++;
  }
  a->count = k;
  *out = *a;
  clear(a);
  qxlist_free(b);
  if (out->count == 0) qxlist_free(out);
}
