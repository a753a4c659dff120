// The join of a chain step's key match with its own expression: AND keeps
// the common records without ranks or flags, OR and no operator give the
// union with ranks added (held at the largest rank) and the larger flag
// byte, query numbers never survive, an unknown code fails, and both
// inputs are always given back.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/qx-chain-join.h"
#include "src-ts2/qx-chain-parse.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/src-ts2/wnode_fixture.h"

namespace {

template <class T>
T* heap_copy(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  T* p = (T*)srch_heap_alloc("test", __LINE__, (int64_t)(v.size() * sizeof(T)));
  memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}

struct List {
  std::vector<int32_t> ids;
  std::vector<uint32_t> ranks;
  std::vector<uint8_t> queries;
  std::vector<uint8_t> flags;
};

C_RECORD_SET make(char* msg, const List& l) {
  C_RECORD_SET s;
  rset_init(&s, msg);
  s.count = (int32_t)l.ids.size();
  s.ids = heap_copy(l.ids);
  s.ranks = heap_copy(l.ranks);
  s.field_bytes = heap_copy(l.queries);
  s.match_bytes = heap_copy(l.flags);
  return s;
}

List read(const C_RECORD_SET& s) {
  List l;
  l.ids.assign(s.ids, s.ids + s.count);
  if (s.ranks) l.ranks.assign(s.ranks, s.ranks + s.count);
  if (s.field_bytes) l.queries.assign(s.field_bytes, s.field_bytes + s.count);
  if (s.match_bytes) l.flags.assign(s.match_bytes, s.match_bytes + s.count);
  return l;
}

class ChainJoin : public WordHeapTest {
 protected:
  List join(int32_t op, const List& k, const List& x, int want_result = 0) {
    C_RECORD_SET a = make(msg_, k), b = make(msg_, x), out;
    msg_[0] = 0;
    EXPECT_EQ(cneva_join_lists(msg_, op, &a, &b, &out), want_result) << msg_;
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.ids, nullptr);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.ids, nullptr);
    List l = read(out);
    rset_free(&out);
    return l;
  }
};

TEST_F(ChainJoin, AndKeepsTheCommonRecordsWithoutRanks) {
  List k = {{1, 3, 5, 7}, {}, {}, {}};
  List x = {{3, 4, 7}, {10, 20, 30}, {1, 2, 3}, {0x80, 0x40, 0x20}};
  List got = join(CHAIN_OP_AND, k, x);
  EXPECT_EQ(got.ids, (std::vector<int32_t>{3, 7}));
  EXPECT_TRUE(got.ranks.empty());
  EXPECT_TRUE(got.queries.empty());
  EXPECT_TRUE(got.flags.empty());
  EXPECT_TRUE(join(CHAIN_OP_AND, k, {}).ids.empty());
}

TEST_F(ChainJoin, OrAddsRanksAndKeepsTheLargerFlag) {
  List k = {{1, 3, 5}, {}, {}, {}};
  List x = {{2, 3, 9}, {10, 0xF0000000u, 30}, {4, 5, 6}, {0x80, 0x40, 0x20}};
  for (int32_t op : {CHAIN_OP_NONE, CHAIN_OP_OR}) {
    List got = join(op, k, x);
    EXPECT_EQ(got.ids, (std::vector<int32_t>{1, 2, 3, 5, 9})) << op;
    EXPECT_EQ(got.ranks, (std::vector<uint32_t>{0, 10, 0xF0000000u, 0, 30})) << op;
    EXPECT_EQ(got.flags, (std::vector<uint8_t>{0, 0x80, 0x40, 0, 0x20})) << op;
    EXPECT_TRUE(got.queries.empty()) << op;
  }
  // Both ranked: a record on both sides gets the sum, held at the top
  // rather than wrapping to a small rank.
  List a = {{1, 2}, {0xF0000000u, 5}, {}, {0x10, 0x01}};
  List b = {{1, 2}, {0x20000000u, 6}, {}, {0x01, 0x10}};
  List got = join(CHAIN_OP_OR, a, b);
  EXPECT_EQ(got.ranks, (std::vector<uint32_t>{0xFFFFFFFFu, 11}));
  EXPECT_EQ(got.flags, (std::vector<uint8_t>{0x10, 0x10}));
  // Neither side ranked or flagged: ids only.
  got = join(CHAIN_OP_OR, {{4}, {}, {}, {}}, {{1}, {}, {}, {}});
  EXPECT_EQ(got.ids, (std::vector<int32_t>{1, 4}));
  EXPECT_TRUE(got.ranks.empty());
  EXPECT_TRUE(join(CHAIN_OP_OR, {}, {}).ids.empty());
}

TEST_F(ChainJoin, AnUnknownCodeFailsAndGivesBothListsBack) {
  List got = join(7, {{1}, {}, {}, {}}, {{1}, {3}, {}, {}}, -1);
  EXPECT_TRUE(got.ids.empty());
  EXPECT_STREQ(msg_, "unknown operation code 7 (C6821)\n");
}

}  // namespace
