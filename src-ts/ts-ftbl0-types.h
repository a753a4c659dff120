// The field type of a table field: a flags word of one base type and any
// number of modifiers, and a second word that no type text sets.
//
// Invariants:
// - Only the 109 combinations of the type table (ts-ftbl0-types.cpp) are
//   valid types; each has one canonical text, its keywords in table order
//   with one blank between them. ftype_name gives that text, the empty
//   text for anything else, so "has a name" is "is valid".
// - PRIMARY never stands without UNIQUE: the parser adds UNIQUE itself.
// - The second word is carried and compared with the flags word; it is 0 in
//   every valid type.
// - The low 16 bits of the flags word are the base type.
#ifndef SRC_TS_TS_FTBL0_TYPES_H
#define SRC_TS_TS_FTBL0_TYPES_H

#include <stdint.h>

#define FT_TEXT 0x1u
#define FT_STRING 0x2u
#define FT_INT8 0x4u
#define FT_INT16 0x8u
#define FT_INT32 0x10u
#define FT_INT64 0x20u
#define FT_DATE 0x40u
#define FT_TIME 0x80u
#define FT_BLOB 0x100u
#define FT_IMAGE 0x200u
#define FT_AUDIO 0x400u
#define FT_BASE_MASK 0xFFFFu

#define FT_PRIMARY 0x10000u
#define FT_LINE 0x20000u
#define FT_LIST 0x40000u
#define FT_VERBATIM 0x80000u
#define FT_META 0x100000u
#define FT_UNIQUE 0x200000u
#define FT_NULL 0x400000u
#define FT_LONG 0x800000u
#define FT_PARA 0x1000000u
#define FT_COMPRESS 0x2000000u
#define FT_ROWID 0x8000000u
#define FT_UNIVERSAL 0x10000000u
#define FT_LINK 0x20000000u
#define FT_NAME 0x40000000u
#define FT_INITIAL 0x80000000u

// The number of valid types, and the longest canonical text
// ("TEXT UNIVERSAL LINE COMPRESS NULL" has 33 bytes) with its NUL.
#define FTYPE_COUNT 109
#define FTYPE_TEXT_SIZE 40

struct T_FIELD_TYPE {
  uint32_t flags;
  uint32_t second;
};

// Parses a type text: words cut at blanks, tabs, CR and LF, compared with
// the keywords in any case, in any order, repeats ignored; UNIQUE is added
// to PRIMARY. -1 with "unknown keyword '%s'." for a word that is no keyword
// or "invalid type '%s'." (the whole text) for a combination without a
// name; the type is then left unchanged. The texts quoted are shortened to
// fit the message.
int ftype_parse(char* msg, const char* text, T_FIELD_TYPE* type);

// The canonical text of a valid type (static storage); "" for any other.
const char* ftype_name(uint32_t flags, uint32_t second);

// Row i (0 .. FTYPE_COUNT - 1) of the type table, in search order, with
// its text; for walks over every valid type.
T_FIELD_TYPE ftype_row(int i, const char** text);

// The keyword of one bit, or null.
const char* ftype_keyword(uint32_t bit);

#endif
