// Location matching through the whole evaluation (preparation, parse, word
// tree, index): NEAR, WITHIN and the adjacency methods at distance 0, 1,
// the largest, and over words that stand twice in one record, on the body
// field of the fixed corpus.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

struct Case {
  int method;
  int distance;
  const char* value;  // UTF-8
  Ids ids;
};

// Body places: the 0 red 1 apple 2 ... tree 6 (record 0); a green apple and
// a red 5 pear (1); bake 0 the pie with apple and sugar 6 (2); the red 1
// house near the tree 5 (9); the sky is 2 blue 3 and the sea is 7 blue 8
// (10); apple 0 tree 1 apple 2 tree 3 apple 4 (12); an old 1 tree by the
// old 5 river 6 (15); "the" stands twice in most records; 파란 0 하늘 과
// 파란 3 바다 4 (22); 배 0 나무 1 (19).
const Case kCases[] = {
    // Distance 0: one place only, so two different words never match.
    {FDEVA_BOOLEAN, -1, "red ^0 apple", {}},
    {FDEVA_BOOLEAN, -1, "red ~0 apple", {}},
    {FDEVA_BOOLEAN, -1, "apple ^0 apple", {0, 1, 2, 12, 23}},
    {7, 0, "red apple", {}},
    {8, 0, "red apple", {}},
    // Distance 1: next to each other; WITHIN in order only.
    {FDEVA_BOOLEAN, -1, "red ^1 apple", {0}},
    {FDEVA_BOOLEAN, -1, "apple ^1 red", {0}},
    {FDEVA_BOOLEAN, -1, "red ~1 apple", {0}},
    {FDEVA_BOOLEAN, -1, "apple ~1 red", {}},
    {7, 1, "apple red", {0}},
    {8, 1, "apple red", {}},
    // Just inside and just outside a distance: bake 0, sugar 6.
    {FDEVA_BOOLEAN, -1, "bake ^5 sugar", {}},
    {FDEVA_BOOLEAN, -1, "bake ^6 sugar", {2}},
    {FDEVA_BOOLEAN, -1, "bake ~6 sugar", {2}},
    {FDEVA_BOOLEAN, -1, "sugar ~6 bake", {}},
    // 99 and more: anywhere in the field, WITHIN still in order.
    {FDEVA_BOOLEAN, -1, "tree ^99 red", {0, 9}},
    {FDEVA_BOOLEAN, -1, "tree ^999 red", {0, 9}},
    {FDEVA_BOOLEAN, -1, "red ~99 tree", {0, 9}},
    {FDEVA_BOOLEAN, -1, "tree ~99 red", {}},
    {7, 99, "tree red", {0, 9}},
    {8, 99, "tree red", {}},
    // A distance past 99 counts as 1.
    {7, 100, "tree red", {}},
    {7, 100, "apple red", {0}},
    // A word twice in a record: the second place makes the match.
    {FDEVA_BOOLEAN, -1, "old ~1 river", {15}},
    {FDEVA_BOOLEAN, -1, "old ~0 old", {15}},
    {FDEVA_BOOLEAN, -1, "is ~1 blue", {10}},
    {FDEVA_BOOLEAN, -1, "blue ~1 is", {}},
    {FDEVA_BOOLEAN, -1, "the ~1 sea", {10, 11, 13}},
    {FDEVA_BOOLEAN, -1, "the ~1 river", {3, 4, 5, 6, 7}},
    {FDEVA_BOOLEAN, -1, "tree ~1 apple", {12}},
    {FDEVA_BOOLEAN, -1, "apple ~1 tree ~1 apple", {12}},
    {FDEVA_BOOLEAN, -1, "apple ^1 tree ^1 apple ^1 tree ^1 apple", {12}},
    {FDEVA_BOOLEAN, -1, "파란 ~1 바다", {22}},
    {FDEVA_BOOLEAN, -1, "배 ~1 나무", {19}},
    {8, -1, "old river", {15}},
    // A phrase is a WITHIN-1 chain of its words.
    {FDEVA_NATURAL, -1, "\"the old river\"", {15}},
    {FDEVA_NATURAL, -1, "\"old tree\"", {15}},
    {FDEVA_NATURAL, -1, "\"tree old\"", {}},
};

class Locations : public CorpusTable {};

TEST_F(Locations, DistancesThroughTheEvaluator) {
  IndexEval ix(msg_, h_);
  for (const Case& c : kCases) {
    int st = 0;
    Ids got = ix.run("ix_body", cp949(c.value), c.method, c.distance, &st);
    EXPECT_EQ(st, 0) << c.value << ": " << msg_;
    EXPECT_EQ(got, c.ids) << "method " << c.method << " distance " << c.distance << " '" << c.value << "'";
  }
}

}  // namespace
