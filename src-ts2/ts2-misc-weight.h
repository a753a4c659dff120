// The recognizer of clause-only select texts that carry a WEIGHT BY
// clause, and the statement word reader it cuts them with.
//
// Words: leading blanks, tabs, carriage returns and line feeds are
// skipped; "$MATCHFIELD" with its parenthesised list is one word; other
// words end at a blank, ",", ";", "(" or ")"; "," is a word by itself; a
// ";", "(" or ")" between words only separates them.
#ifndef SRC_TS2_TS2_MISC_WEIGHT_H
#define SRC_TS2_TS2_MISC_WEIGHT_H

// The next word from *cursor into word (which holds the rest of the text
// and a NUL); its length, 0 when no word is left. *cursor moves past it.
int ts2misc_next_word(const char** cursor, char* word);

// 1 when the text is a clause list with a WEIGHT BY clause, 0 otherwise
// (also for a text longer than the clause parser takes), -1 when its
// scratch buffer cannot be had.
int ts2misc_is_weight_clause_text(const char* text);

#endif
