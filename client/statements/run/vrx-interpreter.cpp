// The interpreter (see vrx-interpreter.h).
#include "client/gateways/gw-gateways.h"
#include "client/statements/run/vrx-interpreter.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "client/api/vrxc-errors.h"
#include "client/hwzm.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "client/statements/exec/vrx-exec-dictionary.h"
#include "client/statements/exec/vrx-exec-handles.h"
#include "client/statements/exec/vrx-exec-index.h"
#include "client/statements/exec/vrx-exec-keyword.h"
#include "client/statements/exec/vrx-exec-monitor.h"
#include "client/statements/exec/vrx-exec-probe.h"
#include "client/statements/exec/vrx-exec-record.h"
#include "client/statements/exec/vrx-exec-schema.h"
#include "client/statements/exec/vrx-exec-select.h"
#include "client/statements/exec/vrx-exec-show.h"
#include "client/statements/exec/vrx-exec-system.h"
#include "client/statements/exec/vrx-exec-transfer.h"
#include "client/statements/exec/vrx-exec-volume.h"
#include "client/statements/parse/vrx-parser.h"
#include "client/statements/run/vrx-control.h"
#include "src-ts/hwzl.h"

namespace {

// Argument slots are integers wide enough for a pointer; a slot of 0 becomes a null pointer.
const char* text_slot(intptr_t v) { return (const char*)v; }

// Statements of a remote link being carried out on this thread: the
// statements they run in turn (RUN, QUERY() of a condition, compounds) are
// remote ones too.
thread_local int t_remote_depth = 0;
struct RemoteScope {
  bool on;
  // The depth is read before it is raised, so a scope opened with remote false inside a remote one
  // is on as well. A scope that is off leaves the counter alone, which keeps it balanced when the
  // destructor runs.
  explicit RemoteScope(bool remote) : on(remote || t_remote_depth > 0) {
    if (on) t_remote_depth++;
  }
  ~RemoteScope() {
    if (on) t_remote_depth--;
  }
};

// Statement codes that are parsed but have no executor by design.
bool without_executor(int code) { return code == 1004 || code == 6005 || code == 6006 || code == 6008 || code == 6017; }

// Codes that need a current volume: the table and record statements, the
// volume repairs, the watcher imports, the probes and the statements that
// read a table's text.
bool needs_volume(int code) {
  switch (code) {
    case VRX_RECOVER_VOLUME:
    case VRX_UNRECOVER_VOLUME:
    case VRX_NOTIFY_WATCHER:
    case VRX_IMPORT_USING_WATCHER:
    case VRX_VERIFY_CLOB:
    case VRX_BUILD_DATA:
    case VRX_EXTRACT_FEATURES:
    case VRX_COMPOUND:
      return true;
    // Answered by name ahead of the range tests below, so its number has no influence on the
    // result.
    case VRX_CREATE_CHANGE_LOG:
      return false;
    default:
      // These tests rely on the numeric order of the codes: a new code placed between the bounds
      // will need a current volume without further change here.
      return (code >= VRX_CREATE_TABLE && code <= VRX_DROP_INDEX) ||
             (code >= VRX_PROBE_POST_CHAIN && code <= VRX_PROBE_RECORD);
  }
}

// Switches the interpreter to another volume once that volume has been opened as a trial. A
// failure leaves the previous volume current.
int use_volume(char* err, VrxInterpreter* in, const char* name) {
  err[0] = 0;
  // The kernel's volume names hold 31 characters; a longer one would not
  // fit the caller's buffer either.
  if (name != nullptr && strlen(name) >= (size_t)TS_VOLUME_NAME_SIZE)
    return vrxc_set_message(err, "volume name too long (at most %d characters).", TS_VOLUME_NAME_SIZE - 1);
  int usable = 0;
  int rc = vrx_volume_usable(err, name, &usable);
  if (rc < 0) return rc;
  // A null name does not get this far: vrx_volume_usable fails for it with "volume not selected.".
  snprintf(in->new_volume, VRX_VOLUME_BUFFER_SIZE, "%s", name);
  in->current_volume = in->new_volume;
  return 0;
}

// Sets the length back but keeps the allocated room, so the next statement writes into the same
// memory.
void clear_output(VrxInterpreter* in) {
  if (in->output == nullptr) return;
  in->output->length = 0;
  if (in->output->text != nullptr) in->output->text[0] = 0;
}

// A parser of its own, on the heap: its node pool and lexer are large.
struct OwnParser {
  T_VRX_PARSER* p = nullptr;
  int init(char* err) {
    p = new (std::nothrow) T_VRX_PARSER;
    // The comma expression sets the message but returns -8 in place of the result of
    // vrxc_set_message.
    if (p == nullptr) return vrxc_set_message(err, "insufficient working memory (C2142)."), -8;
    int rc = vrx_parser_init(err, p);
    if (rc < 0) {
      // A parser whose init failed is deleted without vrx_parser_free, and the null pointer keeps
      // the destructor from touching it again.
      delete p;
      p = nullptr;
    }
    return rc;
  }
  ~OwnParser() {
    if (p == nullptr) return;
    vrx_parser_free(p);
    delete p;
  }
};

// Writes one trace line for a failed statement, such as "NAME/ message". Codes without a display
// name and failures without a message leave no line.
void trace_failure(int code, const char* message) {
  const char* name = vrx_statement_display_name(code);
  if (name == nullptr || message[0] == 0) return;
  char line[256];
  snprintf(line, sizeof line, "%s/ %s", name, message);
  // A message may have several lines, as append_message joins them with newlines; blanks keep the
  // trace at one line for each failure.
  for (char* c = line; *c; c++)
    if (*c == '\n' || *c == '\r') *c = ' ';
  ts_time_trace_file("%s\n", line);
}

}  // namespace

