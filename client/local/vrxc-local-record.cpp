// In-process record operations: writes, deletes and reads, each one kernel
// call inside the table's transaction bracket, or for an aggregated table
// the members' operation or the refusal of its kind.
//
// The value count that the write operations take is the number of values
// the caller passed; the kernel reads the bound field count itself, so it
// is not passed on; the members of an aggregated table get it with the
// values.
#include "client/local/vrxc-local-bracket.h"
#include "client/local/vrxc-local.h"
#include "src-ts/hwzl.h"

namespace {
// Drops the const for kernel calls that take char*; no copy is made, so the kernel gets the
// caller's own bytes.
char* text(const char* s) { return (char*)s; }
}  // namespace

// Binds the list of fields that later reads and writes of this handle carry, then records their
// number in the handle's entry. Both the kernel path and the members' path report the number
// through the same local.
int vrxc_local_bind_field(char* err, int table, const char* list, int* count) {
  int bound = 0;
  int rc = vrxc_table_bracket_or_members(
      err, table, VRXC_READ,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) { return vrxc_vvol_bind_field(msg, a, list, &bound); },
      [&](char* msg, int kt) { return ts_table_bind_field(msg, kt, text(list), &bound); });
  // A failed bind skips this, so the entry keeps its earlier number and *count is not written.
  if (rc >= 0) {
    // The bracket does not hand out the entry, so it is looked up again. The lookup's message goes
    // to a scratch buffer, because err has already been settled by the bracket.
    char scratch[SY_MSG_SIZE];
    T_VRXC_TABLE_ENTRY* t = vrxc_hm_peek_table(vrxc_handle_manager(), scratch, table);
    // The entry is null if the handle was released since the bracket ended; the caller still gets
    // the count.
    if (t != nullptr) t->bound_fields = bound;
    if (count != nullptr) *count = bound;
  }
  return rc;
}

int vrxc_local_build_index(char* err, int table) {
  char all[] = "";
  // 16 is the undo logging option handed to ts_volume_bot; the other operations here pass 0.
  return vrxc_table_bracket(
      err, table, VRXC_WRITE, 16, [&](char* msg, int kt) { return ts_table_batch_build_index(msg, kt, all); },
      VRXC_NOT_APPLICABLE_AGGREGATED);
}

// The unnamed argument is the value count, which is dropped. The kernel reads as many values as
// the handle has bound, so values and lengths must reach that far: with 5 fields bound, 5 entries
// each.
int vrxc_local_store_record(char* err, int table, char** values, int* lengths, int, int language, int charset) {
  return vrxc_table_bracket(err, table, VRXC_WRITE, 0, [&](char* msg, int kt) {
    return ts_table_store_record(msg, kt, values, lengths, language, charset);
  }, VRXC_NOT_APPLICABLE_AGGREGATED);
}

int vrxc_local_insert(char* err, int table, char** values, int* lengths, int, int language, int charset) {
  return vrxc_table_bracket(err, table, VRXC_WRITE, 0, [&](char* msg, int kt) {
    return ts_table_insert_record(msg, kt, values, lengths, language, charset);
  }, VRXC_NOT_APPLICABLE_AGGREGATED);
}

// Here the kernel does take the value count, along with the record count. The whole batch is one
// bracketed call, so a negative result rolls all of it back, unless a span transaction is open and
// its holder decides.
int vrxc_local_bulk_insert(char* err, int table, char** values, int* lengths, int value_count, int record_count,
                           int language, int charset) {
  return vrxc_table_bracket(err, table, VRXC_WRITE, 0, [&](char* msg, int kt) {
    return ts_table_insert_record_bulk(msg, kt, values, lengths, value_count, record_count, language, charset);
  }, VRXC_NOT_APPLICABLE_AGGREGATED);
}

// The value count reaches only the members' path; on a plain table the arrays must cover the bound
// fields, as for a store.
int vrxc_local_update(char* err, int table, char** values, int* lengths, int value_count, int language,
                      int charset) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_update(msg, a, values, lengths, value_count, language, charset);
      },
      [&](char* msg, int kt) { return ts_table_update_record(msg, kt, values, lengths, language, charset); });
}

