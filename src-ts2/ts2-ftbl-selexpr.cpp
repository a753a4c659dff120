// The kernel's own select-expression evaluator: a postfix program of field
// conditions and connectives, run over the table's indexes with a stack of
// record sets.
#include "src-ts2/ts2-ftbl-selexpr.h"

#include <string.h>
#include <strings.h>

#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-sfile.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-grst-rset.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-mem-pool.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-misc-selcond.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "src-ts2/ts2-pars-scan.h"
#include "src-ts2/ts2-wm-buffer.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Evaluates boolean select expressions over a table's indexes. parse turns the text into a postfix
// program held in the parser's pool, the condition-tree builder only lends out a pointer to that
// program, and run executes it with a stack of record sets. Each condition sets the handle's key
// condition and then walks the selected keys, so the two steps must follow each other on the same
// handle with no other selection between them. The calls go parser, builder, evaluator, and the
// parser must outlive the evaluation because steps and strings live in its pool.
const char kTs2FtblSelexprTag[] = "src-ts2/ts2-ftbl-selexpr";
const int kCheckEvery = 32;

enum StepKind { STEP_COND, STEP_AND, STEP_OR, STEP_ANDNOT, STEP_OPEN, STEP_CLOSE };

// index and value are set for STEP_COND and null for the other kinds. STEP_OPEN occurs on the
// parser's operator stack but never in a finished program.
struct T_SEL_STEP {
  int32_t kind;
  int32_t op;  // operator code of a condition
  const char* index;
  const char* value;
};

struct T_SEL_PROGRAM {
  T_SEL_STEP* steps;
  int32_t count;
};

// Meaningful for the three binary kinds, so callers test binary() first; AND and ANDNOT share
// level 2.
int precedence(int kind) { return kind == STEP_OR ? 1 : 2; }
bool binary(int kind) { return kind == STEP_AND || kind == STEP_OR || kind == STEP_ANDNOT; }

// The message of a table-layer call goes to the session's buffer; the
// caller's buffer gets it too when it is another one.
int pass_on(C_TABLE_HANDLE* h, char* msg, int r) {
  char* own = session_message_buffer(h->owner_session);
  // The same buffer is skipped because snprintf must not read and write overlapping memory.
  if (msg != nullptr && own != nullptr && own != msg) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return r;
}

// ---- one condition ----------------------------------------------------------

}  // namespace

int selexpr_live_ids(C_TABLE_HANDLE* h, char* msg, int32_t** ids, int32_t* count) {
  *ids = nullptr;
  *count = 0;
  int n = 0, total = 0;
  // The first call passes no array and just learns the total; the second fills an array of that
  // size, and n then says how many ids it gave.
  int r = ftbl_select_all(h->owner_session, h->table, 0, nullptr, 0, &n, &total);
  if (r < 0) return pass_on(h, msg, r);
  if (total <= 0) return 0;
  int32_t* all = srch_alloc_int32(kTs2FtblSelexprTag, __LINE__, total);
  if (all == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C5681)", total * 4);
  r = ftbl_select_all(h->owner_session, h->table, 0, all, total, &n, &total);
  if (r < 0) {
    srch_heap_free(all);
    return pass_on(h, msg, r);
  }
  *ids = all;
  *count = n;
  return 0;
}

