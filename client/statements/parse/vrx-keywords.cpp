// The top-level grammar: which leading keywords lead to which statement,
// and the display names of the statement codes.
//
// A leading keyword either runs its grammar at once, or chooses among
// branches by the keywords that follow: each branch is looked ahead by its
// first keyword, then all of its keywords are read with vrx_parse_expect.
// A row with one branch and no message reads its keywords whatever follows
// (so a wrong one fails through vrx_parse_expect); a row with alternatives
// fails with its own message when none of them follows.
#include <string.h>
#include <strings.h>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-parser.h"
#include "sys/sy-file.h"

namespace {

// Turns the leading keyword of a statement into a statement code and a call of the matching
// grammar. vrx_parse_keyword_statement reads one token, find_leading looks it up in kLeading, and
// run_branch reads the branch's keywords, stores the code in the node and hands over to the
// grammar, which starts at the token after them. kDisplayNames goes the other way, from a code to
// a printable name; it is a separate table, so a new statement has to be entered there by hand as
// well.
int empty_statement(char*, T_VRX_PARSER*, T_VRX_STATEMENT*) { return 0; }

struct Branch {
  // At most three words, since the last place must stay null for run_branch to stop. Places an
  // initialiser leaves out are null, so {} means that the leading keyword alone selects the
  // grammar. In a row with a message the first word must be present, because the look-ahead
  // compares it.
  const char* words[4];  // null-ended
  // Must not be 0 for a real branch: the search in vrx_parse_keyword_statement takes 0 for the end
  // of the row.
  int code;
  VrxGrammar grammar;
};

struct Leading {
  // Alternatives share one row and so behave alike: DESCRIBE, DESC and EXPLAIN all give
  // VRX_EXPLAIN.
  const char* keywords[4];  // null-ended alternatives of the leading word
  // PROBE fills all eight places and so has no entry with code 0; the range loop that walks the
  // row ends at the array's bound instead. A ninth branch needs a larger array.
  Branch branches[8];       // code 0 ends the list
  // A row with one branch may carry a message too: NOTIFY followed by another word then fails with
  // "WATCHER expected." and not through vrx_parse_expect.
  const char* message;      // when no alternative follows; null: read the one branch
};

// Punctuation is looked up like words: "{", "(" and ";" are tokens of their own, already read when
// the grammar starts. Within a row that has a message the first words must differ, because the
// choice rests on that word alone: of two branches with the same first word the second could not
// be reached.
const Leading kLeading[] = {
    {{"AGE"}, {{{"TABLE"}, VRX_AGE_TABLE, vrx_parse_age_table}}, nullptr},
    {{"ATTACH"}, {{{"SCHEDULE"}, VRX_ATTACH_SCHEDULE, vrx_parse_attach_schedule}, {{"VOLUME"}, VRX_ATTACH_VOLUME, vrx_parse_attach_volume}}, "SCHEDULE|VOLUME expected."},
    {{"{"}, {{{}, VRX_BLOCK, vrx_parse_block}}, nullptr},
    {{"("}, {{{}, VRX_COMPOUND, vrx_parse_compound}}, nullptr},
    {{";"}, {{{}, VRX_EMPTY_STATEMENT, empty_statement}}, nullptr},
    {{"EMPTY"}, {{{}, VRX_EMPTY_TRASH_BOX, vrx_parse_empty_trash_box}}, nullptr},
    {{"CONTROL"},
     {{{"MORPHEME", "DICTIONARY"}, VRX_CONTROL_MORPHEME, vrx_parse_control_morpheme}, {{"QUERY", "SUGGESTION", "DICTIONARY"}, VRX_BUILD_DATA, vrx_parse_control_suggestion}},
     "SYNONYM|MORPHEME|QUERY expected."},
    {{"COMPARE"}, {{{"VOLUME"}, VRX_COMPARE_VOLUME, vrx_parse_compare_volume}}, nullptr},
    {{"COPY"}, {{{}, VRX_COPY_VOLUME, vrx_parse_copy_volume}}, nullptr},
    {{"CREATE"},
     {{{"TABLE"}, VRX_CREATE_TABLE, vrx_parse_create_table},
      {{"GATEWAY"}, VRX_CREATE_GATEWAY, vrx_parse_create_gateway},
      {{"INDEX"}, VRX_CREATE_INDEX, vrx_parse_create_index},
      {{"VIEW"}, VRX_CREATE_VIEW, vrx_parse_create_view},
      {{"VOLUME"}, VRX_CREATE_VOLUME, vrx_parse_create_volume},
      {{"CHANGE", "LOG"}, VRX_CREATE_CHANGE_LOG, vrx_parse_create_change_log},
      {{"WATCHER"}, VRX_CREATE_WATCHER, vrx_parse_create_watcher}},
     "TABLE|GATEWAY|INDEX|VIEW|VOLUME|WATCHER expected."},
    {{"DELETE"}, {{{}, VRX_DELETE, vrx_parse_delete}}, nullptr},
    {{"DESCRIBE", "DESC", "EXPLAIN"}, {{{}, VRX_EXPLAIN, vrx_parse_describe}}, nullptr},
    {{"DROP"},
     {{{"TABLE"}, VRX_DROP_TABLE, vrx_parse_drop_table},
      {{"INDEX"}, VRX_DROP_INDEX, vrx_parse_drop_index},
      {{"GATEWAY"}, VRX_DROP_GATEWAY, vrx_parse_drop_gateway},
      {{"VIEW"}, VRX_DROP_VIEW, vrx_parse_drop_view},
      {{"WATCHER"}, VRX_DROP_WATCHER, vrx_parse_drop_watcher}},
     "TABLE|INDEX|GATEWAY|WATCHER expected."},
    {{"DUMP"}, {{{}, VRX_DUMP_TO, vrx_parse_dump}}, nullptr},
    {{"ECHO"}, {{{}, VRX_ECHO, vrx_parse_echo}}, nullptr},
    {{"EDIT"}, {{{"INDEX"}, VRX_EDIT_INDEX, vrx_parse_edit_index}}, nullptr},
    {{"EXPAND"}, {{{"QUERY"}, VRX_EXPAND_QUERY, vrx_parse_expand_query}}, nullptr},
    {{"EXEC"}, {{{}, VRX_EXEC, vrx_parse_exec}}, nullptr},
    {{"EXPORT"}, {{{"RECORDS"}, VRX_EXPORT_RECORDS, vrx_parse_export_records}}, nullptr},
    {{"EXTRACT"},
     {{{"KEYWORDS"}, VRX_EXTRACT_KEYWORD, vrx_parse_extract_keywords}, {{"FEATURES"}, VRX_EXTRACT_FEATURES, vrx_parse_extract_features}},
     "KEYWORDS|FEATURES expected."},
    {{"IF"}, {{{}, VRX_IF, vrx_parse_if}}, nullptr},
    {{"IMPORT"}, {{{}, VRX_IMPORT_RECORDS, vrx_parse_import}}, nullptr},
    {{"INSERT"}, {{{"INTO"}, VRX_INSERT_INTO, vrx_parse_insert}}, nullptr},
    {{"LIST", "SHOW"},
     {{{"VOLUMES"}, VRX_SHOW_VOLUMES, vrx_parse_show_volumes},
      {{"TABLES"}, VRX_SHOW_TABLES, vrx_parse_show_tables},
      {{"SCHEDULES"}, VRX_SHOW_SCHEDULES, vrx_parse_show_schedules},
      {{"CONF"}, VRX_SHOW_CONF, vrx_parse_show_conf}},
     "VOLUMES|TABLES|SCHEDULES expected."},
    {{"LOAD"}, {{{"META", "FIELD"}, VRX_LOAD_META_FIELD, vrx_parse_load_meta_field}}, nullptr},
    {{"MONITOR"}, {{{}, VRX_MONITOR_THREADS, vrx_parse_monitor}}, nullptr},
    {{"NOTIFY"}, {{{"WATCHER"}, VRX_NOTIFY_WATCHER, vrx_parse_notify_watcher}}, "WATCHER expected."},
    {{"UNNOTIFY"}, {{{"WATCHER"}, VRX_UNNOTIFY_WATCHER, vrx_parse_unnotify_watcher}}, "WATCHER expected."},
    {{"OPTIMIZE"}, {{{"TABLE"}, VRX_OPTIMIZE_TABLE, vrx_parse_optimize_table}}, nullptr},
    {{"PROBE"},
     {{{"CLOB"}, VRX_PROBE_CLOB, vrx_parse_probe_clob},
      {{"FREE", "PAGES"}, VRX_PROBE_FREE_PAGES, vrx_parse_probe_free_pages},
      {{"PAGE"}, VRX_PROBE_PAGE, vrx_parse_probe_page},
      {{"RECORD"}, VRX_PROBE_RECORD, vrx_parse_probe_record},
      {{"TABLE", "RECORD"}, VRX_PROBE_TABLE_RECORD, vrx_parse_probe_table_record},
      {{"UNDO", "LOG"}, VRX_PROBE_UNDO_LOG, vrx_parse_probe_undo_log},
      {{"REDO", "LOG"}, VRX_PROBE_REDO_LOG, vrx_parse_probe_redo_log},
      {{"POST", "CHAIN"}, VRX_PROBE_POST_CHAIN, vrx_parse_probe_post_chain}},
     "unexpected."},
    {{"PUT"}, {{{"INDEX", "SUMMARY"}, VRX_PUT_INDEX_SUMMARY, vrx_parse_put_index_summary}}, nullptr},
    {{"PING"}, {{{}, VRX_PING, vrx_parse_ping}}, nullptr},
    {{"RECOVER"}, {{{}, VRX_RECOVER_VOLUME, vrx_parse_recover_volume}}, nullptr},
    {{"RECONFIGURE"}, {{{}, VRX_RECONFIGURE, vrx_parse_reconfigure}}, nullptr},
    {{"RELOAD"}, {{{"USER", "DIC"}, VRX_RELOAD_USER_DIC, vrx_parse_reload_user_dic}}, nullptr},
    {{"RESTART"}, {{{"WATCHER"}, VRX_RESTART_WATCHER, vrx_parse_restart_watcher}}, "WATCHER expected."},
    {{"RETRIEVE"}, {{{}, VRX_RETRIEVE, vrx_parse_retrieve}}, nullptr},
    {{"RUN"}, {{{}, VRX_RUN, vrx_parse_run}}, nullptr},
    {{"SCHEDULE"}, {{{}, VRX_SCHEDULE, vrx_parse_schedule}}, nullptr},
    {{"SELECT"}, {{{}, VRX_SELECT, vrx_parse_select}}, nullptr},
    {{"SWAP"}, {{{"VOLUME"}, VRX_SWAP_VOLUME, vrx_parse_swap_volume}}, nullptr},
    {{"SYNC"}, {{{}, VRX_SYNC, vrx_parse_sync}}, nullptr},
    {{"TRUNCATE"}, {{{"TABLE"}, VRX_TRUNCATE_TABLE, vrx_parse_truncate_table}}, nullptr},
    {{"UNDELETE"}, {{{}, VRX_UNDELETE, vrx_parse_undelete}}, nullptr},
    {{"UNRECOVER"}, {{{}, VRX_UNRECOVER_VOLUME, vrx_parse_unrecover_volume}}, nullptr},
    {{"UPDATE"}, {{{}, VRX_UPDATE, vrx_parse_update}}, nullptr},
    {{"USE"}, {{{"VOLUME"}, VRX_USE_VOLUME, vrx_parse_use_volume}}, nullptr},
    {{"VERIFY"}, {{{"POST"}, VRX_VERIFY_POST, vrx_parse_verify_post}, {{"CLOB"}, VRX_VERIFY_CLOB, vrx_parse_verify_clob}}, "POST|CLOB expected."},
    {{"VIEW"}, {{{"INDEX"}, VRX_VIEW_INDEX, vrx_parse_view_index}}, nullptr},
};

// Compares in any letter case, so "select" finds SELECT, and stops at the first match. The result
// points into the constant table and stays valid when the token text is overwritten.
const Leading* find_leading(const char* word) {
  for (const Leading& l : kLeading)
    for (const char* const* k = l.keywords; *k != nullptr; k++)
      if (strcasecmp(*k, word) == 0) return &l;
  return nullptr;
}

// Reads the branch's words from the first one, which the look-ahead has put back. PROBE FREE PAGES
// is chosen at FREE, then FREE and PAGES are both read here; with another word after FREE the call
// fails at PAGES without trying other branches.
int run_branch(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node, const Branch& b) {
  for (const char* const* w = b.words; *w != nullptr; w++) {
    int rc = vrx_parse_expect(err, p, *w);
    if (rc < 0) return rc;
  }
  // Set after the keywords have matched and before the grammar runs, so a wrong keyword leaves the
  // node's code as it was, and a code written by the grammar itself would stand.
  node->code = b.code;
  int rc = b.grammar(err, p, node);
  // Positive results are folded into 0, because a 1 from vrx_parse_keyword_statement means that
  // the input ended before a statement.
  return rc < 0 ? rc : 0;
}

struct DisplayName {
  int code;
  const char* name;
};
// The codes are plain numbers here, so a changed constant is not followed. Two codes may share a
// name, as 2010 and 2011 do.
const DisplayName kDisplayNames[] = {
    {1000, "USE VOLUME"},        {1001, "CREATE VOLUME"},     {1002, "COMPARE VOLUME"},
    {1003, "SHOW VOLUMES"},      {1005, "COPY VOLUME"},       {1006, "SWAP VOLUME"},
    {1007, "RECOVER VOLUME"},    {1008, "UNRECOVER VOLUME"},  {1009, "ATTACH VOLUME"},
    {2000, "CREATE TABLE"},      {2001, "CREATE INDEX"},      {2002, "DROP TABLE"},
    {2003, "OPTIMIZE TABLE"},    {2004, "CREATE GATEWAY"},    {2005, "EXPLAIN"},
    {2006, "SHOW TABLES"},       {2007, "BUILD INDEX"},       {2008, "IMPORT RECORDS"},
    {2009, "INSERT INTO"},       {2010, "DELETE"},            {2011, "DELETE"},
    {2012, "EMPTY TRASH BOX"},   {2013, "UNDELETE"},          {2014, "TRUNCATE TABLE"},
    {2015, "SELECT"},            {2016, "RETRIEVE"},          {2017, "UPDATE"},
    {2018, "VIEW INDEX"},        {2019, "EDIT INDEX"},        {2021, "VERIFY POST"},
    {2022, "CREATE VIEW"},       {2023, "DROP VIEW"},         {2024, "LOAD META FIELD"},
    {2025, "EXPORT RECORDS"},    {2026, "AGE TABLE"},         {2027, "PUT INDEX SUMMARY"},
    {2028, "CREATE CHANGE LOG"}, {2029, "DROP GATEWAY"},      {2030, "DROP INDEX"},
    {4000, "CREATE WATCHER"},    {4001, "DROP WATCHER"},      {4002, "RESTART WATCHER"},
    {4003, "NOTIFY WATCHER"},    {4004, "UNNOTIFY WATCHER"},  {4005, "IMPORT USING WATCHER"},
    {6000, "MONITOR THREADS"},   {6001, "MONITOR VOLUME"},    {6002, "MONITOR BUFFER CACHE"},
    {6003, "MONITOR WORKING MEMORY"}, {6004, "MONITOR HANDLES"}, {6007, "MONITOR FREE PAGE"},
    {6009, "VERIFY CLOB"},       {6010, "PROBE POST CHAIN"},  {6011, "PROBE PAGE"},
    {6012, "PROBE FREE PAGES"},  {6013, "PROBE CLOB"},        {6014, "PROBE UNDO LOG"},
    {6015, "PROBE REDO LOG"},    {6016, "PROBE RECORD"},      {8001, "BUILD DATA"},
    {8002, "CONTROL MORPHEME"},  {8003, "RELOAD USER DIC"},   {8004, "EXTRACT KEYWORD"},
    {8005, "EXPAND QUERY"},      {8006, "EXTRACT FEATURES"},  {10000, "SYNC"},
    {10001, "EXEC"},             {10002, "PING"},             {10004, "ECHO"},
    {10005, "SCHEDULE"},         {10006, "SHOW SCHEDULES"},   {10007, "ATTACH SCHEDULE"},
    {10008, "SHOW CONF"},        {10009, "RECONFIGURE"},
};

}  // namespace

