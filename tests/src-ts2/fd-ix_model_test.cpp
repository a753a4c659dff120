// A property of the index evaluation: for random AND / OR / ANDNOT trees of
// corpus words, searched as BOOLEAN expressions over the index of title
// and body, the records equal those of a model that scans the corpus. The
// model states the index's rules: each field is searched on its own and
// the fields' records united; a word on the right of ANDNOT excludes every
// record holding it in any field of the index.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

using Set = std::set<int32_t>;

struct Tree {
  char op;  // 0 a word, '&', '|', '!'
  std::string word;
  int left = -1, right = -1;
};

class Model : public CorpusTable {
 protected:
  std::vector<Tree> nodes;
  std::vector<std::string> vocabulary;

  int grow(std::mt19937& rng, int depth) {
    Tree t;
    if (depth == 0 || rng() % 3 == 0) {
      t.op = 0;
      t.word = vocabulary[rng() % vocabulary.size()];
      nodes.push_back(t);
      return (int)nodes.size() - 1;
    }
    static const char kOps[3] = {'&', '|', '!'};
    t.op = kOps[rng() % 3];
    t.left = grow(rng, depth - 1);
    t.right = grow(rng, depth - 1);
    nodes.push_back(t);
    return (int)nodes.size() - 1;
  }
  std::string text(int n) const {
    const Tree& t = nodes[n];
    if (t.op == 0) return t.word;
    return "(" + text(t.left) + " " + t.op + " " + text(t.right) + ")";
  }
  Set in_field(int field, int n) const {
    const Tree& t = nodes[n];
    if (t.op == 0) return holding(field, t.word);
    Set l = in_field(field, t.left), out;
    if (t.op == '!') {
      const Tree& r = nodes[t.right];
      Set ex = r.op == 0 ? anywhere(r.word) : in_field(field, t.right);
      std::set_difference(l.begin(), l.end(), ex.begin(), ex.end(), std::inserter(out, out.end()));
      return out;
    }
    Set r = in_field(field, t.right);
    if (t.op == '&')
      std::set_intersection(l.begin(), l.end(), r.begin(), r.end(), std::inserter(out, out.end()));
    else
      std::set_union(l.begin(), l.end(), r.begin(), r.end(), std::inserter(out, out.end()));
    return out;
  }
  Set anywhere(const std::string& w) const {
    Set a = holding(C_TITLE, w), b = holding(C_BODY, w);
    a.insert(b.begin(), b.end());
    return a;
  }
};

TEST_F(Model, RandomTreesMatchTheCorpusScan) {
  std::set<std::string> words;
  for (const CorpusRecord& r : corpus_) {
    words.insert(r.title.begin(), r.title.end());
    words.insert(r.body.begin(), r.body.end());
  }
  vocabulary.assign(words.begin(), words.end());
  vocabulary.push_back("zebra");  // in no record
  std::mt19937 rng(20261216);
  IndexEval ix(msg_, h_);
  int nonempty = 0;
  for (int i = 0; i < 1000; i++) {
    nodes.clear();
    int root = grow(rng, 1 + (int)(rng() % 5));
    Set a = in_field(C_TITLE, root), b = in_field(C_BODY, root);
    a.insert(b.begin(), b.end());
    std::vector<int32_t> want(a.begin(), a.end());
    int st = 0;
    std::string q = text(root);
    std::vector<int32_t> got = ix.run("ix_doc", q, FDEVA_BOOLEAN, -1, &st);
    ASSERT_EQ(st, 0) << q << ": " << msg_;
    ASSERT_EQ(got, want) << "tree " << i << ": " << q;
    if (!want.empty()) nonempty++;
  }
  // The trees are not all empty, so the comparison says something.
  EXPECT_GT(nonempty, 300);
}

}  // namespace
