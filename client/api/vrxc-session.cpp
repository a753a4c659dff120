// The exports of sessions and volumes: connect, disconnect, message
// binding, opening volumes and tables, the session's query cooking,
// summaries and term lookups, and the volume's table listing.
#include <string.h>

#include "client/api/vrxc-dispatch.h"
#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-records.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/vrxc-rpc.h"

namespace {

// Common body of both connect exports: keep is 1 for a connection held open between calls and 0
// otherwise, and matters only on a remote link. *out is written here only for a local session that
// connected; the remote branch hands out to the rpc call.
int connect(char* err, T_VRXC_LINK* link, T_VRXC_SESSION** out, const char* api, int keep) {
  err = vrxc_error_buffer(err);
  err[0] = 0;
  if (!vrxc_link_ok(link)) return vrxc_set_message(err, "invalid handle."), VRXC_INVALID_HANDLE;
  if (link->kind != VRXC_LINK_LOCAL) {
    int rc = vrxc_rpc_session_connect(err, link, keep, out);
    if (rc < 0) vrxc_log_error(link, err, api);
    return rc < 0 ? rc : 0;
  }
  // Made before the engine is asked, so a failed allocation leaves no engine session without a
  // record to close it.
  T_VRXC_SESSION* s = vrxc_make_session(err, link);
  if (s == nullptr) return -1;
  int handle = 0;
  int rc = vrxc_local_connect(err, link->link_id, &handle);
  if (rc < 0) {
    // The engine gave no session, so only the record has to go. The log line needs the link and
    // err, neither of which belongs to the record.
    vrxc_free_session(s);
    vrxc_log_error(link, err, api);
    return rc;
  }
  s->handle = handle;
  *out = s;
  return 0;
}

}  // namespace

int VRXC_Connect(char* err, T_VRXC_LINK* link, T_VRXC_SESSION** session) {
  return connect(err, link, session, "VRXC_Connect()", 0);
}

int _VRXC_Connect(char* err, T_VRXC_LINK* link, T_VRXC_SESSION** session) {
  return connect(err, link, session, "_VRXC_Connect()", 1);
}

int VRXC_Disconnect(T_VRXC_SESSION* s) {
  // Tests the session alone, not its chain: a session whose link was finalized first must still be
  // freed here, through the last branch below.
  if (!vrxc_session_ok(s)) return VRXC_INVALID_HANDLE;
  // The session goes whatever the outcome; the failure line needs its link
  // and buffer afterwards.
  T_VRXC_LINK* link = s->link;
  // Points to the caller's bound buffer or the default one, not into the record, so it can still
  // be read once the session is freed.
  char* err = s->error_buffer;
  err[0] = '\0';
  int rc;
  if (vrxc_link_ok(link) && link->kind == VRXC_LINK_LOCAL) {
    rc = vrxc_local_disconnect(err, s->handle);
    vrxc_free_session(s);
  } else if (vrxc_link_ok(link)) {
    // No free follows on this branch, unlike the other two: the record is left to the rpc call.
    // Adding one here would release it twice.
    rc = vrxc_rpc_session_disconnect(err, s);
  } else {
    rc = vrxc_set_message(err, "invalid handle.");
    vrxc_free_session(s);
  }
  // The link is tested again because the log call needs a live one; with the link gone, the caller
  // gets just the code and the message.
  if (rc < 0 && vrxc_link_ok(link)) vrxc_log_error(link, err, "VRXC_Disconnect()");
  return rc < 0 ? rc : 0;
}

// The session's pointer does not fit the int32 result on a 64-bit machine:
// 1 tells a valid session.
int VRXC_BindMessage(T_VRXC_SESSION* s, char* buffer) {
  if (!vrxc_session_chain_ok(s)) return 0;
  // The pointer is stored, not the text: the buffer must outlive the session or be replaced by
  // another bind first. Later calls on the session, its volumes and its tables write to it,
  // starting by clearing its first byte. Null goes back to the default buffer.
  s->error_buffer = buffer != nullptr ? buffer : vrxc_default_error_buffer();
  return 1;
}