// A code without a row, 1004 for instance, gives null, so callers must be ready for it.
const char* vrx_statement_display_name(int code) {
  for (const DisplayName& d : kDisplayNames)
    if (d.code == code) return d.name;
  return nullptr;
}

int vrx_parse_keyword_statement(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  VrxToken t;
  int rc = vrx_lexer_next_token(err, &p->lexer, 0, &t);
  // A 1, the end of the input, goes back to the caller with the node untouched.
  if (rc != 0) return rc;
  // Looked up before the look-ahead below, which reuses the lexer's token buffer and so overwrites
  // t.text.
  const Leading* l = find_leading(t.text);
  if (l == nullptr) {
    char shown[32];
    // A token has no length limit, so a shortened copy that fits 32 bytes goes into the message.
    sy_shorten_name(shown, sizeof shown, t.text);
    return vrx_parse_message(err, p, "unknown keyword '%s'.", shown);
  }
  if (l->message == nullptr) return run_branch(err, p, node, l->branches[0]);
  for (const Branch& b : l->branches) {
    if (b.code == 0) break;
    // The look-ahead is false at the end of the input as well, so a lone CREATE falls through to
    // the row's message.
    if (vrx_lexer_peek_word(&p->lexer, b.words[0])) return run_branch(err, p, node, b);
  }
  return vrx_parse_message(err, p, "%s", l->message);
}
