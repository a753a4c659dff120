// The type table and the type-text parser.
#include "src-ts/ts-ftbl0-types.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// One keyword and its flag bit. The bit must not be 0, as words_to_flags takes 0 for "no keyword
// matched".
struct T_KEYWORD {
  const char* word;
  uint32_t bit;
};

// Read in both directions, by words_to_flags from word to bit and by ftype_keyword from bit to
// word. A keyword added here is recognized by the parser, but a type using it is valid only once
// kTypeTexts has a row for the combination.
const T_KEYWORD kKeywords[] = {
    {"TEXT", FT_TEXT},         {"STRING", FT_STRING},       {"INT8", FT_INT8},       {"INT16", FT_INT16},
    {"INT32", FT_INT32},       {"INT64", FT_INT64},         {"DATE", FT_DATE},       {"TIME", FT_TIME},
    {"BLOB", FT_BLOB},         {"IMAGE", FT_IMAGE},         {"AUDIO", FT_AUDIO},     {"PRIMARY", FT_PRIMARY},
    {"LINE", FT_LINE},         {"LIST", FT_LIST},           {"VERBATIM", FT_VERBATIM}, {"META", FT_META},
    {"UNIQUE", FT_UNIQUE},     {"NULL", FT_NULL},           {"LONG", FT_LONG},       {"PARA", FT_PARA},
    {"COMPRESS", FT_COMPRESS}, {"ROWID", FT_ROWID},         {"UNIVERSAL", FT_UNIVERSAL}, {"LINK", FT_LINK},
    {"NAME", FT_NAME},         {"INITIAL", FT_INITIAL},
};

// The valid types in search order, by their canonical texts; the flags
// words are the OR of the keywords (with UNIQUE beside PRIMARY).
const char* const kTypeTexts[FTYPE_COUNT] = {
    "TEXT", "TEXT NULL", "TEXT LIST", "TEXT LIST NULL", "TEXT INITIAL", "TEXT INITIAL NULL", "TEXT INITIAL LIST",
    "TEXT INITIAL LIST NULL", "TEXT NAME", "TEXT NAME NULL", "TEXT NAME LIST", "TEXT NAME LIST NULL", "TEXT LINE",
    "TEXT LINE NULL", "TEXT COMPRESS", "TEXT COMPRESS NULL", "TEXT LINE COMPRESS", "TEXT LINE COMPRESS NULL",
    "TEXT UNIVERSAL", "TEXT UNIVERSAL NULL", "TEXT UNIVERSAL LINE", "TEXT UNIVERSAL LINE NULL",
    "TEXT UNIVERSAL COMPRESS", "TEXT UNIVERSAL COMPRESS NULL", "TEXT UNIVERSAL LINE COMPRESS",
    "TEXT UNIVERSAL LINE COMPRESS NULL", "TEXT LINK", "TEXT LINK NULL",
    // media and bytes
    "IMAGE", "IMAGE NULL", "AUDIO", "AUDIO NULL", "BLOB", "BLOB NULL",
    // strings
    "STRING", "STRING VERBATIM", "STRING VERBATIM UNIQUE", "STRING VERBATIM PRIMARY", "STRING PRIMARY",
    "STRING UNIQUE", "STRING LIST", "STRING NULL", "STRING VERBATIM NULL", "STRING LIST NULL", "STRING PARA",
    "STRING PARA PRIMARY", "STRING PARA UNIQUE", "STRING PARA NULL",
    // numbers, dates and times
    "INT8", "INT8 PRIMARY", "INT8 UNIQUE", "INT8 NULL", "INT8 META", "INT8 PRIMARY META", "INT8 UNIQUE META",
    "INT8 NULL META", "INT16", "INT16 PRIMARY", "INT16 UNIQUE", "INT16 NULL", "INT16 META", "INT16 PRIMARY META",
    "INT16 UNIQUE META", "INT16 NULL META", "INT32", "INT32 PRIMARY", "INT32 UNIQUE", "INT32 NULL", "INT32 META",
    "INT32 PRIMARY META", "INT32 UNIQUE META", "INT32 NULL META", "INT32 PRIMARY ROWID", "INT32 UNIQUE ROWID",
    "INT32 META ROWID", "INT32 PRIMARY META ROWID", "INT32 UNIQUE META ROWID", "INT64", "INT64 PRIMARY",
    "INT64 UNIQUE", "INT64 NULL", "INT64 META", "INT64 PRIMARY META", "INT64 UNIQUE META", "INT64 NULL META", "TIME",
    "TIME PRIMARY", "TIME UNIQUE", "TIME NULL", "TIME META", "TIME PRIMARY META", "TIME UNIQUE META",
    "TIME NULL META", "DATE", "DATE PRIMARY", "DATE UNIQUE", "DATE NULL", "DATE META", "DATE PRIMARY META",
    "DATE UNIQUE META", "DATE NULL META", "DATE LONG", "DATE LONG PRIMARY", "DATE LONG UNIQUE", "DATE LONG NULL",
    "DATE LONG META", "DATE LONG PRIMARY META", "DATE LONG UNIQUE META", "DATE LONG NULL META",
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// 0 with the OR of the words' bits, or the first word that is no keyword
// (its start and length).
int words_to_flags(const char* text, uint32_t* flags, const char** bad, int* bad_len) {
  // Collects the bits in a local word, so the output stays untouched when a word is unknown. For
  // "int32 Primary" it gathers 0x10 and 0x10000, then adds UNIQUE for 0x210010. An empty text
  // succeeds with 0, which ftype_parse later rejects because no row has that value.
  uint32_t f = 0;
  const char* p = text;
  while (*p != '\0') {
    while (is_blank(*p)) p++;
    // Reached after trailing blanks; without it an empty word would be looked up and reported as
    // unknown.
    if (*p == '\0') break;
    const char* w = p;
    while (*p != '\0' && !is_blank(*p)) p++;
    int n = (int)(p - w);
    uint32_t bit = 0;
    // The lengths must agree before the letters are compared, otherwise "INT" would match the
    // start of "INT8".
    for (const T_KEYWORD& k : kKeywords)
      if ((int)strlen(k.word) == n && strncasecmp(k.word, w, (size_t)n) == 0) bit = k.bit;
    // The bad word is returned as a pointer into the text with a length, because no NUL follows it
    // there.
    if (bit == 0) {
      *bad = w;
      *bad_len = n;
      return -1;
    }
    f |= bit;
  }
  // Done after the loop, so the order of the words does not matter: "INT8 PRIMARY" and "UNIQUE
  // INT8 PRIMARY" both give 0x210004 and share one canonical text.
  if (f & FT_PRIMARY) f |= FT_UNIQUE;
  *flags = f;
  return 0;
}

// The flags words of kTypeTexts, row for row, worked out by the same parser that reads user texts,
// so the two cannot drift apart. Each word in those texts must be in kKeywords, since a row's
// flags are set only when its text parses, and there must be exactly FTYPE_COUNT texts, as a
// missing one would be a null pointer.
struct T_TYPE_ROWS {
  uint32_t flags[FTYPE_COUNT];
  T_TYPE_ROWS() {
    for (int i = 0; i < FTYPE_COUNT; i++) {
      const char* bad = nullptr;
      int n = 0;
      words_to_flags(kTypeTexts[i], &flags[i], &bad, &n);
    }
  }
};

const T_TYPE_ROWS& rows() {
  // Built at the first call; the language guarantees that concurrent first callers wait for one
  // construction.
  static const T_TYPE_ROWS r;
  return r;
}

}  // namespace

