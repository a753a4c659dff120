// Where a statement ends and where its clauses begin. A statement is a where
// part followed by clauses (ORDER BY, GROUP BY, WEIGHT BY, NO ORDER,
// DISTINCT BY, ABSOLUTE); text after its first ";" is not part of it.
//
// Invariants: both scans skip parenthesised groups (nested, with quoted
// strings inside skipped) and single-quoted strings (a backslash takes the
// next character into the string); an unbalanced parenthesis or quote gives
// no position at all, so the whole text is taken as where part. A clause
// keyword counts at the first character or after a blank.
#ifndef SRC_TS2_TS2_GNEVA_TEXT_H
#define SRC_TS2_TS2_GNEVA_TEXT_H

// Past the single-quoted string that starts at p (a backslash takes the
// next character into it), or null when it is not closed.
const char* gneva_skip_quote(const char* p);
// Past the parenthesised group that starts at p, quoted strings inside
// skipped, or null when it is not closed; nesting is only a counter.
const char* gneva_skip_group(const char* p);
// The first ";" outside parentheses and quotes, or null.
const char* gneva_find_statement_end(const char* text);
// The first character of the first clause keyword, or null.
const char* gneva_find_clause_start(const char* text);
// 1 when the text is null or holds only spaces, tabs and line ends.
int gneva_text_is_blank(const char* text);

#endif
