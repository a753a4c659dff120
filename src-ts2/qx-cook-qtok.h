// The general token readers of query texts: clause words, operators,
// values, boolean words, quote-delimited words, the conditions of a select
// text, and the field and value of a "field 'value'" text. (The readers of
// word expressions are in fd-or-wparse.h.)
//
// Each takes a cursor into a text and a destination of `size` bytes,
// copies one token with its NUL, advances the cursor past it and returns
// nonzero (or the token's length where it says so), or 0 when no token is
// left. Invariants of every reader:
//   - nothing is written past `size` bytes: a token that does not fit
//     returns -1 with the destination empty and the cursor where it was,
//     so no token is ever cut silently;
//   - the cursor only moves forward and never past the text's NUL;
//   - a byte of 0x80 or more is copied like any other, never split from
//     the text around it by a reader that does not look at it.
#ifndef SRC_TS2_QX_COOK_QTOK_H
#define SRC_TS2_QX_COOK_QTOK_H

// Skips spaces, tabs and line feeds; $MATCHFIELD (any case) takes the
// parenthesised group after it (up to a ";") into the token; the token then
// runs to the next space, comma, semicolon or parenthesis; a comma at the
// start is a token of its own.
int qtok_clause_word(const char** cursor, char* token, int size);
// Skips spaces, tabs, line feeds, quotes and parentheses; "<", "=" or ">"
// is a token, with an "=" right after it; else the token runs to the next
// space, tab, line feed, quote, parenthesis, "<", "=" or ">". The length.
int qtok_operator_token(const char** cursor, char* token, int size);
// Skips spaces; a quote met while reading makes the token the text after it
// up to the next quote of either kind, the cursor left at that closing
// quote; "<", "=", ">" as in qtok_operator_token; else the token runs to
// the next space, "<", "=" or ">". The length.
int qtok_value_token(const char** cursor, char* token, int size);
// Skips spaces, tabs and line feeds; one of ! & ( ) ^ | ~ is a token of its
// own; a quoted token is the text inside the quotes (the cursor past the
// closing quote when there is one); else the token runs to a space, tab,
// line feed, operator character or quote. ASCII capitals become small. The
// length.
int qtok_boolean_word(const char** cursor, char* token, int size);
// Skips spaces; a quote character is a token of its own; else the token
// runs to the next space or quote.
int qtok_quote_word(const char** cursor, char* token, int size);
// One condition of a select text, up to (not including) the first word AND,
// NOT (unless LIKE follows it), METHOD or ORDER (any case) outside a
// quoted value (a quote after a backslash does not end the value), trailing
// spaces included; such a keyword at the start is a token of its own.
int qtok_condition(const char** cursor, char* token, int size);
// Splits text of the shape: field, blanks or "~", quoted value. The field
// runs to the first space or "~"; the value is what follows the spaces,
// "~" and quotes after it, up to the next quote. 0 with both copied, -1
// when a part or the closing quote is missing or a part does not fit. The
// text is cut with NULs while splitting.
int qtok_split_field_value(char* text, char* field, int field_size, char* value, int value_size);

#endif