// Runs one parsed node by its code. Control statements come back here for their inner nodes, so
// the message and the output are emptied for every nested statement as well. top goes to the
// executors that take it: 1 from the statement loops, 0 inside a compound.
int vrx_execute_statement(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top) {
  err[0] = 0;
  clear_output(in);
  int code = node->code;
  // Read anew on each call, so a USE VOLUME takes effect from the next statement on, also within a
  // block or script.
  const char* volume = in->current_volume != nullptr ? in->current_volume : "";
  // Returns directly, so a missing volume is not written to the failure trace.
  if (needs_volume(code) && volume[0] == 0) return vrxc_set_message(err, "no volume selected.");
  int rc;
  const intptr_t* a = node->args;
  switch (code) {
    case VRX_EMPTY_STATEMENT:
      // Still has an effect: message and output were emptied above.
      return 0;
    case VRX_USE_VOLUME:
      rc = use_volume(err, in, node->text);
      break;
    case VRX_CREATE_VOLUME:
      rc = vrx_exec_create_volume(err, text_slot(a[1]), (int)a[0], (int)a[2]);
      break;
    case VRX_CREATE_TABLE:
      // The node carries its operands in two ways: named members such as table_name and names, or
      // the numbered slots of args. The meaning of a slot depends on the code, so each case must
      // match what the parser stored for it.
      rc = vrx_exec_create_table(err, volume, node->table_name, node->names, node->values, node->item_count,
                                 (char**)a[0], (int)a[1], top);
      break;
    case VRX_CREATE_INDEX:
      rc = vrx_exec_create_index(err, volume, node->table_name, node->object_name, node->names, node->item_count, top);
      break;
    case VRX_DROP_TABLE:
      rc = vrx_exec_drop_table(err, volume, text_slot(a[0]), (int)a[1], top);
      break;
    case VRX_DROP_INDEX:
      rc = vrx_exec_drop_index(err, volume, text_slot(a[0]), text_slot(a[1]), top);
      break;
    case VRX_CREATE_VIEW:
      rc = vrx_exec_create_view(err, volume, text_slot(a[0]), text_slot(a[1]), (char**)a[2], (char**)a[3],
                                (int)a[4], top);
      break;
    case VRX_DROP_VIEW:
      rc = vrx_exec_drop_view(err, volume, text_slot(a[0]), (int)a[1], top);
      break;
    case VRX_TRUNCATE_TABLE:
      rc = vrx_exec_truncate_table(err, volume, node->table_name);
      break;
    case VRX_RUN:
      // Uses the same interpreter, so a USE VOLUME in the script stays in force after it.
      rc = vrx_run_script_file(err, in, node->text);
      break;
    case VRX_INSERT_INTO:
      rc = vrx_exec_insert(err, volume, node->table_name, node->field_names, node->values, node->value_lengths,
                           node->language, node->charset, top);
      break;
    case VRX_UPDATE:
      rc = vrx_exec_update(err, volume, node->table_name, node->field_names, node->condition, node->values,
                           node->value_lengths, node->item_count, node->limit, node->language, node->charset, top);
      break;
    case VRX_DELETE:
      rc = vrx_exec_delete_where(err, volume, text_slot(a[0]), text_slot(a[1]), (int)a[2], (int)a[3], top);
      break;
    case VRX_DELETE_OTHER:
      rc = vrx_exec_delete_by_id(err, volume, text_slot(a[0]), (int32_t*)a[1], (int)a[2], (int)a[3], top);
      break;
    case VRX_EMPTY_TRASH_BOX:
      rc = vrx_exec_empty_trash_box(err, volume, text_slot(a[0]), (int)a[1], top);
      break;
    case VRX_UNDELETE:
      rc = vrx_exec_undelete(err, volume, text_slot(a[0]), (int32_t*)a[1], (int)a[2], top);
      break;
    case VRX_OPTIMIZE_TABLE:
      rc = vrx_exec_optimize_table(err, volume, node->table_name);
      break;
    case VRX_BUILD_INDEX:
      rc = vrx_exec_build_index(err, volume, node->table_name, node->field_name, node->text, top);
      break;
    case VRX_LOAD_META_FIELD:
      rc = vrx_exec_load_meta_field(err, volume, text_slot(a[0]), text_slot(a[1]));
      break;
    case VRX_SELECT:
    case VRX_RETRIEVE: {
      // Both statements share one listing form and one executor signature. They page through more
      // and second_continuation, while VIEW INDEX and EXTRACT KEYWORD use first_continuation.
      VrxListing listing = vrx_listing_from_args(a);
      rc = (code == VRX_SELECT ? vrx_exec_select : vrx_exec_retrieve)(err, volume, &listing, in->output, &in->more,
                                                                     &in->second_continuation);
      break;
    }
    case VRX_VIEW_INDEX:
      rc = vrx_exec_view_index(err, volume, a, &in->first_continuation, in->output, &in->more);
      break;
    case VRX_EDIT_INDEX:
      rc = vrx_exec_edit_index(err, volume, a);
      break;
    case VRX_PUT_INDEX_SUMMARY:
      rc = vrx_exec_put_index_summary(err, volume, a);
      break;
    case VRX_EXTRACT_KEYWORD:
      rc = vrx_exec_extract_keyword(err, a, &in->first_continuation, in->output, &in->more);
      break;
    case VRX_EXPAND_QUERY:
      rc = vrx_exec_expand_query(err, a, in->output);
      break;
    case VRX_MONITOR_THREADS:
      rc = vrx_exec_monitor_threads(err, in->output);
      break;
    case VRX_RELOAD_USER_DIC:
      rc = vrx_exec_reload_user_dic(err, a);
      break;
    case VRX_CONTROL_MORPHEME:
      rc = vrx_exec_control_morpheme(err, a);
      break;
    case VRX_BUILD_DATA:
      rc = vrx_exec_build_suggestion_data(err, volume, node->table_name, node->names, node->item_count, node->limit,
                                          node->language, node->charset);
      break;
    case VRX_EXPLAIN:
      rc = vrx_exec_explain(err, volume, text_slot(a[0]), (int)a[1], in->output);
      break;
    case VRX_SHOW_TABLES:
      rc = vrx_exec_show_tables(err, volume, in->output);
      break;
    case VRX_SHOW_VOLUMES:
      rc = vrx_exec_show_volumes(err, in->output);
      break;
    case VRX_SHOW_SCHEDULES:
      rc = vrx_exec_show_schedules(err, in->output);
      break;
    case VRX_SCHEDULE:
      rc = vrx_exec_schedule(err, a[0] != 0 ? text_slot(a[0]) : nullptr, (int)a[1], (int)a[2], text_slot(a[3]));
      break;
    case VRX_ATTACH_SCHEDULE:
      rc = vrx_exec_attach_schedule(err, text_slot(a[0]), (int)a[1], text_slot(a[2]), (int)a[3], (int)a[4],
                                    (int)a[5], (int)a[6], (int)a[7]);
      break;
    case VRX_BLOCK:
      rc = vrx_run_block(err, in, node, top);
      break;
    case VRX_COMPOUND:
      rc = vrx_run_compound(err, in, node);
      break;
    case VRX_IF:
      rc = vrx_run_conditional(err, in, node, top);
      break;
    case VRX_DUMP_TO:
      rc = vrx_run_with_output_file(err, in, node, top);
      break;
    case VRX_ECHO:
      // The text is an argument and not the format, so percent signs in it are printed as they
      // are. It goes to the trace and not to the statement's output.
      ts_time_trace("%s\n", node->text != nullptr ? node->text : "");
      rc = 0;
      break;
    case VRX_EXEC:
      // The thread's depth is asked as well as the interpreter's flag, so a command reached
      // through a nested run of a remote statement is also passed on as remote.
      rc = vrx_exec_os_command(err, text_slot(a[0]), in->remote || t_remote_depth > 0, in->output);
      break;
    case VRX_SHOW_CONF:
      rc = vrx_exec_show_conf(err, node->variant, in->output);
      break;
    case VRX_RECONFIGURE:
      rc = vrx_exec_reconfigure(err, text_slot(a[0]));
      break;
    case VRX_EXTRACT_FEATURES:
      rc = vrx_exec_extract_features(err);
      break;
    case VRX_COPY_VOLUME:
      rc = vrx_exec_copy_volume(err, a);
      break;
    case VRX_PING:
      rc = vrx_exec_ping(err, text_slot(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]));
      break;
    case VRX_PROBE_PAGE:
      rc = vrx_exec_probe_page(err, volume, a, in->output);
      break;
    case VRX_PROBE_RECORD:
    case VRX_PROBE_POST_CHAIN:
    case VRX_PROBE_FREE_PAGES:
    case VRX_PROBE_CLOB:
    case VRX_PROBE_UNDO_LOG:
    case VRX_PROBE_REDO_LOG:
      // These probes share one executor, which gets the code to tell them apart.
      rc = vrx_exec_probe_text(err, volume, code, a, in->output);
      break;
    case VRX_AGE_TABLE:
      rc = vrx_exec_age_table(err, volume, a);
      break;
    case VRX_VERIFY_POST:
      rc = vrx_exec_verify_post(err, volume, text_slot(a[0]), text_slot(a[1]), (int)a[2], (int)a[3], (int)a[4]);
      break;
    case VRX_VERIFY_CLOB:
      rc = vrx_exec_verify_clob(err, volume, text_slot(a[0]), (int)a[1]);
      break;
    case VRX_MONITOR_VOLUME:
      rc = vrx_exec_monitor_volume(err, a, in->output);
      break;
    case VRX_MONITOR_HANDLES:
      rc = vrx_exec_monitor_handles(err, a, in->output);
      break;
    case VRX_MONITOR_BUFFER_CACHE:
      rc = vrx_exec_monitor_buffer_cache(err, in->output);
      break;
    case VRX_MONITOR_FREE_PAGE:
      rc = vrx_exec_monitor_free_page(err, volume, a, in->output);
      break;
    case VRX_MONITOR_WORKING_MEMORY:
      rc = vrx_exec_monitor_working_memory(err, in->output);
      break;
    case VRX_CREATE_CHANGE_LOG:
      rc = vrx_exec_create_change_log(err, a);
      break;
    case VRX_SWAP_VOLUME:
      rc = vrx_exec_swap_volume(err, a);
      break;
    case VRX_COMPARE_VOLUME:
      rc = vrx_exec_compare_volume(err, a);
      break;
    case VRX_ATTACH_VOLUME:
      rc = vrx_exec_attach_volume(err, a);
      break;
    case VRX_RECOVER_VOLUME:
      // The second grammar variant is turned into a flag here; other variants pass false.
      rc = vrx_exec_recover_volume(err, volume, node->variant == 2);
      break;
    case VRX_UNRECOVER_VOLUME:
      rc = vrx_exec_unrecover_volume(err, volume, node->variant == 2);
      break;
    case VRX_SYNC:
      rc = vrx_exec_sync(err, (int)a[0], in->output);
      break;
    case VRX_CREATE_GATEWAY:
      rc = gw_create_gateway(err, volume, node->table_name, node->object_name, node->variant, a, node->item_count,
                             top);
      break;
    case VRX_DROP_GATEWAY:
      rc = gw_drop_gateway(err, volume, a, top);
      break;
    case VRX_IMPORT_RECORDS:
      rc = gw_import_records(err, volume, a, top);
      break;
    case VRX_EXPORT_RECORDS:
      rc = vrx_exec_export_records(err, volume, a);
      break;
    case VRX_CREATE_WATCHER:
    case VRX_DROP_WATCHER:
    case VRX_RESTART_WATCHER:
    case VRX_UNNOTIFY_WATCHER:
      rc = gw_watcher_command(err, code, a);
      break;
    case VRX_NOTIFY_WATCHER:
      rc = gw_notify_watcher(err, volume, a);
      break;
    case VRX_IMPORT_USING_WATCHER:
      rc = gw_import_using_watcher(err, volume, a, top);
      break;
    default:
      // Two kinds of code end up here. Those listed in without_executor or lacking a display name
      // are unknown and return untraced; a named code without a case gets the other message and
      // passes through the common exit.
      if (without_executor(code) || vrx_statement_display_name(code) == nullptr)
        return vrxc_set_message(err, "unknown VRX query %d.", code);
      rc = vrxc_set_message(err, "not supported in this version.");
      break;
  }
  // Every nesting level passes here, so a failure inside a block or script can be traced for the
  // inner statement and again for the one around it.
  if (rc < 0) trace_failure(code, err);
  return rc;
}

