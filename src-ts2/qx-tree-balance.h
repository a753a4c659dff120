// Balancing of long runs of one connective in a parsed expression tree.
//
// The operator-precedence parsers build a run «c1 OR c2 OR ... OR cn» as a
// left-deep chain n levels deep, so a depth cap meant to bound the walkers'
// recursion refused long flat lists (hundreds of conditions joined by OR)
// in which nothing is nested. AND and OR are associative: a run of more
// than TREE_BALANCE_RUN operands of one of them (gathered across the run's
// own parentheses too) is rebuilt as a balanced tree over the same operands
// in the same left-to-right order, so such a tree is about log2(n) deep and
// the depth cap counts real nesting. Shorter runs keep their shape, and
// with it the order in which their ranks are combined. ANDNOT is left as it
// is: it is not associative.
//
// Invariants:
// - the set of leaves, their order and every node are kept; only the inner
//   nodes of a long run change their children (no node is made or freed);
// - the walk uses explicit stacks of its own (no recursion deeper than the
//   log2 of a run), so a tree of any depth from a parser can be balanced;
// - tree_balance returns the depth of the balanced tree (a leaf alone is
//   1), or -1 when its stacks cannot be had (the tree is then still a
//   tree of the same leaves, some runs balanced and some not).
#ifndef SRC_TS2_QX_TREE_BALANCE_H
#define SRC_TS2_QX_TREE_BALANCE_H

#include <stdint.h>

#include <new>
#include <utility>
#include <vector>

#define TREE_BALANCE_RUN 32

namespace tree_balance_detail {

template <class Node>
Node* build(Node* const* operands, int32_t lo, int32_t hi, Node* const* inner, int32_t* next) {
  if (hi - lo == 1) return operands[lo];
  const int32_t mid = lo + (hi - lo + 1) / 2;
  Node* n = inner[(*next)++];
  n->left = build(operands, lo, mid, inner, next);
  n->right = build(operands, mid, hi, inner, next);
  return n;
}

}  // namespace tree_balance_detail

// Balances the long AND and OR runs under *root; and_type and or_type are
// the node types of the two connectives.
template <class Node>
int32_t tree_balance(Node** root, int32_t and_type, int32_t or_type) {
  try {
    std::vector<Node**> slots{root};
    std::vector<Node*> operands, inner, run;
    while (!slots.empty()) {
      Node** slot = slots.back();
      slots.pop_back();
      Node* n = *slot;
      if (n == nullptr || n->left == nullptr || n->right == nullptr) continue;
      const int32_t type = n->type;
      if (type != and_type && type != or_type) {
        slots.push_back(&n->right);
        slots.push_back(&n->left);
        continue;
      }
      // The run's operands in order, and its inner nodes.
      operands.clear();
      inner.clear();
      run.assign(1, n);
      while (!run.empty()) {
        Node* x = run.back();
        run.pop_back();
        if (x != nullptr && x->type == type && x->left != nullptr && x->right != nullptr) {
          inner.push_back(x);
          run.push_back(x->right);
          run.push_back(x->left);
        } else {
          operands.push_back(x);
        }
      }
      if ((int32_t)operands.size() <= TREE_BALANCE_RUN) {
        slots.push_back(&n->right);
        slots.push_back(&n->left);
        continue;
      }
      int32_t next = 0;
      *slot = tree_balance_detail::build(operands.data(), 0, (int32_t)operands.size(), inner.data(), &next);
      // The operands are roots of runs of their own.
      for (Node* x : inner) {
        if (x->left != nullptr && x->left->type != type) slots.push_back(&x->left);
        if (x->right != nullptr && x->right->type != type) slots.push_back(&x->right);
      }
    }
    int32_t depth = 0;
    std::vector<std::pair<Node*, int32_t>> walk;
    if (*root != nullptr) walk.push_back({*root, 1});
    while (!walk.empty()) {
      auto [x, d] = walk.back();
      walk.pop_back();
      if (d > depth) depth = d;
      if (x->left != nullptr) walk.push_back({x->left, d + 1});
      if (x->right != nullptr) walk.push_back({x->right, d + 1});
    }
    return depth;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

#endif
