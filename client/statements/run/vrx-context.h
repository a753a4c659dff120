// The execution context of the statement executors: the kernel-level and
// the client-level volume and table brackets that an executor opens for
// one statement, and the statement's growing output text.
//
// Invariants: a bracket owns only the handles it opened and releases them
// in the reverse order (table, transaction, volume, session); undoing is
// safe on a partly opened bracket; the calls of an undo get no message
// buffer of the statement's, so its first message stays; the output text
// is always NUL-terminated.
#ifndef CLIENT_STATEMENTS_RUN_VRX_CONTEXT_H
#define CLIENT_STATEMENTS_RUN_VRX_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

enum VrxVolsessMode {
  VOLSESS_DIRTY_READ = 1,
  VOLSESS_READ = 2,
  VOLSESS_DIRTY_WRITE = 4,
  VOLSESS_WRITE = 8,
  VOLSESS_BULK = 16,
};

// A volume bracket (table_name null) or a table bracket.
struct T_TBLSESS {
  int session;
  int volume;
  int table;
  char* error;  // the statement's buffer (VRXC_ERROR_BUFFER_SIZE bytes)
  int mode;
  int in_transaction;
  const char* volume_name;
  int volume_opened;
  int for_update;
  int use_transaction;
  const char* table_name;
  int table_opened;
  int borrowed;  // session and volume are the compound's, not the bracket's
};

// The compound statement running on this thread: its kernel session and
// volume handle, on which its transaction is begun. A kernel-level bracket
// opened with use_transaction 0 while a compound of the same volume runs
// opens its table through the compound's handle and begins, ends and closes
// nothing else, so the inner statements' changes fall into the compound's
// one transaction (the kernel lets only the handle that began a transaction
// change records in it).
struct VrxCompound {
  int session;
  int volume;
  const char* volume_name;
};
// Makes c the running compound (null: none); the previous one is returned.
const VrxCompound* vrx_compound_enter(const VrxCompound* c);
const VrxCompound* vrx_compound_current();

void tblsess_init(T_TBLSESS* b, char* err, const char* volume, int mode, int use_transaction, const char* table);
int tblsess_open(T_TBLSESS* b);
int tblsess_close(T_TBLSESS* b);
int tblsess_abort(T_TBLSESS* b);

// The volume bracket is a table bracket without a table.
typedef T_TBLSESS T_VOLSESS;
inline void volsess_init(T_VOLSESS* b, char* err, const char* volume, int mode, int use_transaction) {
  tblsess_init(b, err, volume, mode, use_transaction, nullptr);
}
inline int volsess_open(T_VOLSESS* b) { return tblsess_open(b); }
inline int volsess_close(T_VOLSESS* b) { return tblsess_close(b); }
inline int volsess_abort(T_VOLSESS* b) { return tblsess_abort(b); }

// A client-level bracket: a client session (link id -1), the volume and,
// when table_name is not null, the table, through the in-process client
// operations (the road of the statements that read through aggregated
// volumes). It holds no transaction: each client operation brackets its
// kernel call itself.
struct T_CLIENT_TBLSESS {
  int volume;   // client handles; 0 when none
  int session;
  int table;
  char* error;  // the statement's buffer (VRXC_ERROR_BUFFER_SIZE bytes)
  int mode;     // an update bit opens the volume in mode 3, else 1
  const char* volume_name;
  int volume_opened;
  const char* table_name;
  int table_opened;
};

void clitblsess_init(T_CLIENT_TBLSESS* b, char* err, const char* volume, int mode, const char* table);
// "volume not selected." for an empty name; a failing call's result with
// its message (the handles made so far stay for the abort).
int clitblsess_open(T_CLIENT_TBLSESS* b);
// Table, volume, session; the first failure is returned at once.
int clitblsess_close(T_CLIENT_TBLSESS* b);
// Releases whatever is held, keeping the statement's message. 0.
int clitblsess_abort(T_CLIENT_TBLSESS* b);

typedef T_CLIENT_TBLSESS T_CLIENT_VOLSESS;
inline void clivolsess_init(T_CLIENT_VOLSESS* b, char* err, const char* volume, int mode) {
  clitblsess_init(b, err, volume, mode, nullptr);
}
inline int clivolsess_open(T_CLIENT_VOLSESS* b) { return clitblsess_open(b); }
inline int clivolsess_close(T_CLIENT_VOLSESS* b) { return clitblsess_close(b); }
inline int clivolsess_abort(T_CLIENT_VOLSESS* b) { return clitblsess_abort(b); }

// Opens and closes a reading bracket on the volume: *usable 1 when it
// opened. An aggregated volume is usable at once.
int vrx_volume_usable(char* err, const char* volume, int* usable);

// The statement's output text.
struct VrxOutput {
  char* text;  // NUL-terminated, malloc'ed; null before the first append
  int length;
  int room;
};
// Appends text; -8 when the buffer cannot grow.
int vrx_out_append(VrxOutput* out, const char* text);
// Appends n bytes, which may hold NUL bytes; the text stays NUL-terminated.
int vrx_out_append_bytes(VrxOutput* out, const char* text, size_t n);
void vrx_out_free(VrxOutput* out);

// A boxed table: each column as wide as its header and its widest cell, a
// rule line, the header row, a rule line, the rows and a closing rule
// line; nothing when there are no rows. Rows of any width are built whole
// (a definition or an action may be long). right[i] aligns column i to
// the right. -8 when the output cannot grow.
// header_right (null: right) aligns the header row apart from the rows;
// rule_after (null: none) asks for a rule line after row r.
int vrx_out_boxed_table(VrxOutput* out, const char* const* headers, int columns, const char* const* cells, int rows,
                        const bool* right, const bool* header_right = nullptr, const bool* rule_after = nullptr);
// The total line "Total <count> <noun><ending>.\n": the count with
// thousands separators, the ending ("s", or "es" for plural_es) only for
// counts above 1.
int vrx_out_total(VrxOutput* out, int count, const char* noun, bool plural_es);

// The count in decimal with "," between groups of three digits into buf
// (at least 16 bytes); buf.
char* vrx_format_count(char* buf, int count);

#endif