// Unlike the single update, both paths get the value count and the record count.
int vrxc_local_update_bulk(char* err, int table, char** values, int* lengths, int value_count, int record_count,
                           int language, int charset) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_update_bulk(msg, a, values, lengths, value_count, record_count, language, charset);
      },
      [&](char* msg, int kt) {
        return ts_table_update_record_bulk(msg, kt, values, lengths, value_count, record_count, language, charset);
      });
}

// key_count goes to both paths, but value_count only to the members: the kernel call is told the
// number of keys and not the number of values.
int vrxc_local_update_by_key(char* err, int table, char** keys, int key_count, char** values, int* lengths,
                             int value_count, int language, int charset) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_update_by_key(msg, a, keys, key_count, values, lengths, value_count, language, charset);
      },
      [&](char* msg, int kt) {
        return ts_table_update_record_by_primary_key(msg, kt, keys, key_count, values, lengths, language, charset);
      });
}

int vrxc_local_update_by_id(char* err, int table, int row_id, char** values, int* lengths, int value_count,
                            int language, int charset) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_update_by_id(msg, a, row_id, values, lengths, value_count, language, charset);
      },
      [&](char* msg, int kt) {
        return ts_table_update_record_by_id(msg, kt, row_id, values, lengths, language, charset);
      });
}

// Read *updated only after a non-negative return: when ending the transaction fails, the changes
// are rolled back although the kernel may already have filled in the number.
int vrxc_local_update_selection(char* err, int table, const char* selection, char** values, int* lengths,
                                int value_count, int language, int charset, int* updated) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_update_selection(msg, a, selection, values, lengths, value_count, language, charset,
                                          updated);
      },
      [&](char* msg, int kt) {
        return ts_table_update_records_by_selection(msg, kt, text(selection), values, lengths, language, charset,
                                                    updated);
      });
}

int vrxc_local_delete_by_key(char* err, int table, char** keys, int key_count, int to_trash) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) { return vrxc_vvol_delete_by_key(msg, a, keys, key_count, to_trash); },
      [&](char* msg, int kt) { return ts_table_delete_record_by_key(msg, kt, keys, key_count, to_trash); });
}

// Deletes the listed rows in one bracket, so on a plain table outside a span a negative result
// undoes the whole list.
int vrxc_local_delete_by_id(char* err, int table, int* row_ids, int count, int to_trash) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) { return vrxc_vvol_delete_by_id(msg, a, row_ids, count, to_trash); },
      [&](char* msg, int kt) {
        // The kernel call reports a number through this argument; it is dropped, and the caller
        // gets the return value alone.
        int deleted = 0;
        return ts_table_delete_record_by_id(msg, kt, row_ids, count, to_trash, &deleted);
      });
}

// As with the selection update, *deleted counts only when the return is not negative.
int vrxc_local_delete_selection(char* err, int table, const char* selection, int language, int charset,
                                int to_trash, int* deleted) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_WRITE,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_delete_selection(msg, a, selection, language, charset, to_trash, deleted);
      },
      [&](char* msg, int kt) {
        return ts_table_delete_record_selection(msg, kt, text(selection), language, charset, to_trash, deleted);
      });
}

// Runs in a read bracket with fixed arguments; the caller chooses nothing but the table.
int vrxc_local_age_table(char* err, int table) {
  return vrxc_table_bracket(
      err, table, VRXC_READ, 0, [&](char* msg, int kt) { return ts_table_age(msg, kt, nullptr, 0, 10); },
      VRXC_NOT_APPLICABLE_AGGREGATED);
}

int vrxc_local_read_record(char* err, int table, int row_id, char** values, int* lengths, int* member_index,
                           int* member_row_id) {
  // Set before the bracket, so they hold even when the handle is refused. A plain table keeps
  // them: row 42 reports member -1 and row 42. The members' path gets both pointers and can
  // replace them.
  if (member_index) *member_index = -1;
  if (member_row_id) *member_row_id = row_id;
  return vrxc_table_bracket_or_members(
      err, table, VRXC_READ,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_read_record(msg, a, row_id, values, lengths, member_index, member_row_id);
      },
      [&](char* msg, int kt) {
        int fields = 0;
        return ts_table_read_row(msg, kt, row_id, values, lengths, &fields);
      });
}

