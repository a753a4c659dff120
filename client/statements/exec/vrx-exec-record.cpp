// The record maintenance executors (see vrx-exec-record.h).
#include "client/statements/exec/vrx-exec-record.h"

#include <string.h>

#include <algorithm>

#include "client/api/vrxc-errors.h"
#include "client/local/vrxc-local.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"
#include "sys/sy-file.h"

namespace {

// Changes, lists and checks the records of one table. Most changes pass through
// kernel_table_change, which opens a dirty-write bracket and runs a lambda on the kernel's table
// handle. An UPDATE or conditional DELETE that runs by itself without a limit uses the client
// library in a write bracket instead. The LIMIT forms collect row ids with vrx_select_ids and
// change those ids inside the same bracket. Counting executors call total_message only after the
// bracket has returned, because it overwrites err.
constexpr int kSelectPage = 4096;

// The plural starts above one, so no match reads "Total 0 record." The result is always 0, so an
// executor can end with this call.
int total_message(char* err, int count) {
  char n[16];
  vrxc_set_message(err, "Total %s record%s.", vrx_format_count(n, count), count > 1 ? "s" : "");
  return 0;
}

// A record change on the kernel table handle: the inner statements of a
// compound, and the LIMIT forms, which choose their ids and change them in
// one transaction.
template <class Work>
int kernel_table_change(char* err, const char* volume, const char* table, int top, Work&& work) {
  // The work is given k.text and not err, so a lambda passed here must hand that buffer to each
  // kernel call; k.done then turns the kernel's result into the bracket's.
  return vrx_in_bracket(err, volume, table, VOLSESS_DIRTY_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(work(k.text, b.table));
  });
}

// Both LIMIT forms call this before opening a bracket, so a refused statement touches no table.
int refuse_limit_on_aggregated(char* err) {
  return vrxc_set_message(err, "LIMIT not applicable to aggregated tables.");
}

}  // namespace

// Gathers ids page by page, at most 4096 at a time, until the limit or the reported total is
// reached or a page comes back empty. After a failure the list still holds the ids of the earlier
// pages, so a caller must check the result before using it.
int vrx_select_ids(char* msg, int table, const char* selection, int limit, std::vector<int32_t>* ids) {
  ids->clear();
  int total = 0;
  for (;;) {
    int want = kSelectPage;
    // With limit 5000 the first page asks for 4096 ids and the second for 904; if more records
    // match, the third round wants 0 and ends the loop.
    if (limit > 0) want = std::min(want, limit - (int)ids->size());
    if (want <= 0) return 0;
    // The count held so far serves twice: as the place in the list where the kernel writes, and as
    // the position in the selection where the next page starts.
    size_t at = ids->size();
    ids->resize(at + (size_t)want);
    int returned = 0;
    char keywords[128] = "";
    int rc = ts_table_select(msg, table, (char*)selection, nullptr, ts_sys_conf_get_language(),
                             ts_sys_conf_get_charset(), (int)at, ids->data() + at, want, &returned, &total, keywords,
                             (int)sizeof keywords);
    if (rc < 0) {
      ids->resize(at);
      return rc;
    }
    // Clamping the kernel's count to 0..want keeps the list from growing past the room that was
    // offered; the resize then drops the unused tail.
    returned = std::max(0, std::min(returned, want));
    ids->resize(at + (size_t)returned);
    // The test for an empty page ends the loop even when total is larger than what the kernel
    // hands out; without it the same page would be asked for forever.
    if (returned == 0 || (int)ids->size() >= total) return 0;
  }
}

int vrx_exec_insert(char* err, const char* volume, const char* table, const char* field_names, char** values,
                    int32_t* lengths, int language, int charset, int top) {
  // The insert call gets no field names, so they must be bound on the same table handle first.
  return kernel_table_change(err, volume, table, top, [&](char* msg, int t) {
    int bound = 0;
    int rc = ts_table_bind_field(msg, t, (char*)field_names, &bound);
    if (rc < 0) return rc;
    return ts_table_insert_record(msg, t, values, (int*)lengths, language, charset);
  });
}

