// The HTML scanning toolkit of the web fetch, also used by the indexing
// engine's HTML-to-text conversion: the tag recogniser with its 95 tag ids,
// tag and comment skipping, attribute reading, the META and BASE readers,
// character references and tag search.
//
// Every function takes the text with its length and never reads at or past
// the length, whatever the markup holds; positions are byte offsets into
// the text. Lists of texts are malloc arrays freed with FreeTextArray
// (websupport/ws-text.h).
#ifndef WEBSUPPORT_WS_HTML_H
#define WEBSUPPORT_WS_HTML_H

// Tag ids of RecognizeHtmlTag (0: not one of them).
enum HtmlTagId {
  TAG_A = 1, TAG_BASE = 8, TAG_BODY = 13, TAG_BUTTON = 15, TAG_COMMENT = 22, TAG_EM = 30, TAG_FORM = 33,
  TAG_HEAD = 42, TAG_META = 60, TAG_SCRIPT = 73, TAG_SELECT = 74, TAG_STYLE = 79, TAG_TITLE = 89,
  TAG_XML = 95,
};

// The longest URL the META and BASE readers take; out buffers hold this
// many bytes.
#define HTML_URL_MAX 1024

// The tag at text (the text after a '<', length bytes): its id, the offset
// from the '<' to the first character after its name, and 1 in closing for
// a leading '/'.
int RecognizeHtmlTag(const char* text, int length, int* name_offset, int* closing);

// 3 for "!--", else the characters before the first tab, line feed,
// carriage return, blank or '>'.
int TagNameLength(const char* text, int length);

// From a '<' or inside a tag, to the '>' that ends it (quoted values
// skipped); the text's length at its end.
void SkipTag(const char* text, int length, int* position);

// What one scan of a page has learnt of it, so that a search that found
// nothing is not run again from a later position: a page of unclosed
// <script> tags or "<!--" marks costs one pass, not one pass per mark. A
// search from at or after a failed one's start fails at once; for the comment
// end that is exact, for a closing tag it can differ only where the later
// start lies inside a comment the failed search passed over.
struct HtmlScanMemo {
  int no_comment_end;               // no "-->" starts at or after this
  int no_closing[TAG_XML + 1];      // per tag id, no closing tag from here on
  HtmlScanMemo();
};

// From an opening tag to the '>' of its closing tag of the same id: 0, or 1
// (position unchanged) when there is none. The memo (may be null) is the
// scan's own, kept across its calls.
int SkipToClosingTag(const char* text, int length, int* position, int tag_id);
int SkipToClosingTag(const char* text, int length, int* position, int tag_id, HtmlScanMemo* memo);

// To the last character of the next occurrence of needle; unchanged when
// there is none.
void SkipPastText(const char* text, int length, int* position, const char* needle);
// SkipPastText to the next "-->", with the scan's memo (may be null).
void SkipPastCommentEnd(const char* text, int length, int* position, HtmlScanMemo* memo);

// Test seam: the bytes the calling thread's tag, comment and closing-tag
// skips have looked at so far, so that a test bounds a scan's work by the
// page's length instead of by a clock.
long long HtmlScanSteps(void);

// The attributes from position to the tag's closing '>' (where position is
// left), each "name=value" or a bare name; count gets their number.
char** ReadTagAttributes(const char* text, int length, int* position, int* count);

// The attribute id of a "name=" text (href= 1, id= 2, type= 3, name= 4,
// class= 5, src= 6, http-equiv= 7, content= 8) with the name's length; -1.
int LookupAttribute(const char* text, int* length);

// A META tag at position (its '<'): 1 with the refresh URL (url holds
// HTML_URL_MAX) and delay, 2 with the charset id, or 0; position moves to
// the tag's end.
int ReadMetaTag(const char* text, int length, int* position, int name_offset, int* delay, char* url,
                int* charset);

// A BASE tag's first href (href holds HTML_URL_MAX; empty when longer).
void ReadBaseHref(const char* text, int length, int* position, int name_offset, char* href);

// The character of a reference at a '&' with its length; 0 for a decimal
// and 1 for a hexadecimal numeric one; 0xFF when the text is no reference.
int DecodeEntity(const char* text, int length, int* entity_length);

// Case-insensitive search of needle between start and end: 1 with the
// position of its last character, 0.
int FindText(const char* text, int start, int end, const char* needle, int* position);

// The position of the next '<' between start and end that opens a
// recognised tag (comments passed over): 1, or 0.
int FindNextTag(const char* text, int start, int end, int* position);

// The '>' that ends the tag at position: 1 with its position, or 0.
int FindTagEnd(const char* text, int position, int length, int* end);

// Copies input with a line feed after every carriage return, blank, '!' and
// '?' unless a line feed was written just before that mark; at most
// capacity - 1 characters and a NUL. The output's length.
int BreakAfterMarks(char* output, int capacity, const char* input, int input_length);

#endif
