// What a bound table handle offers besides its select conditions and key
// walk (ts-ftbl2.h): the schema of a bound column, the rowid of a primary
// key, the posts of the keys the select condition chooses, the export of
// the records to text files, and the inspection forwarders, which pass the
// handle's session and open table to ts-ftbl2-inspect.h.
//
// Invariants:
// - every operation refuses an unbound handle with "table closed or not
//   opened." and writes its failure into the owner session's buffer;
// - the export writes the live records (rowid state 0) in rowid order and
//   closes its file on every path; files already written stay.
#ifndef SRC_TS_TS_FTBL2_HANDLE_OPS_H
#define SRC_TS_TS_FTBL2_HANDLE_OPS_H

#include <stdint.h>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-ftbl2.h"

// The field bound at that position of the handle's record image: its name,
// type text and reference kind name (ftbl_describe_field).
int ftbl_get_column_schema(C_TABLE_HANDLE* h, int position, const char** name, const char** type_text,
                           const char** ref_kind_name);
// The rowid of the record whose primary key members have these values
// (texts, their own lengths); 1 without a look-up when a value is to be
// skipped; "primary key not defined.", "key '%s' not exists.".
int ftbl_get_record_no(C_TABLE_HANDLE* h, const char* const* values, int count, int32_t* rowid);
// The rowids within [low, high] posted under the keys the current field's
// condition selects, into set; trashed records left out; a field whose
// posts carry word locations is refused ("operation not permitted.
// field_no=%d (C83153)").
int ftbl_read_key_posts(C_TABLE_HANDLE* h, int32_t low, int32_t high, C_BIT_ARRAY* set);

// Binds the named fields ("too many fields to bind (%d, %d).", "unknown
// field name '%s'.") and writes the live records to files (below).
int ftbl_export_records(C_TABLE_HANDLE* h, const char* directory, int max_records, int file_size,
                        const char* const* field_names, const char* const* prefixes, const char* const* suffixes,
                        int count, int* exported);
// Up to max_records (0 or less: all) live records in rowid order into
// "%s/%s%04d.txt" (directory, table name, number from 0000): a file is
// begun first and whenever the open one has received more than file_size
// bytes; per bound field its prefix, value, suffix and a line feed. Nothing
// is written for a table without rowids. "cannot open file '%s".
int ftbl_export_records_to_files(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const char* directory,
                                 int max_records, int file_size, const char* const* prefixes,
                                 const char* const* suffixes, int count, int* exported);

// The import of documents into the handle's table (tins_import_documents,
// ts-tins-import.h) with the handle's record image; a positive result is
// success.
struct T_STORING_ARGS;
int ftbl_import_from_file_system(C_TABLE_HANDLE* h, const T_STORING_ARGS* args);

// Forwarders to ftbl_free_page_histogram, ftbl_check_posts and
// ftbl_check_clobs.
int ftbl_monitor_free_page(C_TABLE_HANDLE* h, const char* field_name, int32_t* first_page, int* list_pages,
                           int* entries, double* total, int counts[4]);
int ftbl_verify_post(C_TABLE_HANDLE* h, const char* field_name, int32_t first_key, int32_t key_limit, int verbose);
int ftbl_verify_clob(C_TABLE_HANDLE* h, int unused);

#endif
