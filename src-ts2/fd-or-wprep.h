// C_WORD_EXPR_BUILDER: turns a query value into the word expression that
// the word parser reads (fd-or-wparse.h) and the keyword text handed back
// as the query's matched keywords, by search method:
//
//   BOOLEAN       the value as written, each quoted phrase replaced by its
//                 keywords joined by "&" (by " ~1 " inside parentheses for
//                 UNIVERSAL fields, which take no language module);
//   SELECT, EXACT the value as written;
//   key matches   each word rewritten by the method's rewriter
//                 (fd-or-kmat.h), joined by " & ";
//   ALLWORDNORANK the value's keywords joined by " & ";
//   keyword list  the blank-separated words joined by the method's
//                 operator, no language module;
//   long query    (long NATURAL-family values) the rarest few keywords of
//                 the value as a document, joined by " | ";
//   otherwise     the value's keywords by the language module, joined by
//                 the method's operator, each with its grade marker; a
//                 quoted phrase becomes a WITHIN-1 chain of its keywords.
// The keyword text is the expression with operators, quotes and markers
// blanked out (wexpr_strip_operators).
//
// Invariants: both texts are NUL-terminated and belong to the builder
// until the next preparation (which empties them first) or
// wexpr_builder_free; a failed preparation leaves both empty and one line
// in the message buffer. Stop keywords (KEYWORD_STOP_ACTION 2) never reach
// an expression. Term counters are read through the builder's posting
// reader, once per query term. While the analysis is shared
// (wexpr_share_analysis), a query text the language module has analysed
// for one field is not analysed again for the next: only the module's
// terms are reused, every field's counters and stop keywords are its own.
#ifndef SRC_TS2_FD_OR_WPREP_H
#define SRC_TS2_FD_OR_WPREP_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fd-or-kmat.h"
#include "src-ts2/fd-or-tmemo.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-mem-pool.h"
#include "src-ts2/ts2-wm-buffer.h"

struct C_WORD_EXPR_BUILDER {
  char* msg;
  C_TABLE_HANDLE* table;
  C_POSTING_READER* reader;  // the caller's, for the terms' key counters
  C_SEARCH_MEMORY pool;      // scratch of one preparation
  C_WORK_BUFFER expression;
  C_WORK_BUFFER keywords;
  // The key-match rewriter of the methods 20 to 25 (fd-or-kmat.h), its
  // candidate count begun again at each preparation.
  C_KEY_MATCH_REWRITER kmr;
  // The language module's terms by query text, while shared.
  T_TERM_MEMO analysis;
};

void wexpr_builder_init(C_WORD_EXPR_BUILDER* b, char* msg, C_TABLE_HANDLE* h, C_POSTING_READER* reader);
void wexpr_builder_free(C_WORD_EXPR_BUILDER* b);

// Prepares the value for a search of field_no by method (word distance for
// the adjacency methods, keyword_list 1 for a value that is already a
// blank-separated keyword list), with the query's language, charset and
// compound level. 0 or -1.
int wexpr_prepare(C_WORD_EXPR_BUILDER* b, const char* value, int method, int32_t distance, int32_t field_no,
                  int keyword_list, int language, int charset, int compound_level);
const char* wexpr_expression(const C_WORD_EXPR_BUILDER* b);
// on 1: from now on the preparations reuse the language module's terms of
// a text analysed before (one query entry over the fields of its index);
// on 0: they stop, and what was kept is freed. Either way it starts empty.
void wexpr_share_analysis(C_WORD_EXPR_BUILDER* b, int on);
const char* wexpr_keyword_text(const C_WORD_EXPR_BUILDER* b);

// 1 when the term is a stop keyword of the field: KEYWORD_STOP_ACTION is
// 2 and its post count there is above KEYWORD_STOP_THRESHOLD. A failed
// lookup makes it an ordinary term.
int wexpr_is_stop_keyword(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* term);

#endif