namespace {

// The field an index name stands for: an explicit index of one member, or
// an indexed field of that name; -1 with the message.
int index_field(C_TABLE_HANDLE* h, char* msg, const char* index) {
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  // Sized for the widest index, since the fields are written before the count is checked below.
  int32_t fields[MAX_N_INDEX_FIELD];
  int count = 0;
  char b[64];
  if (s == nullptr || ftbl_get_index_field_schema(s, index, fields, &count) != 0)
    return sy_msg(msg, "cannot get index field schema '%s' (C5831)", sy_shorten_name(b, sizeof b, index));
  if (count != 1)
    return sy_msg(msg, "index '%s' must have one field in a select condition (C5674)",
                  sy_shorten_name(b, sizeof b, index));
  return fields[0];
}

// Sets the handle's key condition on the index's field from the parsed
// select condition: 0, or 1 when the value selects no key (an empty one).
int set_key_condition(C_TABLE_HANDLE* h, char* msg, int field_no, int op, const char* value) {
  // NOT LIKE does not arrive here as such: field_condition_ids has already turned it into LIKE and
  // subtracts the result itself.
  if (op < QOP_EQ || op > QOP_LIKE) return sy_msg(msg, "unknown field operator %d (C8310)", op);
  if (value[0] == 0) return 1;
  C_SELECT_CONDITION c;
  selcond_init(&c, msg, h);
  int r = selcond_add_by_field(&c, field_no, op, value, QLIST_METHOD_SELECT);
  if (r == 0) {
    // The values are taken out of c, so c may be freed only after the condition has been set.
    T_SELECT_VALUES v = {c.lower, -1, c.first, -1, c.second, -1, c.upper, -1};
    // A range leaves every key between its bounds, whatever its length.
    bool any = c.kind == FIND_ALL && c.leading == 0;
    r = pass_on(h, msg,
                ftbl_set_select_condition(h, field_no, c.kind, &v, selcond_lower_kind(&c), any ? -1 : c.leading,
                                          any ? -1 : c.trailing, selcond_upper_kind(&c)));
  }
  selcond_free(&c);
  return r;
}

// Appends the posts of every key the condition selects to ids.
int walk_keys(C_TABLE_HANDLE* h, char* msg, C_WORK_BUFFER* ids) {
  // Relies on the key condition that set_key_condition left in the handle. Ids are appended key by
  // key, so they are neither sorted nor unique until keyed_ids treats them.
  C_SEARCH_CONTEXT* ctx = ts2ftbl_context(h);
  int32_t key_no = -1;
  int r = ftbl_select_first(h, nullptr, 0, &key_no);
  for (int steps = 1; r == 0; steps++) {
    int32_t posts = 0, occurrences = 0;
    if ((r = ftbl_get_curr_record_set_size(h, key_no, &posts, &occurrences)) < 0) return pass_on(h, msg, r);
    if (posts > 0) {
      int64_t at = ids->length;
      // Lengths count bytes, four per id: with 40 bytes filled and 10 posts announced, room is
      // needed up to byte 80, plus one.
      if (wmbuf_reserve(ids, at + (int64_t)posts * 4 + 1) < 0) return -1;
      int read = 0;
      r = ftbl_read_post_data(h, key_no, 0, posts, (int32_t*)(ids->data + at), nullptr, nullptr, nullptr, nullptr, 0,
                              &read);
      if (r < 0) return pass_on(h, msg, r);
      // Advances by what was read, not by what was announced: 7 ids read at byte 40 end at 68, so
      // no unfilled slot counts as an id.
      ids->length = (int32_t)(at + (int64_t)read * 4);
    }
    // Tested after keys 32, 64 and so on. Returning 0 instead of an error keeps the ids gathered
    // so far; without a search context there is no limit to test.
    if (steps % kCheckEvery == 0 && ctx != nullptr && ts2ftbl_search_timed_out(ctx)) return 0;
    r = ftbl_select_next(h, nullptr, 0, &key_no);
  }
  // A positive result just ends the walk, as there are no more keys; only a negative one is a
  // failure.
  return r < 0 ? pass_on(h, msg, r) : 0;
}

// The ids of the keys the condition selects, ascending and unique.
int keyed_ids(C_TABLE_HANDLE* h, char* msg, int field_no, int op, const char* value, int32_t** out,
              int32_t* count) {
  *out = nullptr;
  *count = 0;
  int r = set_key_condition(h, msg, field_no, op, value);
  // A result of 1 means that no key can match, which is a success with no ids.
  if (r != 0) return r < 0 ? r : 0;
  C_WORK_BUFFER buf;
  wmbuf_init(&buf, msg);
  r = walk_keys(h, msg, &buf);
  int32_t n = buf.length / 4;
  if (r == 0 && n > 0) {
    int32_t* ids = srch_alloc_int32(kTs2FtblSelexprTag, __LINE__, n);
    if (ids == nullptr) {
      r = sy_msg(msg, "cannot allocate %d bytes (C5682)", n * 4);
    } else {
      memcpy(ids, buf.data, (size_t)n * 4);
      // A record posted under several keys was collected once for each: 7, 3, 7 becomes 3, 7 and n
      // drops from 3 to 2. The record set operations work on ascending ids.
      nrqs_unique_int(ids, &n, n);
      *out = ids;
      *count = n;
    }
  }
  wmbuf_free(&buf);
  return r;
}

// A copy of the caller's ids, which stay the caller's.
int copy_ids(char* msg, const int32_t* ids, int32_t count, int32_t** out) {
  *out = nullptr;
  if (count <= 0) return 0;
  *out = srch_alloc_int32(kTs2FtblSelexprTag, __LINE__, count);
  if (*out == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C5683)", count * 4);
  memcpy(*out, ids, (size_t)count * 4);
  return 0;
}

// ---- parser -------------------------------------------------------------------

struct C_SELEXPR_PARSER {
  char* msg;
  C_TABLE_HANDLE* h;
  C_SEARCH_MEMORY pool;
  T_SEL_PROGRAM program;
};

// Returns -1 for anything that is not a connective or parenthesis, which parse then reads as a
// condition. "AND NOT" matches here when the scanner gives it as one piece; parse joins it when it
// comes as two.
int connective(const char* piece) {
  if (strcasecmp(piece, "AND") == 0) return STEP_AND;
  if (strcasecmp(piece, "OR") == 0) return STEP_OR;
  if (strcasecmp(piece, "ANDNOT") == 0 || strcasecmp(piece, "AND NOT") == 0) return STEP_ANDNOT;
  if (strcmp(piece, "(") == 0) return STEP_OPEN;
  if (strcmp(piece, ")") == 0) return STEP_CLOSE;
  return -1;
}

int syntax_error(char* msg, const char* text) {
  char b[64];
  return sy_msg(msg, "syntax error in select expression '%s' (C5670)", sy_shorten_name(b, sizeof b, text));
}

// Converts infix to postfix with an operator stack: operands go straight to out, connectives wait
// in ops until a weaker one, a closing parenthesis or the end releases them. For conditions a, b,
// c, the text "a OR b AND c" gives a b c AND OR.
int parse(C_SELEXPR_PARSER* p, const char* text) {
  smem_reset(&p->pool);
  // Cleared first and set again only at the very end, so after a failed parse run finds an empty
  // program and not half of one.
  p->program = {nullptr, 0};
  if (text == nullptr) text = "";
  int64_t length = (int64_t)strlen(text);
  // The buffer must hold the longest piece, which may be the whole text with its NUL: 10
  // characters get the minimum of 64 bytes, 100 get 101.
  int size = (int)(length + 1 < 64 ? 64 : length + 1);
  // No more steps than characters: each piece takes at least one.
  int64_t most = length + 1;
  char* piece = (char*)smem_alloc(&p->pool, size);
  T_SEL_STEP* out = (T_SEL_STEP*)smem_alloc(&p->pool, most * (int64_t)sizeof(T_SEL_STEP));
  T_SEL_STEP* ops = (T_SEL_STEP*)smem_alloc(&p->pool, most * (int64_t)sizeof(T_SEL_STEP));
  if (piece == nullptr || out == nullptr || ops == nullptr) return -1;
  C_QUERY_SCANNER scan;
  qscan_init(&scan, p->msg);
  qscan_set_text(&scan, text);
  // last is the kind of the previous piece, -1 at the start and after a condition; it lets a
  // separate NOT be recognised right after AND.
  int n_out = 0, n_ops = 0, last = -1;
  bool operand = true;  // an operand is expected next
  for (;;) {
    int32_t not_like = 0;
    int r = qscan_condition(&scan, piece, size, &not_like);
    if (r < 0) return -1;
    if (r == 0) break;
    int kind = connective(piece);
    if (kind < 0 && last == STEP_AND && strcasecmp(piece, "NOT") == 0) {
      // "AND" then "NOT": the AND just pushed stands for ANDNOT.
      ops[n_ops - 1].kind = STEP_ANDNOT;
      // No longer STEP_AND, so a second NOT is not folded in; an operand is still expected.
      last = STEP_ANDNOT;
      continue;
    }
    if (kind < 0) {
      if (!operand) return syntax_error(p->msg, text);
      // piece is overwritten by the next scan, while the step keeps pointers to its index and
      // value, so the condition is parsed in a copy that lives as long as the pool. r is the
      // piece's length, and the extra byte takes the NUL.
      char* copy = (char*)smem_alloc(&p->pool, r + 1);
      if (copy == nullptr) return -1;
      memcpy(copy, piece, (size_t)r + 1);
      char *index = nullptr, *value = nullptr;
      int op = 0;
      if (ts2misc_parse_field_condition(p->msg, &index, &op, &value, copy) < 0) return -1;
      // The scanner's flag changes LIKE alone; other operators keep their code.
      if (not_like && op == QOP_LIKE) op = QOP_NOT_LIKE;
      out[n_out++] = {STEP_COND, op, index, value};
      operand = false;
    } else if (kind == STEP_OPEN) {
      // A group may start only where an operand may, so "a (b)" is refused; operand stays true for
      // the group's first condition.
      if (!operand) return syntax_error(p->msg, text);
      ops[n_ops++] = {STEP_OPEN, 0, nullptr, nullptr};
    } else if (kind == STEP_CLOSE) {
      // Refuses "()" and "(a AND)", where an operand is still missing.
      if (operand) return syntax_error(p->msg, text);
      while (n_ops > 0 && ops[n_ops - 1].kind != STEP_OPEN) out[n_out++] = ops[--n_ops];
      // The stack ran out without an opening parenthesis, so this closing one has no partner.
      if (n_ops == 0) return syntax_error(p->msg, text);
      // Drops the parenthesis itself. operand is still false, so the whole group now counts as one
      // finished operand.
      n_ops--;
    } else {
      if (operand) return syntax_error(p->msg, text);
      // Comparing with >= groups equal connectives from the left: "a ANDNOT b ANDNOT c" gives a b
      // ANDNOT c ANDNOT. An open parenthesis is not binary and stops the loop, keeping the outer
      // connectives waiting.
      while (n_ops > 0 && binary(ops[n_ops - 1].kind) && precedence(ops[n_ops - 1].kind) >= precedence(kind))
        out[n_out++] = ops[--n_ops];
      ops[n_ops++] = {kind, 0, nullptr, nullptr};
      operand = true;
    }
    last = kind;
  }
  // Still expecting an operand means either nothing was read at all or the text ends in a
  // connective or an open parenthesis, as in "a AND".
  if (operand) return n_out == 0 && n_ops == 0 ? sy_msg(p->msg, "empty select expression (C5671)")
                                               : syntax_error(p->msg, text);
  while (n_ops > 0) {
    // A parenthesis left over here was never closed.
    if (ops[n_ops - 1].kind == STEP_OPEN) return syntax_error(p->msg, text);
    out[n_out++] = ops[--n_ops];
  }
  p->program = {out, n_out};
  return 0;
}

// ---- evaluator -------------------------------------------------------------------

struct C_SELEXPR_EVALUATOR {
  char* msg;
  C_TABLE_HANDLE* h;
  C_RECORD_SET result;
};

// Gives b's arrays to the combination of a with b; b is left empty.
int combine(C_TABLE_HANDLE* h, char* msg, C_RECORD_SET* a, C_RECORD_SET* b, int kind) {
  // Checked before b's arrays are taken, so on failure b still owns them and the caller's
  // rset_free releases them. A subtrahend that lacks records would leave too many in the result.
  if (kind == STEP_ANDNOT && ts2ftbl_check_subtrahend(h, msg) < 0) return -1;
  int32_t *ids = nullptr, n = 0;
  uint32_t* ranks = nullptr;
  uint8_t *fb = nullptr, *mb = nullptr;
  rset_take(b, &ids, &ranks, &fb, &mb, &n);
  switch (kind) {
    case STEP_AND:
      rset_and_ids_only(a, ids, ranks, fb, mb, n);
      return 0;
    case STEP_ANDNOT:
      rset_and_not(a, ids, ranks, fb, mb, n);
      return 0;
    default:
      return rset_or(a, ids, ranks, fb, mb, n);
  }
}

// Conditions push a set, connectives replace the top two by one. The program a b c AND OR takes
// the depth through 1, 2, 3, 2, 1, and the last set is the result.
int run(C_SELEXPR_EVALUATOR* e, const int32_t* within, int32_t within_count, const T_SEL_PROGRAM* prog) {
  rset_free(&e->result);
  if (prog == nullptr || prog->count == 0) return sy_msg(e->msg, "empty select expression (C5671)");
  // One slot per step is enough, as a step pushes at most one set. Slots are initialised only when
  // pushed.
  C_RECORD_SET* stack = (C_RECORD_SET*)srch_heap_alloc(kTs2FtblSelexprTag, __LINE__, (int64_t)prog->count * sizeof(C_RECORD_SET));
  if (stack == nullptr) return sy_msg(e->msg, "cannot allocate %d bytes (C5684)", (int)(prog->count * sizeof(C_RECORD_SET)));
  int depth = 0, r = 0;
  for (int i = 0; i < prog->count && r == 0; i++) {
    const T_SEL_STEP& s = prog->steps[i];
    if (s.kind == STEP_COND) {
      int32_t* ids = nullptr;
      int32_t n = 0;
      r = selexpr_condition_ids(e->h, e->msg, s.index, s.op, s.value, within, within_count, &ids, &n);
      // Leaves before the slot is initialised and depth is raised, so the cleanup below does not
      // touch it.
      if (r < 0) break;
      rset_init(&stack[depth], e->msg);
      rset_accumulate(&stack[depth], 0, ids, nullptr, nullptr, nullptr, n, 0);
      depth++;
    } else {
      // The parser leaves two operands under every connective.
      r = combine(e->h, e->msg, &stack[depth - 2], &stack[depth - 1], s.kind);
      // Needed on both outcomes: a failed combine may have left the right operand's arrays in
      // place.
      rset_free(&stack[depth - 1]);
      depth--;
    }
  }
  if (r == 0) {
    // The structure copy moves the arrays into the result; the slot is then initialised anew so
    // that the cleanup loop does not free what the result now owns.
    e->result = stack[0];
    rset_init(&stack[0], e->msg);
  }
  for (int i = 0; i < depth; i++) rset_free(&stack[i]);
  srch_heap_free(stack);
  return r < 0 ? r : 0;
}

// ---- entries -------------------------------------------------------------------

C_SELEXPR_PARSER* as_parser(C_QUERY_EXPR_PARSER* p) { return (C_SELEXPR_PARSER*)p; }
C_SELEXPR_EVALUATOR* as_eval(C_TABLE_EVALUATOR* e) { return (C_SELEXPR_EVALUATOR*)e; }

// The builder keeps the parser's program; the program is the tree.
struct C_SELEXPR_BUILDER {
  // Borrowed from the parser, null until ctree_build; run refuses a null program.
  const T_SEL_PROGRAM* program;
};

// One condition over one field, within the candidates when there are any.
int field_condition_ids(C_TABLE_HANDLE* h, char* msg, int field_no, int op, const char* value,
                        const int32_t* within, int32_t within_count, int32_t** ids, int32_t* count) {
  int32_t* found = nullptr;
  int32_t n = 0;
  // A null value acts as an empty one and matches no key, so LIKE then gives nothing and NOT LIKE
  // the whole range.
  int r = keyed_ids(h, msg, field_no, op == QOP_NOT_LIKE ? QOP_LIKE : op, value ? value : "", &found, &n);
  if (r == 0 && op == QOP_NOT_LIKE && (r = ts2ftbl_check_subtrahend(h, msg)) < 0) srch_heap_free(found);
  if (r < 0) return r;
  C_RECORD_SET s;
  rset_init(&s, msg);
  // NOT LIKE always needs a range to subtract from; without candidates that is every live record.
  if (op == QOP_NOT_LIKE || within_count >= 0) {
    int32_t* range = nullptr;
    int32_t range_count = 0;
    if (within_count >= 0) {
      // Copied because the set takes over the arrays it is given and later frees or hands them on.
      r = copy_ids(msg, within, within_count, &range);
      range_count = within_count;
    } else {
      r = selexpr_live_ids(h, msg, &range, &range_count);
    }
    if (r < 0) {
      srch_heap_free(found);
      return r;
    }
    rset_accumulate(&s, 0, range, nullptr, nullptr, nullptr, range_count, 0);
    if (op == QOP_NOT_LIKE)
      rset_and_not(&s, found, nullptr, nullptr, nullptr, n);
    else
      rset_and_ids_only(&s, found, nullptr, nullptr, nullptr, n);
  } else {
    rset_accumulate(&s, 0, found, nullptr, nullptr, nullptr, n, 0);
  }
  // Only ids are wanted, so the other arrays are not asked for; ownership of the ids passes to the
  // caller.
  rset_take(&s, ids, nullptr, nullptr, nullptr, count);
  return 0;
}

}  // namespace

