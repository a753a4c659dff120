// The chain code's spare operations: the printer over a parsed list, the
// key joiner (a value cannot end its quotation), the two id-list
// operations on lists that overlap, touch or are empty, the release of an
// evaluator's result and the innermost part's where text.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "src-ts2/qx-chain-spare.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

using Ids = std::vector<int32_t>;

class ChainSpare : public ::testing::Test {
 protected:
  SmallHeapScope heap_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(ChainSpare, ThePrinterWritesOneIndentedLinePerPart) {
  C_CHAIN_PARSER p;
  cneva_parser_init(&p, msg_);
  EXPECT_EQ(cneva_innermost_where(&p), nullptr);
  ASSERT_EQ(cneva_parse_list(&p, "(author) IN people.{(name)|<country = 'KR'>}"), 0) << msg_;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  cneva_print_chain(p.head, out);
  fclose(out);
  const std::string printed(text, size);
  free(text);
  // The innermost part first, the current table's part below it.
  EXPECT_EQ(printed,
            "+-- select [name] from [people] where [country = 'KR'] (0) [] IN SET\n"
            "  +-- select [] from [] where [] (0) [(author)] IN SET\n")
      << printed;
  EXPECT_STREQ(cneva_innermost_where(&p), "country = 'KR'");
  cneva_parser_free(&p);
}

TEST_F(ChainSpare, TheJoinerQuotesEveryValue) {
  C_SEARCH_MEMORY pool;
  smem_init(&pool, msg_);
  const char* names[] = {"name", "city", "note"};
  const char* values[] = {"kim", "it's", "a\\' OR x='1"};
  char* text = nullptr;
  ASSERT_EQ(cneva_join_key_values(&pool, names, values, 1, &text), 0);
  EXPECT_STREQ(text, "name='kim'");
  ASSERT_EQ(cneva_join_key_values(&pool, names, values, 3, &text), 0);
  EXPECT_STREQ(text, "name='kim' AND city='it\\'s' AND note='a\\\\\\' OR x=\\'1'");
  ASSERT_EQ(cneva_join_key_values(&pool, names, values, 0, &text), 0);
  EXPECT_STREQ(text, "");
  smem_free(&pool);
  // Without room in the pool: -1 and no text.
  heap_.fill();
  C_SEARCH_MEMORY full;
  smem_init(&full, msg_);
  EXPECT_EQ(cneva_join_key_values(&full, names, values, 3, &text), -1);
  EXPECT_EQ(text, nullptr);
  smem_free(&full);
  heap_.release_fill();
}

TEST_F(ChainSpare, IntersectionAndUnionOfAscendingLists) {
  const struct {
    Ids a, b, both, either;
  } cases[] = {
      {{1, 3, 5, 7}, {3, 4, 7, 9}, {3, 7}, {1, 3, 4, 5, 7, 9}},
      {{1, 2}, {3, 4}, {}, {1, 2, 3, 4}},
      {{}, {2, 5}, {}, {2, 5}},
      {{}, {}, {}, {}},
      {{4, 4, 6}, {4, 6, 6}, {4, 6}, {4, 6}},  // repeats come out once
      {{0, 2147483647}, {2147483647}, {2147483647}, {0, 2147483647}},
  };
  for (const auto& c : cases) {
    Ids out(c.a.size() + c.b.size() + 1, -9);
    int32_t n = cneva_intersect_ids(c.a.data(), (int32_t)c.a.size(), c.b.data(), (int32_t)c.b.size(), out.data());
    EXPECT_EQ(Ids(out.begin(), out.begin() + n), c.both);
    n = cneva_unite_ids(c.a.data(), (int32_t)c.a.size(), c.b.data(), (int32_t)c.b.size(), out.data());
    EXPECT_EQ(Ids(out.begin(), out.begin() + n), c.either);
  }
}

TEST_F(ChainSpare, TheReleaseEmptiesTheResult) {
  C_CHAIN_EVA e;
  cneva_init(&e, msg_, nullptr);
  int32_t* ids = srch_alloc_int32("test", __LINE__, 3);
  uint32_t* ranks = srch_alloc_uint32("test", __LINE__, 3);
  for (int i = 0; i < 3; i++) ids[i] = i, ranks[i] = 7;
  rset_accumulate(&e.result, 0, ids, ranks, nullptr, nullptr, 3, 0);
  ASSERT_EQ(e.result.count, 3);
  cneva_release_result(&e);
  EXPECT_EQ(e.result.count, 0);
  EXPECT_EQ(e.result.ids, nullptr);
  cneva_release_result(&e);  // twice is harmless
  cneva_free(&e);
  EXPECT_TRUE(heap_.empty());
}

}  // namespace
