// Inline markup in TEXT values: words indexed as one term (value tags),
// parts left out of indexing (comments) and highlighted passages whose
// words are posted with an emphasis level.
//
//   <tm> or <rtml>       opening wrapper, after leading blanks; without it
//                        the value is plain text and is never touched
//   </tm> or </rtml>     closing wrapper, before trailing blanks; optional
//   <vt>value</vt>       one term; the closing tag in lower case only
//   <!-- ... -->         left out
//   <emN> ... </em>      level N (one digit); no nesting: </em> closes the
//                        last <emN> still open, a lone </em> is plain text
//
// Parsing edits the value in place and keeps its length, so the offsets
// and word locations a language module reports are those of the stored
// value: wrappers, comments and highlight tags become blanks, and a value
// tag becomes "<", its 7-character number ("004" and 4 digits), as many
// blanks as the value has bytes, and ">". A value seen before in the same
// text gets the number of its first tag; a new one the count of tags
// before it. Writing back (rtm_free with the restore flag) gives the value
// again byte for byte, apart from value-tag and highlight-tag letters that
// were in upper case.
//
// A C_MARKUP lives from rtm_parse to rtm_free within one call; the text
// must stay in place and unchanged in between. Everything it holds comes
// from one chain of blocks of the kernel's working memory, freed at once.
#ifndef SRC_TS_TS_RTM_H
#define SRC_TS_TS_RTM_H

#include <stdint.h>

#define RTM_NUMBER_LENGTH 7

struct T_RTM_BLOCK;

struct T_RTM_TAG {
  int32_t place;   // offset of the tag's "<"
  int32_t length;  // bytes of the value
  const char* value;  // saved copy with a NUL; shared by repeats
  char number[RTM_NUMBER_LENGTH + 1];
  T_RTM_TAG* next;
};

struct T_RTM_COMMENT {
  int32_t place;
  int32_t length;  // "<!--" to "-->" inclusive
  char* saved;     // null without the restore flag
  T_RTM_COMMENT* next;
};

struct T_RTM_SPAN {
  int32_t open;   // offset of "<emN>"
  int32_t close;  // offset of "</em>"
  int32_t level;
  T_RTM_SPAN* next;
};

struct T_RTM_WRAPPER {
  int32_t place;   // -1 when absent
  int32_t length;
  char saved[8];
};

struct C_MARKUP {
  char* text;
  int32_t length;
  int restore;
  T_RTM_WRAPPER opening, closing;
  T_RTM_TAG *tags, *last_tag;
  int32_t tag_count;  // tags seen, repeats included
  T_RTM_COMMENT *comments, *last_comment;
  T_RTM_SPAN *spans, *last_span;
  int32_t span_count;
  T_RTM_SPAN* span_array;  // after parsing: the spans in text order
  T_RTM_BLOCK* blocks;     // the chain; the first holds this object
};

// 1 when the value begins, after blanks, tabs, CR and LF, with an opening
// wrapper.
int rtm_has_markup(const char* text, int length);

// Parses and blanks the markup of text (length bytes; scanning also stops
// at a NUL). *out is null with 0 for an empty value or one without an
// opening wrapper. -1 with a message when memory runs out: the text is put
// back as far as it was edited and everything is freed.
int rtm_parse(char* msg, char* text, int length, int restore, C_MARKUP** out);

// With the restore flag, writes the markup back into the text; then frees
// the chain. Null is allowed.
void rtm_free(C_MARKUP* markup);

// For a term of exactly 7 bytes that is the number of a value tag, the
// tag's value; any other term (or a null markup) gives the term itself.
void rtm_value_of_term(const C_MARKUP* markup, const char* term, int length, const char** text, int* text_length);

// The level of the span that holds the first occurrence lying strictly
// inside a span (occurrences in their order, spans in text order); 0 when
// none. Nothing is written for a null markup.
void rtm_emphasis_of_term(const C_MARKUP* markup, const uint32_t* offsets, int count, int* level);

#endif