int selexpr_condition_ids(C_TABLE_HANDLE* h, char* msg, const char* index_name, int op, const char* value,
                          const int32_t* within, int32_t within_count, int32_t** ids, int32_t* count) {
  *ids = nullptr;
  *count = 0;
  // Tested after the outputs are cleared, so a closed table also leaves a null list and a count of
  // 0.
  if (h == nullptr || h->state == nullptr || h->table == nullptr) return sy_msg(msg, "table closed or not opened.");
  int field_no = index_field(h, msg, index_name);
  if (field_no < 0) return -1;
  return field_condition_ids(h, msg, field_no, op, value, within, within_count, ids, count);
}

int selexpr_field_condition_ids(C_TABLE_HANDLE* h, char* msg, int field_no, int op, const char* value,
                                const int32_t* within, int32_t within_count, int32_t** ids, int32_t* count) {
  *ids = nullptr;
  *count = 0;
  if (h == nullptr || h->state == nullptr || h->table == nullptr) return sy_msg(msg, "table closed or not opened.");
  return field_condition_ids(h, msg, field_no, op, value, within, within_count, ids, count);
}

// Sets only the entries below and leaves the others in the table as they were.
void selexpr_fill_entries(T_SEARCH_ENTRIES* t) {
  t->qexpr_create = [](C_QUERY_EXPR_PARSER** out, char* msg, C_TABLE_HANDLE* h) {
    // The heap block gets no constructor, so each member is set by hand before the parser is
    // handed out.
    C_SELEXPR_PARSER* p = (C_SELEXPR_PARSER*)srch_heap_alloc(kTs2FtblSelexprTag, __LINE__, sizeof(C_SELEXPR_PARSER));
    *out = (C_QUERY_EXPR_PARSER*)p;
    if (p == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C5685)", (int)sizeof(C_SELEXPR_PARSER));
    p->msg = msg;
    p->h = h;
    smem_init(&p->pool, msg);
    p->program = {nullptr, 0};
    return 0;
  };
  t->qexpr_release = [](C_QUERY_EXPR_PARSER* pp) {
    C_SELEXPR_PARSER* p = as_parser(pp);
    if (p == nullptr) return;
    smem_free(&p->pool);
    srch_heap_free(p);
  };
  t->parse_search_expr = [](C_QUERY_EXPR_PARSER* p, const char* text) { return parse(as_parser(p), text); };
  t->ctree_create = [](C_COND_TREE_BUILDER** out, char* msg, C_TABLE_HANDLE*) {
    C_SELEXPR_BUILDER* b = (C_SELEXPR_BUILDER*)srch_heap_alloc(kTs2FtblSelexprTag, __LINE__, sizeof(C_SELEXPR_BUILDER));
    *out = (C_COND_TREE_BUILDER*)b;
    if (b == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C5686)", (int)sizeof(C_SELEXPR_BUILDER));
    b->program = nullptr;
    return 0;
  };
  // Frees the builder alone; the program still belongs to the parser.
  t->ctree_release = [](C_COND_TREE_BUILDER* b) { srch_heap_free(b); };
  t->ctree_build = [](C_COND_TREE_BUILDER* b, char*, C_QUERY_EXPR_PARSER* parsed) {
    ((C_SELEXPR_BUILDER*)b)->program = &as_parser(parsed)->program;
    return 0;
  };
  // The program travels under the tree's type and tbeva_eval casts it back, so nothing between may
  // read it as a T_COND_NODE.
  t->ctree_root = [](C_COND_TREE_BUILDER* b) { return (T_COND_NODE*)((C_SELEXPR_BUILDER*)b)->program; };
  t->tbeva_create = [](C_TABLE_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h) {
    C_SELEXPR_EVALUATOR* e = (C_SELEXPR_EVALUATOR*)srch_heap_alloc(kTs2FtblSelexprTag, __LINE__, sizeof(C_SELEXPR_EVALUATOR));
    *out = (C_TABLE_EVALUATOR*)e;
    if (e == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C5687)", (int)sizeof(C_SELEXPR_EVALUATOR));
    e->msg = msg;
    e->h = h;
    rset_init(&e->result, msg);
    return 0;
  };
  t->tbeva_release = [](C_TABLE_EVALUATOR* ee) {
    C_SELEXPR_EVALUATOR* e = as_eval(ee);
    if (e == nullptr) return;
    rset_free(&e->result);
    srch_heap_free(e);
  };
  t->tbeva_init = [](C_TABLE_EVALUATOR*) { return 0; };
  // Key conditions match no words: the slots stay as they are.
  t->tbeva_eval = [](C_TABLE_EVALUATOR* e, const int32_t* ids, int32_t count, T_COND_NODE* tree,
                     const T_KEYWORD_SLOTS*, int, int) {
    // The candidate ids become the range of every condition in the program, so each intermediate
    // set already stays within them.
    return run(as_eval(e), ids, count, (const T_SEL_PROGRAM*)tree);
  };
  // Moves the result out, so it can be taken once per evaluation; the next run frees whatever was
  // not taken.
  t->tbeva_take_result = [](C_TABLE_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** field_bytes,
                            uint8_t** match_bytes, int32_t* count) {
    rset_take(&as_eval(e)->result, ids, ranks, field_bytes, match_bytes, count);
    return 0;
  };
}