// Parses and runs a single statement from text, starting at *position. The caller drives a longer
// text by calling again with the position and continuation values it got back, until *end is 1.
int vrx_evaluate_statement(char* err, const char* current_volume, const char* text, int64_t length, int* end,
                           int* more, VrxPosition* position, int* first_continuation, int* second_continuation,
                           char* reply_tag, char* new_volume, VrxOutput* output, int remote) {
  // Must come before the interpreter is set up, because scope.on also covers a remote statement
  // further up on this thread and is copied into it.
  RemoteScope scope(remote != 0);
  if (reply_tag != nullptr) reply_tag[0] = 0;
  snprintf(new_volume, VRX_VOLUME_BUFFER_SIZE, "%s", current_volume != nullptr ? current_volume : "");
  *end = 0;
  *more = 0;
  // Filled by position, so the values must follow the member order of VrxInterpreter. The two
  // zeros are more and run_depth.
  VrxInterpreter in = {0, *first_continuation, *second_continuation, new_volume, new_volume, output, 0, scope.on};
  // The new-volume buffer is both the current volume and where USE VOLUME
  // writes: the current name was copied into it first.
  OwnParser own;
  int rc = own.init(err);
  if (rc < 0) return rc;
  T_VRX_PARSER* p = own.p;
  vrx_parser_open_string(p, text, length);
  // Restores line and column along with the offset, so messages give places in the whole text and
  // not relative to this call.
  vrx_lexer_set_position(&p->lexer, position->offset, position->line, position->column);
  T_VRX_STATEMENT node;
  rc = vrx_parse_statement(err, p, &node);
  // A result of 1 means that no statement is left. The position stays as it was, and nothing is
  // executed.
  if (rc == 1) {
    *end = 1;
    return 0;
  }
  if (rc < 0) return rc;
  rc = vrx_execute_statement(err, &in, &node, 1);
  // A failure leaves position and continuation values as the caller passed them, and *more at 0.
  // The volume name is not put back: a statement that changed it before failing has already
  // written to new_volume.
  if (rc >= 0) {
    vrx_lexer_get_position(&p->lexer, &position->offset, &position->line, &position->column);
    *first_continuation = in.first_continuation;
    *second_continuation = in.second_continuation;
    *more = in.more;
  }
  return rc;
}

