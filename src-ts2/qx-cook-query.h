// Query cooking: a text (a user's query, a record's field texts, a synonym)
// turned into its keywords by the language module and written as one
// keyword text, the keywords in the module's order with one blank between
// them.
//
// Invariants of a keyword text of size bytes:
//   - it is always NUL-terminated inside its size once cooking started, and
//     never holds more than size - 1 characters: a keyword is written only
//     when the characters used so far (its blank included) plus its length
//     plus 2 stay within the size, and the first that does not fit ends
//     the text (no keyword after it is taken, none is cut);
//   - a keyword is copied for the length the module states, and never past
//     the NUL of the module's text, so a module that states a wrong length
//     can neither make the writer read past its term nor write past the size;
//   - a second callback of one extraction starts the text again from its
//     start.
// Nothing is kept between calls.
#ifndef SRC_TS2_QX_COOK_QUERY_H
#define SRC_TS2_QX_COOK_QUERY_H

#include "sys/sy-term-data.h"

// Extraction modes: 1 the keywords of a query string, any other value the
// keywords for highlighting.
#define COOK_MODE_QUERY_STRING 1
#define COOK_MODE_HIGHLIGHTING 0

// The context of cook_term_callback: the keyword text and its size.
struct T_COOK_TEXT {
  char* text;
  const int* size;
};

// The term callback of a cooking run: writes the terms into the keyword
// text from its start as above.
void cook_term_callback(_term_data* terms, int count, void* context);

// Cooks text into keyword_text (keyword_size bytes) through the language
// module of `language` (charset the text's, compound level handed to the
// module run, flags 1). A null keyword text returns 0 with nothing written.
// 0 with *keyword_length its strlen, or negative with the message in msg
// (which must not be null): the module's result unchanged, or -1 for a
// null text or a size below 1. *keyword_length is 0 after a failure; the
// text may then hold what was written before it. `session` is not used.
int cook_user_query(char* msg, int session, char* keyword_text, int* keyword_length, const char* text,
                    int keyword_size, int mode, int language, int charset, int compound_level);

#endif