int VRXC_OpenVolume(T_VRXC_SESSION* s, const char* volume_name, int open_mode, T_VRXC_VOLUME** volume) {
  // No message on this path: the buffer for it is a field of the very record that was refused.
  if (!vrxc_session_chain_ok(s)) return VRXC_INVALID_HANDLE;
  char* err = s->error_buffer;
  err[0] = '\0';
  if (s->link->kind != VRXC_LINK_LOCAL) {
    int rc = vrxc_rpc_volume_open(s, volume_name, open_mode, volume);
    if (rc < 0) vrxc_log_error(s->link, err, "VRXC_OpenVolume()");
    return rc;
  }
  T_VRXC_VOLUME* v = vrxc_make_volume(nullptr, s);
  if (v == nullptr) return -1;
  int handle = 0;
  int rc = vrxc_local_open_volume(err, s->handle, volume_name ? volume_name : "", open_mode, &handle);
  if (rc < 0) {
    // *volume has not been written yet, so the caller never sees the record freed here.
    vrxc_free_volume(v);
    vrxc_log_error(s->link, err, "VRXC_OpenVolume()");
    return rc;
  }
  v->handle = handle;
  *volume = v;
  // A positive result of the engine is passed on, whereas connect and VRXC_Disconnect turn it into
  // 0.
  return rc;
}

int VRXC_CookUserQuery(T_VRXC_SESSION* s, char* keyword_text, int* keyword_length, const char* query, int keyword_size,
                       int language, int charset, int compound_level) {
  // The first lambda is the in-process form and takes the engine's session handle; the second is
  // the remote form and works from s itself. The literal 0 in both is the mode that
  // VRXC_CookUserQuery2 lets its caller choose, so both lambdas have to change together.
  return vrxc_session_call(
      s, "VRXC_CookUserQuery()",
      [&](char* err, int h) {
        return vrxc_local_cook_user_query(err, h, keyword_text, keyword_length, query, keyword_size, 0, language,
                                          charset, compound_level);
      },
      [&](char*) {
        return vrxc_rpc_cook_user_query(s, keyword_text, keyword_length, query, keyword_size, 0, language, charset,
                                        compound_level);
      });
}

int VRXC_CookUserQuery2(T_VRXC_SESSION* s, char* keyword_text, int* keyword_length, const char* query, int keyword_size,
                        int mode, int language, int charset, int compound_level) {
  return vrxc_session_call(
      s, "VRXC_CookUserQuery()",
      [&](char* err, int h) {
        return vrxc_local_cook_user_query(err, h, keyword_text, keyword_length, query, keyword_size, mode, language,
                                          charset, compound_level);
      },
      [&](char*) {
        return vrxc_rpc_cook_user_query(s, keyword_text, keyword_length, query, keyword_size, mode, language, charset,
                                        compound_level);
      });
}

int VRXC_SummarizeText(T_VRXC_SESSION* s, const char* keywords, const char* text, int text_length,
                       const char* mark_before, const char* mark_after, char* summary, int capacity,
                       int* summary_length) {
  // The local form ignores the session handle, since it works only on the texts passed in; the
  // session still has to be valid and supplies the error buffer.
  return vrxc_session_call(
      s, "VRXC_SummarizeText()",
      [&](char* err, int) {
        return vrxc_local_summarize_text(err, keywords, text, text_length, mark_before, mark_after, summary, capacity,
                                         summary_length);
      },
      [&](char*) {
        return vrxc_rpc_mod_summarize_text(s, keywords, text, text_length, mark_before, mark_after, summary, capacity,
                                           summary_length);
      });
}

int VRXC_GetTermAssociate(T_VRXC_SESSION* s, char* out, int out_size, int* out_count, const char* term,
                          const char* text, int number, int language, int charset) {
  return vrxc_session_call(
      s, "VRXC_GetTermAssociate()",
      [&](char* err, int h) {
        return vrxc_local_get_term_associate(err, h, out, out_size, out_count, term, text, number, language, charset);
      },
      [&](char*) {
        return vrxc_rpc_mod_query_suggestion(s, out, out_size, out_count, term, text, number, language, charset);
      });
}

int VRXC_GetTermAliases(T_VRXC_SESSION* s, const char* term, int term_length, int language, int charset, char* buffer,
                        int size, char** aliases, int* lengths, int max, int* count) {
  // Both inner calls take the outputs first and the term after them, unlike this signature. buffer
  // and size, as well as aliases, lengths and max, must keep their places, because swapped int
  // arguments would still compile.
  return vrxc_session_call(
      s, "VRXC_GetTermAliases()",
      [&](char* err, int) {
        return vrxc_local_get_term_aliases(err, count, aliases, lengths, buffer, size, max, term, term_length, language,
                                           charset);
      },
      [&](char*) {
        return vrxc_rpc_mod_get_term_aliases(s, count, aliases, lengths, buffer, size, max, term, term_length, language,
                                             charset);
      });
}