// Parses and runs statement by statement, so everything before a syntax error has already taken
// effect when the error is found. Returns the last statement's result, or 0 when there was none.
int vrx_run_statements(char* err, VrxInterpreter* in, T_VRX_PARSER* p) {
  int result = 0;
  T_VRX_STATEMENT node;
  for (;;) {
    int rc = vrx_parse_statement(err, p, &node);
    if (rc == 1) return result;
    if (rc < 0) return rc;
    rc = vrx_execute_statement(err, in, &node, 1);
    if (rc < 0) return rc;
    result = rc;
  }
}

int vrx_run_script_file(char* err, VrxInterpreter* in, const char* path) {
  // A script that runs itself, directly or through others, would recurse
  // until the stack is gone.
  if (in->run_depth >= VRX_MAX_RUN_DEPTH)
    return vrxc_set_message(err, "too many nested RUN statements (at most %d).", VRX_MAX_RUN_DEPTH);
  OwnParser own;
  int rc = own.init(err);
  if (rc < 0) return rc;
  T_VRX_PARSER* p = own.p;
  // Fails before run_depth is raised, so this early return needs no decrement.
  if ((rc = vrx_parser_open_file(err, p, path != nullptr ? path : "")) < 0) return rc;
  // Raised around the run alone and lowered before the result is looked at, so a failing script
  // leaves the depth as it found it.
  in->run_depth++;
  rc = vrx_run_statements(err, in, p);
  in->run_depth--;
  // Nothing the script produced reaches the caller as output, and a listing that stopped after its
  // first page is not continued.
  in->more = 0;
  clear_output(in);
  if (rc >= 0) {
    vrx_parser_close(p);
    return 0;
  }
  // A parse message of the script carries its own place; any other gets
  // the place where the script stopped.
  const char* base = vrx_lexer_source_name(&p->lexer);
  size_t n = strlen(base);
  // A message that already starts with this script's name and "(" is left alone. One from a nested
  // script starts with another name and gets this place in front, as in "a(5:1) b(2:3) text",
  // which shows the chain of RUN statements.
  if (!(strncmp(err, base, n) == 0 && err[n] == '(')) {
    char message[VRXC_ERROR_BUFFER_SIZE];
    // Copied first, because the new message is written into the same buffer the old one is read
    // from.
    snprintf(message, sizeof message, "%s", err);
    vrxc_set_message(err, "%s(%d:%d) %s", base, vrx_lexer_line(&p->lexer), vrx_lexer_column(&p->lexer), message);
  }
  // Closed last on this path, since the name, line and column above are read from its lexer.
  vrx_parser_close(p);
  return rc;
}