// The route depends on top and limit. Alone without a limit, the client library updates by
// condition; inside a compound without a limit, the kernel does. With a limit the kernel updates
// chosen ids, whether top is 0 or 1. Only the client call takes count.
int vrx_exec_update(char* err, const char* volume, const char* table, const char* field_names,
                    const char* condition, char** values, int32_t* lengths, int count, int limit, int language,
                    int charset, int top) {
  int updated = 0;
  int rc;
  bool aggregated = vrx_volume_aggregated(volume);
  if (aggregated && limit > 0) return refuse_limit_on_aggregated(err);
  if (top && limit <= 0) {
    rc = vrx_in_client_bracket(err, volume, table, VOLSESS_WRITE, [&](T_CLIENT_TBLSESS& b) {
      int bound = 0;
      int r = vrxc_local_bind_field(err, b.table, field_names, &bound);
      if (r < 0) return r;
      return vrxc_local_update_selection(err, b.table, condition, values, (int*)lengths, count, language, charset,
                                         &updated);
    });
  } else {
    rc = kernel_table_change(err, volume, table, top, [&](char* msg, int t) {
      int bound = 0;
      int r = ts_table_bind_field(msg, t, (char*)field_names, &bound);
      if (r < 0) return r;
      if (limit <= 0)
        return ts_table_update_records_by_selection(msg, t, (char*)condition, values, (int*)lengths, language,
                                                    charset, &updated);
      std::vector<int32_t> ids;
      if ((r = vrx_select_ids(msg, t, condition, limit, &ids)) < 0) return r;
      // No match is a success: updated stays 0, and the update is never called with an empty id
      // list.
      if (ids.empty()) return 0;
      return ts_table_update_records_by_ids(msg, t, ids.data(), (int)ids.size(), values, (int*)lengths, language,
                                            charset, &updated);
    });
  }
  if (rc < 0) return rc;
  return total_message(err, updated);
}

int vrx_exec_delete_where(char* err, const char* volume, const char* table, const char* condition, int limit,
                          int to_trash, int top) {
  int deleted = 0;
  int rc;
  bool aggregated = vrx_volume_aggregated(volume);
  if (aggregated && limit > 0) return refuse_limit_on_aggregated(err);
  // The same choice of route as in vrx_exec_update: top 1 with limit 0 goes to the client library,
  // while top 1 with limit 10 goes to the kernel by ids.
  if (top && limit <= 0) {
    rc = vrx_in_client_bracket(err, volume, table, VOLSESS_WRITE, [&](T_CLIENT_TBLSESS& b) {
      return vrxc_local_delete_selection(err, b.table, condition, ts_sys_conf_get_language(),
                                         ts_sys_conf_get_charset(), to_trash, &deleted);
    });
  } else {
    rc = kernel_table_change(err, volume, table, top, [&](char* msg, int t) {
      if (limit <= 0)
        return ts_table_delete_record_selection(msg, t, (char*)condition, ts_sys_conf_get_language(),
                                                ts_sys_conf_get_charset(), to_trash, &deleted);
      std::vector<int32_t> ids;
      int r = vrx_select_ids(msg, t, condition, limit, &ids);
      // An empty list returns here with r at 0, so the statement still ends with a total line.
      if (r < 0 || ids.empty()) return r;
      r = ts_table_delete_record_by_id(msg, t, ids.data(), (int)ids.size(), to_trash, &deleted);
      // A kernel result of 1 is turned into 0 so that the count below is still reported.
      return r == 1 ? 0 : r;
    });
  }
  if (rc < 0) return rc;
  // A positive result can come only from the routes without a limit, as the id route maps 1 to 0.
  // It counts as success, but no total line is written and err keeps what it holds.
  if (rc > 0) return 0;
  return total_message(err, deleted);
}

int vrx_exec_delete_by_id(char* err, const char* volume, const char* table, int32_t* ids, int count, int to_trash,
                          int top) {
  int deleted = 0;
  int rc = kernel_table_change(err, volume, table, top, [&](char* msg, int t) {
    int r = ts_table_delete_record_by_id(msg, t, ids, count, to_trash, &deleted);
    // As in the LIMIT form of DELETE, 1 is taken as success.
    return r == 1 ? 0 : r;
  });
  if (rc < 0) return rc;
  return total_message(err, deleted);
}

