// The constraint page of a table: its named rules (PRIMARY KEY, REFERENCE
// TYPE, VALUE FORMAT), written once when the table is defined and read back
// by the schema load, the definition reader and the table's descriptions.
//
// T_CONSTRAINT_PAGE (4096 bytes, little-endian; page id in the table's
// directory entry at byte 36, -1 none)
//   0  int32 used length: offset of the first free byte, 48 when empty,
//      always below 4096
//   4  int32 constraint count   8 int32 -1   12 36 bytes 0
//   48 the constraint records, packed in the order they were added
//
// T_CONSTRAINT_RECORD
//   0 int32 record length (to the next record's first byte)
//   4 int32 type: 1 PRIMARY KEY, 2 REFERENCE TYPE, 3 VALUE FORMAT
//   8 counted text: the constraint name
//   then by type
//   1: int32 member count m; m counted texts, the members in key order
//   2: counted text field; int32 kind code (ts-opref-kind.h); by its low
//      four bits: 1 LOCAL counted texts rule word and rule text; 2 REMOTE
//      int32 argument count a, uint16 L, L bytes of a NUL-ended names back
//      to back; 3 INTERNAL counted text referenced field; else nothing
//   3: counted text field; int32 format code (bop_format_flags); counted
//      text source field (may be empty)
// A counted text is a uint16 n and n bytes, the text and its NUL.
//
// Invariants:
// - records are only appended, and a failed addition leaves the page as it
//   was (used length and count unchanged), so the records from byte 48
//   always chain by their lengths to the used length;
// - everything read from a page is checked against the used length and the
//   record's own length before it is trusted ("constraint %d corrupt
//   (%s)."), so a damaged page gives a failure, never an over-read;
// - a parsed constraint's texts point into the page (or the copy of it
//   that was read) and are valid while it stays fixed; the kind and format
//   names are static.
#ifndef SRC_TS_TS_FTBL2_CONS_H
#define SRC_TS_TS_FTBL2_CONS_H

#include <stdint.h>

struct C_STORAGE_FILE;

#define CONS_PAGE_SIZE 4096
#define CONS_PAGE_HEADER 48

#define CONS_PRIMARY_KEY 1
#define CONS_REFERENCE_TYPE 2
#define CONS_VALUE_FORMAT 3

// A constraint word: a text or an integer (pointer-sized).
union T_CONSTRAINT_WORD {
  const char* text;
  intptr_t number;
};

// Words of a constraint, as given to cons_add and as cons_read returns
// them:
//   0 type text ("PRIMARY KEY", "REFERENCE TYPE", "VALUE FORMAT"; any case
//     on input, upper case when read)   1 constraint name
//   PRIMARY KEY:    2 member count m, 3 .. 2 + m member names
//   REFERENCE TYPE: 2 field, 3 kind words (read: the kind's canonical name);
//                   LOCAL 4 rule word, 5 rule text; REMOTE 4 argument
//                   count, 5 the names NUL-ended back to back; INTERNAL 4
//                   the referenced field
//   VALUE FORMAT:   2 field, 3 format words (read: the canonical format
//                   name), 4 source field (may be empty)
enum {
  CW_TYPE = 0,
  CW_NAME = 1,
  CW_MEMBER_COUNT = 2,
  CW_MEMBERS = 3,
  CW_FIELD = 2,
  CW_KIND = 3,
  CW_FORMAT = 3,
  CW_RULE = 4,
  CW_RULE_TEXT = 5,
  CW_ARG_COUNT = 4,
  CW_ARGS = 5,
  CW_TARGET = 4,
  CW_SOURCE = 4,
};

#define CONSTRAINT_DEF_WORDS 16
// The most members a parsed PRIMARY KEY holds; a table's key has at most
// 8 (MAX_N_KEY_MEMBER), and cons_add refuses more.
#define CONSTRAINT_MAX_MEMBERS (CONSTRAINT_DEF_WORDS - CW_MEMBERS)

struct T_CONSTRAINT_DEF {
  T_CONSTRAINT_WORD w[CONSTRAINT_DEF_WORDS];
};

// The room the exported description gives the name and the text.
#define CONSTRAINT_NAME_OUT_SIZE 64
#define CONSTRAINT_TEXT_OUT_SIZE 16384

// An empty page: bytes 0 to 51 zeroed, used length 48, word 8 -1. The
// caller marks the frame dirty.
void cons_init_page(uint8_t* page);

// Appends one constraint to a page fixed for writing; the caller marks it
// dirty. -1 with "constraint '%s' not supported.", "unknown reference type
// '%s'.", "unknown format '%s'.", "too many constraints defined (%d)." (the
// size of the piece that would reach byte 4096), "too many composite key
// fields (>%d)." or "primary key constraint '%s' has no member field.";
// the page is then unchanged.
int cons_add(char* msg, uint8_t* page, const T_CONSTRAINT_WORD* def);

// Checks the whole set: every constraint readable, no two names equal in
// any case ("constraint name '%s' duplicated."), at most one PRIMARY KEY
// ("primary key constraint defined more than once.").
int cons_validate(char* msg, const uint8_t* page);

// Constraint number (from 0) parsed into *def, its type code into *type.
// "consraint %d not exists." beyond the count, "invalid constraint type
// %d.", "constraint %d corrupt (%s).".
int cons_read(const uint8_t* page, char* msg, int number, T_CONSTRAINT_DEF* def, int* type);

// The page's constraint count, checked against the page's bounds (-1 with
// "constraint page corrupt (%s).").
int cons_count(char* msg, const uint8_t* page, int* count);
// The page's used length, checked the same way.
int cons_used_length(char* msg, const uint8_t* page, int* used);

// The path-formation rule of a LOCAL reference's rule word: 0 for none or
// an empty word, 'P' for PREFIX, 'U' for USERDEF (any case); -1 with
// "unknown path-formation rule '%s'." for any other word.
int cons_path_rule(char* msg, const char* word);

// The text form of a parsed constraint ("PRIMARY KEY (A, B)", "REFERENCE
// TYPE (F) = LOCAL PART (PREFIX /x)", "VALUE FORMAT (F) = HTML[S]"), cut to
// the room. -1 with "invalid constraint type %d.".
int cons_format(char* msg, const T_CONSTRAINT_DEF* def, int type, char* text, int room);

// ---- an open table's constraints ----------------------------------------

// The count of the table's constraint page; 0 when it has none.
int ftbl_get_constraint_count(int session, C_STORAGE_FILE* table, int* count);
// The name and text of constraint number; both are cut to their rooms
// (at least 1 byte each). "no constraints." when the table has no page.
int ftbl_format_constraint(int session, C_STORAGE_FILE* table, int number, char* name, int name_room,
                           char* text, int text_room);

#endif
