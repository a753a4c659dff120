// Any bytes as a statement: it is split at its end and clauses, its where
// part is cut into tokens and parsed into a tree, and the tree is evaluated
// with leaves whose lists come from their texts. No crash, no read out of
// bounds, no leak; every parse stays within its budgets: at most one token
// per byte of text (and one for the end), a tree no deeper than
// WHERE_MAX_DEPTH, two children for every operator, and ids ascending in
// every result.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts2/qx-stmt-weva.h"
#include "src-ts2/qx-stmt-where.h"
#include "src-ts2/ts2-gneva-text.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

// Longer inputs add nothing the scans have not seen and only slow the run.
const size_t kMaxInput = 1 << 14;

int check_tree(const T_WHERE_NODE* n, int depth) {
  if (n == nullptr) return 0;
  if (depth > WHERE_MAX_DEPTH) abort();
  if (n->type == WHERE_LEAF) {
    if (n->text == nullptr || n->left != nullptr || n->right != nullptr) abort();
    return 1;
  }
  if (n->type != WHERE_AND && n->type != WHERE_OR && n->type != WHERE_ANDNOT) abort();
  if (n->left == nullptr || n->right == nullptr || n->text != nullptr) abort();
  return check_tree(n->left, depth + 1) + check_tree(n->right, depth + 1);
}

// A leaf's list from its text: ids from its bytes, ranks when it is long
// enough, and a failure for a text that starts with "!".
int text_leaf(void*, C_TABLE_HANDLE*, char* msg, const char* text, int, int, const T_WHERE_KEYWORDS*,
              C_RECORD_SET* out) {
  if (text[0] == '!') return sy_msg(msg, "leaf refused");
  uint32_t seen = 0;
  for (const char* p = text; *p; p++) seen |= 1u << ((unsigned char)*p % 32);
  std::vector<int32_t> ids;
  for (int32_t id = 0; id < 32; id++)
    if (seen & (1u << id)) ids.push_back(id);
  if (ids.empty()) return 0;
  out->count = (int32_t)ids.size();
  out->ids = srch_alloc_int32("fuzz", __LINE__, out->count);
  if (out->ids == nullptr) abort();
  memcpy(out->ids, ids.data(), ids.size() * sizeof(int32_t));
  if (strlen(text) > 3) {
    out->ranks = srch_alloc_uint32("fuzz", __LINE__, out->count);
    if (out->ranks == nullptr) abort();
    for (int32_t i = 0; i < out->count; i++) out->ranks[i] = 0x10000000u * (uint32_t)(ids[i] % 3);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::string text((const char*)data, size);
  text = text.c_str();  // a statement ends at its first NUL
  char msg[SY_MSG_SIZE] = "";

  // The statement's end and clauses.
  std::string copy = text;
  const char* end = gneva_find_statement_end(copy.c_str());
  if (end != nullptr) copy.resize((size_t)(end - copy.c_str()));
  const char* clauses = gneva_find_clause_start(copy.c_str());
  if (clauses != nullptr) copy.resize((size_t)(clauses - copy.c_str()));

  // Tokens of the where part: one per byte at most, and each inside the
  // text.
  std::vector<char> token(copy.size() + 64);
  const char* cursor = copy.c_str();
  size_t tokens = 0;
  for (;;) {
    int32_t kind = 0;
    const char* before = cursor;
    int r = where_next_token(&cursor, token.data(), &kind);
    if (r != 0) break;
    if (cursor <= before || cursor > copy.c_str() + copy.size()) abort();
    if (strlen(token.data()) > copy.size()) abort();
    if (++tokens > copy.size() + 1) abort();
  }

  C_WHERE_PARSER parser;
  cneva_where_init(&parser, msg);
  if (cneva_parse_where(&parser, copy.c_str()) == 0) {
    check_tree(parser.root, 1);
    C_WHERE_EVA eva;
    gneva_where_init(&eva, msg, nullptr);
    gneva_where_set_leaf_service(&eva, text_leaf, nullptr);
    int32_t used = 0;
    T_WHERE_KEYWORDS keywords = {0, nullptr, nullptr, &used, 0};
    if (gneva_evaluate_tree(&eva, parser.root, &keywords, 1, 1) == 0) {
      C_RECORD_SET result;
      gneva_where_take_result(&eva, &result);
      for (int32_t i = 1; i < result.count; i++)
        if (result.ids[i - 1] >= result.ids[i]) abort();
      rset_free(&result);
    } else if (msg[0] == '\0') {
      abort();
    }
    gneva_where_free(&eva);
  } else if (msg[0] == '\0' || strlen(msg) >= 256) {
    // A failure always says why, in a line whose user text is cut.
    abort();
  }
  cneva_where_free(&parser);
  return 0;
}