// The unnamed argument is not passed on. A result of 1 means the key is absent, so callers must
// test for it and not only for a negative value.
int vrxc_local_read_record_by_key(char* err, int table, char** keys, int key_count, int, char** values,
                                  int* lengths, int* row_id) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, [&](char* msg, int kt) {
    int fields = 0, id = 0;
    int rc = ts_table_read_row_by_key(msg, kt, keys, key_count, values, lengths, &id, &fields);
    // The row number passes through a local, so a failed read leaves *row_id alone. An absent key
    // returns 1 and still gets here: *row_id is then 0 unless the kernel set it.
    if (rc >= 0 && row_id) *row_id = id;
    return rc;
  });
}

// Unlike the read by key, row_id goes straight to the kernel, so what it holds after a failure is
// up to that call.
int vrxc_local_get_record_no(char* err, int table, char** keys, int key_count, int* row_id) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0,
                            [&](char* msg, int kt) { return ts_table_get_record_no(msg, kt, keys, key_count, row_id); });
}

int vrxc_local_get_info_int32(char* err, int table, const char* item, int* value) {
  return vrxc_table_bracket(
      err, table, VRXC_READ, 0, [&](char* msg, int kt) { return ts_table_get_info_int32(msg, kt, text(item), value); },
      VRXC_NOT_APPLICABLE_AGGREGATED);
}

int vrxc_local_get_document_frequency(char* err, int table, const char* index_name, const char* keyword, int* posts,
                                      int* occurrences) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, [&](char* msg, int kt) {
    return ts_table_get_document_frequency(msg, kt, text(index_name), text(keyword), posts, occurrences);
  });
}

// Starts a walk by the named field. The position is kept with the kernel's table handle, not
// returned, which is why an aggregated table is refused.
int vrxc_local_get_first_record(char* err, int table, const char* field_name, char** values, int* lengths) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, [&](char* msg, int kt) {
    int count = 0;
    return ts2_table_get_first_record(msg, kt, text(field_name), values, lengths, &count);
  });
}

// Takes no position, so it continues the walk begun on the same handle by
// vrxc_local_get_first_record; callers loop until it returns 1. Outside a span each step is a
// transaction of its own.
int vrxc_local_get_next_record(char* err, int table, char** values, int* lengths) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, [&](char* msg, int kt) {
    int count = 0;
    return ts2_table_get_next_record(msg, kt, values, lengths, &count);
  });
}

int vrxc_local_load_page_rank_field(char* err, int table, const char* field_name) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0,
                            [&](char* msg, int kt) { return ts2_table_load_page_rank_field(msg, kt, text(field_name)); });
}

int vrxc_local_load_meta_field(char* err, int table, const char* field_name) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, [&](char* msg, int kt) {
    // The kernel hands back a pointer to the loaded data; it is dropped here, and
    // vrxc_local_read_meta_field names the field again instead.
    char* array = nullptr;
    return ts_table_load_meta_field_data(msg, kt, text(field_name), &array);
  });
}

// Copies into the caller's buffer, whose size goes to the kernel with the record range; bytes and
// width are filled in by the kernel call.
int vrxc_local_read_meta_field(char* err, int table, const char* field_name, int first_record, int record_count,
                               void* buffer, int buffer_size, int* bytes, int* width) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, [&](char* msg, int kt) {
    return ts_table_read_meta_field_data(msg, kt, text(field_name), first_record, record_count, buffer, buffer_size,
                                         bytes, width);
  }, VRXC_NOT_APPLICABLE_AGGREGATED);
}

// No size for out is passed on, so the caller must provide room for the longest text the field's
// value can print as.
int vrxc_local_print_meta_value(char* err, int table, const char* field_name, void* value, char* out) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, [&](char* msg, int kt) {
    return ts_table_print_meta_value(msg, kt, text(field_name), value, out);
  }, VRXC_NOT_APPLICABLE_AGGREGATED);
}