// Compares the whole value, so 0 or several bits together, such as PRIMARY with UNIQUE, give null.
const char* ftype_keyword(uint32_t bit) {
  for (const T_KEYWORD& k : kKeywords)
    if (k.bit == bit) return k.word;
  return nullptr;
}

T_FIELD_TYPE ftype_row(int i, const char** text) {
  // Out of range gives a zero type and an empty text, which ftype_name does not count as valid
  // either. The text pointer may be null when only the flags are wanted.
  if (i < 0 || i >= FTYPE_COUNT) {
    if (text) *text = "";
    return {0, 0};
  }
  if (text) *text = kTypeTexts[i];
  return {rows().flags[i], 0};
}

const char* ftype_name(uint32_t flags, uint32_t second) {
  if (second != 0) return "";
  const T_TYPE_ROWS& r = rows();
  // Only an exact match counts. 0x10010, INT32 PRIMARY without the UNIQUE bit, therefore has no
  // name.
  for (int i = 0; i < FTYPE_COUNT; i++)
    if (r.flags[i] == flags) return kTypeTexts[i];
  return "";
}

int ftype_parse(char* msg, const char* text, T_FIELD_TYPE* type) {
  // A null text is parsed as an empty one and ends as an invalid type.
  if (text == nullptr) text = "";
  uint32_t flags = 0;
  const char* bad = nullptr;
  int bad_len = 0;
  char shown[64];
  if (words_to_flags(text, &flags, &bad, &bad_len) < 0) {
    char word[256];
    // Copies the word to terminate it for the message, cut to 255 bytes if it is longer.
    int n = bad_len < (int)sizeof word - 1 ? bad_len : (int)sizeof word - 1;
    memcpy(word, bad, (size_t)n);
    word[n] = '\0';
    return sy_msg(msg, "unknown keyword '%s'.", sy_shorten_name(shown, sizeof shown, word));
  }
  // Known words can still form no type: "TEXT INT8" gives 0x5, which no row holds, so it is
  // refused here.
  if (ftype_name(flags, 0)[0] == '\0')
    return sy_msg(msg, "invalid type '%s'.", sy_shorten_name(shown, sizeof shown, text));
  type->flags = flags;
  type->second = 0;
  return 0;
}
