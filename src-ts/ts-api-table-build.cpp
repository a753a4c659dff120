// Exports of a table's bulk work: the batch build of its indexes, the
// optimisation that has nothing to do, the export of its records to text
// files and the import of documents from a directory.
//
// Invariants:
// - the batch build changes the table's inverted files, so it runs only
//   inside the caller's write transaction, as a record change does: pages
//   written outside one could not be rolled back, and a crash would leave
//   half an index that its marks call built;
// - the import accepts only the mode "INSERT"; it stores records and
//   builds indexes, so it too runs only inside a write transaction.
#include <string.h>

#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl2-handle-ops.h"
#include "src-ts/ts-ftbl7-store.h"
#include "src-ts/ts-mod-fml.h"
#include "src-ts/ts-tins.h"
#include "sys/sy-msg.h"

int ts_table_batch_build_index(char* err, int handle, char* field_name) {
  return api_table_change(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f, T_RECORD_OP& op) {
    return tins_batch_build_index(f.session(), op.table, field_name);
  });
}

int ts_table_batch_optimize(char* err, int handle) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame&) { return 0; });
}

int ts_table_export_records(char* err, int handle, char* const directory, int max_records, int file_size,
                            char** const field_names, char** const prefixes, char** const suffixes, int field_count,
                            int* exported) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX, [&](TsFrame& f) {
    int n = 0;
    if (exported) *exported = 0;
    if (directory == nullptr || directory[0] == 0) return sy_msg(f.msg(), "no directory given.");
    // The binding copies field_count slots and measures every name: a
    // negative count or a missing name must stop here, before it does.
    if (field_count < 0) return sy_msg(f.msg(), "invalid field count (%d).", field_count);
    if (field_count > 0 && field_names == nullptr) return sy_msg(f.msg(), "no field names given.");
    for (int i = 0; i < field_count; i++)
      if (field_names[i] == nullptr) return sy_msg(f.msg(), "no field name given at %d.", i);
    int r = ftbl_export_records(f.table(), directory, max_records, file_size, (const char* const*)field_names,
                                (const char* const*)prefixes, (const char* const*)suffixes, field_count, &n);
    if (r == 0 && exported) *exported = n;
    return r;
  });
}

int ts_table_import_from_file_system(char* err, int handle, char* directory, char* pattern, int* mark_numbers,
                                     int field_count, char** start_texts, char** end_texts, int* value_kinds,
                                     int mark_count, int format_kind, char* mode, int max_files, int language,
                                     int charset) {
  return api_table_change(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP | FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP&) {
    if (mode == nullptr || strcmp(mode, "INSERT") != 0) return sy_msg(f.msg(), "not supported in this version.");
    if (directory == nullptr || directory[0] == 0) return sy_msg(f.msg(), "no directory given.");
    if (api_need_codes(f, language, charset) < 0) return -1;
    // The tagged formats (0 to 3) hand the tags to the parser module.
    for (int i = 0; format_kind >= 0 && format_kind <= 3 && i < mark_count; i++) {
      size_t s = start_texts && start_texts[i] ? strlen(start_texts[i]) : 0;
      size_t e = end_texts && end_texts[i] ? strlen(end_texts[i]) : 0;
      if (s > FML_MAX_TAG_LENGTH || e > FML_MAX_TAG_LENGTH)
        return sy_msg(f.msg(), "tag %d longer than %d bytes.", i, FML_MAX_TAG_LENGTH);
    }
    T_STORING_ARGS a = {directory,   pattern,    mark_numbers, field_count,
                        start_texts, end_texts,  value_kinds,  mark_count,
                        format_kind, max_files,  api_default_language(language),
                        api_default_charset(charset), mode};
    return ftbl_import_from_file_system(f.table(), &a);
  });
}