int vrx_exec_empty_trash_box(char* err, const char* volume, const char* table, int limit, int top) {
  int deleted = 0;
  int rc = kernel_table_change(err, volume, table, top, [&](char* msg, int t) {
    // The limit goes to the kernel as given; no ids are chosen first, unlike the LIMIT forms of
    // UPDATE and DELETE.
    int r = ts_table_empty_trash_box(msg, t, limit, &deleted);
    return r == 1 ? 0 : r;
  });
  if (rc < 0) return rc;
  return total_message(err, deleted);
}

int vrx_exec_undelete(char* err, const char* volume, const char* table, int32_t* ids, int count, int top) {
  int undeleted = 0;
  int rc = kernel_table_change(err, volume, table, top, [&](char* msg, int t) {
    if (count > 0) return ts_table_undelete_record_by_id(msg, t, ids, count, &undeleted);
    // The kernel restores nothing for a count of 0, so "*" lists the trash
    // box and restores what it holds.
    std::vector<int32_t> all;
    // Limit 0 collects the whole trash box before anything is restored: 5000 records come in pages
    // of 4096 and 904 and are restored by one call. Restoring between pages would shift the
    // positions that the paging relies on.
    int r = vrx_select_ids(msg, t, "TRASHBOX", 0, &all);
    if (r < 0 || all.empty()) return r;
    return ts_table_undelete_record_by_id(msg, t, all.data(), (int)all.size(), &undeleted);
  });
  // Any nonzero result is passed on, positive ones too, so the total line is written only for 0.
  if (rc != 0) return rc;
  return total_message(err, undeleted);
}

int vrx_exec_optimize_table(char* err, const char* volume, const char* table) {
  // top is fixed at 1, so this runs as a statement of its own, never as part of a compound.
  // Positive results become 0 at the end.
  int rc = vrx_in_bracket(err, volume, table, VOLSESS_BULK | VOLSESS_DIRTY_WRITE, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_batch_optimize(k.text, b.table));
  });
  return rc < 0 ? rc : 0;
}

int vrx_exec_build_index(char* err, const char* volume, const char* table, const char* field,
                         const char* trace_file, int top) {
  int rc = vrx_in_bracket(err, volume, table, VOLSESS_BULK | VOLSESS_DIRTY_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    const char* path = trace_file != nullptr ? trace_file : "";
    // The trace is started before the build, with an empty path when none was given. If it cannot
    // start, the statement fails before the index is touched.
    if (ts_start_trace(path, 0, 500000) < 0) {
      char shown[64];
      return vrxc_set_message(err, "cannot open file '%s'.", sy_shorten_name(shown, sizeof shown, path));
    }
    int r = ts_table_batch_build_index(k.text, b.table, (char*)(field != nullptr ? field : ""));
    // Ends the trace before the result is examined, so a failed build closes it too.
    ts_end_trace();
    return k.done(r);
  });
  return rc < 0 ? rc : 0;
}

int vrx_exec_load_meta_field(char* err, const char* volume, const char* table, const char* field) {
  int rc = vrx_in_bracket(err, volume, table, VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    char* text = nullptr;
    return k.done(ts_table_reload_meta_field_data(k.text, b.table, (char*)field, &text));
  });
  return rc < 0 ? rc : 0;
}

int vrx_exec_verify_post(char* err, const char* volume, const char* table, const char* field, int offset, int limit,
                         int verbose) {
  // Opens with VOLSESS_READ, where the meta field reload uses a dirty read. The result is returned
  // unchanged, so a positive one reaches the caller.
  return vrx_in_bracket(err, volume, table, VOLSESS_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_verify_post(k.text, b.table, (char*)(field != nullptr ? field : ""), offset, limit,
                                       verbose));
  });
}

int vrx_exec_verify_clob(char* err, const char* volume, const char* table, int limit) {
  return vrx_in_bracket(err, volume, table, VOLSESS_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_verify_clob(k.text, b.table, limit));
  });
}
