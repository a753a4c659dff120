// The executors of the record maintenance statements: INSERT INTO, UPDATE,
// both DELETE forms, EMPTY TRASH BOX, UNDELETE, OPTIMIZE TABLE, BUILD
// INDEX and LOAD META FIELD. Each takes the statement's error buffer first
// and returns 0, or the failing step's negative result with its message;
// on success the counting ones leave "Total <n> record<s>." as the message.
//
// top 1: the statement runs by itself, in a transaction of its own; top 0:
// inside a compound, whose one transaction holds its changes (see
// VrxCompound). Values and conditions reach the kernel as values.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_RECORD_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_RECORD_H

#include <stdint.h>

#include <vector>

int vrx_exec_insert(char* err, const char* volume, const char* table, const char* field_names, char** values,
                    int32_t* lengths, int language, int charset, int top);
// limit > 0: at most limit matching records change (their ids chosen first).
int vrx_exec_update(char* err, const char* volume, const char* table, const char* field_names,
                    const char* condition, char** values, int32_t* lengths, int count, int limit, int language,
                    int charset, int top);
// limit > 0: at most limit matching records are deleted.
int vrx_exec_delete_where(char* err, const char* volume, const char* table, const char* condition, int limit,
                          int to_trash, int top);
int vrx_exec_delete_by_id(char* err, const char* volume, const char* table, int32_t* ids, int count, int to_trash,
                          int top);
int vrx_exec_empty_trash_box(char* err, const char* volume, const char* table, int limit, int top);
// count 0 ("*"): every record of the trash box.
int vrx_exec_undelete(char* err, const char* volume, const char* table, int32_t* ids, int count, int top);
int vrx_exec_optimize_table(char* err, const char* volume, const char* table);
// trace_file "": no trace; field "": every index.
int vrx_exec_build_index(char* err, const char* volume, const char* table, const char* field,
                         const char* trace_file, int top);
int vrx_exec_load_meta_field(char* err, const char* volume, const char* table, const char* field);
// The kernel's checks of a field's postings (field "": every indexed
// field) and of the CLOB store, in a read transaction; their findings are
// the kernel's message and trace lines.
int vrx_exec_verify_post(char* err, const char* volume, const char* table, const char* field, int offset, int limit,
                         int verbose);
int vrx_exec_verify_clob(char* err, const char* volume, const char* table, int limit);

// Row ids the selection text matches (an empty one: every live record,
// "TRASHBOX": the trash box), from the first, at most limit of them (0: all),
// through the kernel table handle inside the caller's transaction.
int vrx_select_ids(char* kernel_message, int table, const char* selection, int limit, std::vector<int32_t>* ids);

#endif