int VRXC_CloseVolume(T_VRXC_VOLUME* v) {
  if (!vrxc_volume_chain_ok(v)) return VRXC_INVALID_HANDLE;
  T_VRXC_LINK* link = v->link;
  // Taken now, together with the link, because v is gone by the time a failure is logged. The
  // session stays open, so its buffer remains usable.
  char* err = v->session->error_buffer;
  err[0] = '\0';
  int rc;
  if (link->kind == VRXC_LINK_LOCAL) {
    rc = vrxc_local_close_volume(err, v->handle);
    // Freed even if the engine failed to close the volume, so the handle is dead after this call
    // either way.
    vrxc_free_volume(v);
  } else {
    rc = vrxc_rpc_volume_close(v);
  }
  if (rc < 0) vrxc_log_error(link, err, "VRXC_CloseVolume()");
  return rc;
}

namespace {

// The span transaction's calls: in-process only, as a remote link carries
// each operation in a transaction of the daemon's own.
template <class Local>
int span_call(T_VRXC_VOLUME* v, const char* api, Local&& local) {
  // The remote lambda sends nothing: it sets the message and returns what vrxc_set_message gives
  // as the call's result.
  return vrxc_volume_call(v, api, local, [](char* err) {
    return vrxc_set_message(err, "transactions of a remote link are not supported.");
  });
}

}  // namespace

int VRXC_BeginTransaction(T_VRXC_VOLUME* v, int write) {
  return span_call(v, "VRXC_BeginTransaction()",
                   [&](char* err, int h) { return vrxc_local_begin_transaction(err, h, write); });
}

int VRXC_EndTransaction(T_VRXC_VOLUME* v) {
  return span_call(v, "VRXC_EndTransaction()", [&](char* err, int h) { return vrxc_local_end_transaction(err, h); });
}

int VRXC_RollbackTransaction(T_VRXC_VOLUME* v) {
  return span_call(v, "VRXC_RollbackTransaction()",
                   [&](char* err, int h) { return vrxc_local_rollback_transaction(err, h); });
}

int VRXC_ListTables(T_VRXC_VOLUME* v, char*** names, int* count) {
  // On a local link the names lie in the session's pool, not the volume's. A listing of volume A
  // is therefore lost when volume B of the same session is listed, and also when the session is
  // disconnected; a caller who needs it longer must copy it.
  return vrxc_volume_call(
      v, "VRXC_ListTables()",
      [&](char* err, int h) {
        // The names of the previous listing go; those of a description stay.
        sy_mbl_reset(&v->session->pool);
        return vrxc_local_list_tables(err, h, &v->session->pool, names, count);
      },
      [&](char*) { return vrxc_rpc_volume_list_tables(v, names, count); });
}

int VRXC_OpenTable(T_VRXC_VOLUME* v, const char* table_name, T_VRXC_TABLE** table) {
  if (!vrxc_volume_chain_ok(v)) return VRXC_INVALID_HANDLE;
  char* err = v->session->error_buffer;
  err[0] = '\0';
  if (v->link->kind != VRXC_LINK_LOCAL) {
    int fields = 0;
    // The field count returned here is not used on this branch; the table comes ready from the rpc
    // call.
    int rc = vrxc_rpc_table_open(v, table_name, table, &fields);
    if (rc < 0) vrxc_log_error(v->link, err, "VRXC_OpenTable()");
    return rc;
  }
  // As with volumes, the record comes first, so that the engine never holds an open table for
  // which no record could be made.
  T_VRXC_TABLE* t = vrxc_make_table(nullptr, v);
  if (t == nullptr) return vrxc_set_message(err, "cannot allocate memory (C5129).");
  int handle = 0, fields = 0;
  int rc = vrxc_local_open_table(err, v->handle, table_name ? table_name : "", &handle, &fields);
  if (rc < 0) {
    vrxc_free_table(t);
    vrxc_log_error(v->link, err, "VRXC_OpenTable()");
    return rc;
  }
  // Handle and field count are stored before *table is written, so the caller only ever receives a
  // complete record.
  t->handle = handle;
  t->field_count = fields;
  *table = t;
  return rc;
}
