// The grammars of the single statements, each entered after its leading
// keywords (vrx-keywords.cpp) and reading the rest of its statement with
// the final ";".
#ifndef CLIENT_STATEMENTS_PARSE_VRX_GRAMMARS_H
#define CLIENT_STATEMENTS_PARSE_VRX_GRAMMARS_H

#include <stdint.h>

#include <vector>

#include "client/statements/parse/vrx-parser.h"

// Volume statements. Argument slots of the node:
// - CREATE VOLUME: [0] mode (0 plain, 1 IF NOT EXISTS, 2 BY FORCE), [1]
//   name, [2] initial size in MB (0: none);
// - COMPARE VOLUME: [0] [1] the volumes, [2] segment (-1: none), [3] "AGE"
//   or "", [4] limit (1: none);
// - COPY VOLUME: [0] source, [1] source host ("" here), [2] source port
//   (0 here), [3] target, [4] INCREMENTALLY, [5] logging (1 ON), [6] dirty
//   reads (1 ALLOW), [7] USING CHANGE LOG, [8] buffer bytes (4096), [9]
//   receive rate, [10] update rate;
// - SWAP VOLUME: [0] [1] the volumes, [2] TO "ORIGINAL";
// - ATTACH VOLUME: [0] name, [1] the value after the comma;
// - CREATE CHANGE LOG: [0] volume.
// USE VOLUME keeps its name in text, RECOVER and UNRECOVER their BY FORCE
// (2) in variant.
int vrx_parse_use_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_create_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_compare_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_show_volumes(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_copy_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_swap_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_recover_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_unrecover_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_attach_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_create_change_log(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Table definitions:
// - CREATE TABLE: table_name, names (field names), values (their words
//   joined by one blank), item_count; [0] the constraint entries (an
//   array of word arrays: the kind text, the name, then the kind's
//   members), [1] their count;
// - CREATE INDEX: object_name (the index), table_name, names, item_count;
// - CREATE VIEW: [0] "MERGE", [1] the view, [2] volume names ("" for a
//   member without one), [3] table names, [4] the member count;
// - DROP TABLE and DROP VIEW: [0] the name, [1] IF EXISTS; DROP INDEX: [0]
//   the table, [1] the index.
constexpr int VRX_MAX_FIELDS = 256;
constexpr int VRX_MAX_CONSTRAINTS = 256;
constexpr int VRX_MAX_REMOTE_LIST = 2048;
constexpr int VRX_MAX_VIEW_MEMBERS = 1024;
int vrx_parse_create_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_create_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_create_view(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_drop_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_drop_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_drop_view(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
// TRUNCATE TABLE: table_name.
int vrx_parse_truncate_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Record statements:
// - INSERT INTO: table_name, field_names (joined by one blank), values,
//   value_lengths, item_count, language, charset;
// - UPDATE: as INSERT INTO, and condition (the WHERE text, "" without
//   one), limit (0 without LIMIT);
// - DELETE FROM (VRX_DELETE): [0] table, [1] WHERE text, [2] limit, [3]
//   INTO TRASH BOX; DELETE ids (VRX_DELETE_OTHER): [0] table, [1] int32
//   row ids, [2] their count, [3] INTO TRASH BOX;
// - EMPTY ... TRASH BOX: [0] table, [1] limit;
// - UNDELETE: [0] table, [1] int32 row ids, [2] their count (0 for "*");
// - SELECT and RETRIEVE: [0] table, [1] field list ("*" or names joined by
//   one blank), [2] WHERE text, "" or "TRASHBOX", [3] page offset (0), [4]
//   page length (20), [5] "LITERAL", "CSV" or "CLUSTERED", [6] cluster
//   field (""), [7] cluster count (10).
// A WHERE text is the source as written from just after WHERE to the last
// character of the token before the stop word or ";".
int vrx_parse_insert(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_update(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_delete(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_empty_trash_box(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_undelete(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_select(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_retrieve(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
// 0 with the WHERE text, 1 (text "") when no WHERE follows; the condition
// ends at ";" or a word that is one of the stop words (any case), left
// unread; a quoted string never ends it.
int vrx_parse_where_text(char* err, T_VRX_PARSER* p, const char* const* stops, int count, char** text);
bool vrx_is_stop_word(const char* const* stops, int count, const char* text);

// Statements on a table as a whole:
// - OPTIMIZE TABLE: table_name;
// - DESCRIBE, DESC, EXPLAIN: [0] the name, [1] 1 with MORE;
// - SHOW TABLES, LIST TABLES: nothing;
// - LOAD META FIELD: [0] table, [1] field;
// - AGE TABLE: [0] table, [1] field names, [2] their count (-1 for "*", 0
//   without FOR), [3] SKIPPING (10);
// - BUILD INDEX: table_name, field_name (""), text (the PRINTING TO file,
//   "").
int vrx_parse_optimize_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_describe(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_show_tables(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_load_meta_field(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_age_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_build_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Configuration and schedules:
// - SHOW CONF: variant 1 with IN DETAIL;
// - SCHEDULE: [0] name or null, [1] first and [2] last entry number (-1
//   both for "*", 0 both with a name), [3] "ON" or "OFF";
// - SHOW SCHEDULES: nothing;
// - ATTACH SCHEDULE: [0] name, [1] 1 for ON STARTUP, [2] the action text,
//   [3] period in seconds, [4] weekday, [5] day of the month, [6] hour,
//   [7] minute (-1 each when the time form does not name it);
// - RECONFIGURE: [0] the configuration text as typed.
int vrx_parse_show_conf(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_schedule(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_show_schedules(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_attach_schedule(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_schedule_time(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_reconfigure(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
// 0 Sunday .. 6 Saturday for SUN/SUNDAY .. SAT/SATURDAY (any case), else -1.
int vrx_weekday_number(const char* word);

// Utility statements:
// - RUN: text (the script file, quoted or a raw word);
// - SYNC: [0] 1 with OUT;
// - ECHO: text (a string);
// - EXEC: [0] the command (a string);
// - PING: [0] host ("" for this host), [1] port, [2] LIMIT (0 without).
// A PING host is the texts of the tokens before ":" joined without a
// separator, at most VRX_MAX_HOST_LENGTH characters.
constexpr int VRX_MAX_HOST_LENGTH = 511;
int vrx_parse_run(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_sync(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_echo(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_exec(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_ping(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_host_port(char* err, T_VRX_PARSER* p, char** host, int* port);
// EXTRACT FEATURES FROM RECORD n [name]: [0] the record number, [1] the
// name ("" when absent).
int vrx_parse_extract_features(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Gateways and export:
// - CREATE GATEWAY: variant and [0] the source type, table_name,
//   object_name and [1] the gateway; FILE SYSTEM (item_count 10): [2] the
//   field names joined by one blank, [3] int32 mark group of each name,
//   [4] the name count, [5] start marks (MARC specs, variables), [6] end
//   marks (null for MARC), [7] int32 modes, [8] the group count, [9] the
//   format; a database (item_count 7): [2] source name, [3] mapping count,
//   [4] columns, [5] int format ids (0: none), [6] field names; NOTES
//   (item_count 7): [2] "00000000000000", [3] the source string, [4]
//   count, [5] value texts, [6] field names;
// - DROP GATEWAY: [0] table, [1] gateway;
// - EXPORT RECORDS: [0] table, [1] target folder, [2] LIMIT (0), [3]
//   FILESIZE (VRX_EXPORT_FILE_SIZE), [4] field names, [5] start marks, [6]
//   end marks, [7] their count (one name per mark group).
constexpr int VRX_EXPORT_FILE_SIZE = 4194304;
struct VrxFieldMarks {
  std::vector<char*> names;
  std::vector<int32_t> groups;  // of each name
  std::vector<char*> starts, ends;
  std::vector<int32_t> modes;
  int group_count = 0;
};
// A field mark list: groups "name {, name} = 'start' ['end'] [mode]", the
// comma between groups optional, up to a ";" (unread). Every name is
// checked against the others; a start mark "\n" is a line feed.
int vrx_parse_field_marks(char* err, T_VRX_PARSER* p, VrxFieldMarks* marks);
int vrx_parse_create_gateway(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_drop_gateway(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_export_records(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Imports and watchers (all slots in args):
// - IMPORT RECORDS FROM (code VRX_IMPORT_RECORDS): [0] source type, [1]..[4]
//   the connection values (none for FILE SYSTEM; [4] only for a kind of
//   four), [5] target count n, then arrays of n: [6] tables, [7] gateways,
//   [8] first and [9] second SELECT words ("" when absent), [10]
//   "INSERT", "UPDATE" or "DELETE", int32 [11] limits, [12] languages,
//   [13] charsets (0 when absent);
// - IMPORT RECORDS FROM NOTES: [0] 6, [1]..[3] the values, [4] table, [5]
//   gateway, [6] "ALL", "LATEST" or "", [7] limit, [8] language, [9]
//   charset;
// - IMPORT RECORDS USING WATCHER and UPDATE t WATCHING (code
//   VRX_IMPORT_USING_WATCHER), in order: type, the values (3 or 4), for
//   MYSQL the SELECT string, table, gateway, limit, seconds, language,
//   charset, write method, the handling text ("%s###%s###%s###" or "");
// - CREATE WATCHER: [0] type, [1].. the values, the ON string in [4] for
//   ORACLE and [5] for DB2; DROP WATCHER: [0] type, [1].. the values;
// - RESTART and UNNOTIFY WATCHER, in order: type, the values (DB2 three),
//   the trailing string ("");
// - NOTIFY WATCHER, in order: type, the values, then for EXCHANGE the key
//   field, the two FROM parts, event, WITH, SELECT, OF and TO; for the
//   others arrays of key fields, key columns and key references, their
//   count, OF, TO, arrays of view field texts and view references, the
//   view group count.
// ORACLE's values are the service name, user, password; a DB2 clause of
// three strings has "" as its fourth.
constexpr int VRX_MAX_VIEW_GROUPS = 256;
int vrx_parse_import(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_import_records_from(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_import_using_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
// After UPDATE table WATCHING.
int vrx_parse_update_watching(char* err, T_VRX_PARSER* p, char* table, T_VRX_STATEMENT* node);
int vrx_parse_create_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_drop_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_restart_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_notify_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_unnotify_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Monitors, probes and checks (all slots in args):
// - MONITOR VOLUME: [0] volume, [1] segment (-1), [2] "PAGEMAP" or
//   "PAGEAGE"; MONITOR ... HANDLES: [0] "SESSION", "VOLUME", "TABLE" or
//   "ALL"; MONITOR FREE PAGE: [0] volume, [1] table, [2] field ("" each
//   when absent); THREADS, BUFFER CACHE, WORKING MEMORY, KEY CACHE, POST
//   CACHE: nothing;
// - PROBE PAGE: [0] 1 or 2 numbers, [1] n, [2] m, [3] PAGEOFFSET (0), [4]
//   PAGELENGTH (VRX_PROBE_PAGE_LENGTH); PROBE RECORD and TABLE RECORD:
//   [0] n, [1] m; PROBE POST CHAIN: [0] table, [1] field, [2] key number;
//   PROBE FREE PAGES: [0] table, [1] field (""); PROBE CLOB: [0] table, [1]
//   first record (0), [2] count (VRX_PROBE_CLOB_COUNT); PROBE UNDO LOG and
//   REDO LOG: [0] the log file number;
// - VERIFY POST: [0] table, [1] field (""), [2] OFFSET (0), [3] LIMIT (0),
//   [4] 1 with VERBOSE; VERIFY CLOB: [0] table, [1] LIMIT (0).
// A number the grammar needs and does not find refuses the statement.
constexpr int VRX_PROBE_PAGE_LENGTH = 16384;
constexpr int VRX_PROBE_CLOB_COUNT = 20;
int vrx_parse_monitor(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_page(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_record(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_table_record(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_post_chain(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_free_pages(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_clob(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_undo_log(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_probe_redo_log(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_verify_post(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_verify_clob(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Index and keyword statements (all slots in args):
// - VIEW INDEX: [0] table, [1] field, [2] the keyword, pattern or COUNT
//   pattern ("" without one; not set for KEYNO), [3] the KEYNO number, [4]
//   the mode, [5] PAGEOFFSET (0), [6] PAGELENGTH (VRX_VIEW_PAGE_LENGTH;
//   not taken by COUNT and KEYNO);
// - EDIT INDEX: [0] "DELETE" or "INSERT", [1] table, [2] field, [3]
//   keyword; DELETE [4] int32 row ids (null without a list), [5] their
//   count (VRX_EDIT_ALL_POSTS without a list); INSERT [4] the row id, [5]
//   uint16 positions (null without a list), [6] their count (0);
// - PUT INDEX SUMMARY: [0] table, [1] field, [2] the target file;
// - EXTRACT KEYWORDS: [0] "DOCUMENT" or "QUERY", [1] the text, [2]
//   language, [3] charset (0 each when absent), [4] PAGELENGTH
//   (VRX_EXTRACT_PAGE_LENGTH), [5] COMPOUND_LEVEL (-1);
// - EXPAND QUERY: [0] the text, [1] language, [2] charset.
enum VrxViewIndexMode {
  VRX_VIEW_KEYWORD = 0,
  VRX_VIEW_PATTERN = 1,
  VRX_VIEW_ALL_KEYS = 2,
  VRX_VIEW_COUNT = 3,
  VRX_VIEW_KEY_NUMBER = 4,
};
constexpr int VRX_VIEW_PAGE_LENGTH = 30;
constexpr int VRX_EXTRACT_PAGE_LENGTH = 20;
constexpr int VRX_EDIT_ALL_POSTS = 2147483647;
int vrx_parse_view_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_edit_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_put_index_summary(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_extract_keywords(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_expand_query(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Dictionary statements:
// - CONTROL MORPHEME DICTIONARY: [0] "LOAD", [1] the value, [2] language,
//   [3] charset;
// - CONTROL QUERY SUGGESTION DICTIONARY (BUILD DATA): table_name, names
//   (the fields), item_count, limit (0), language, charset;
// - RELOAD USER DIC: [0] the value, [1] "COINED WORD", "STOP WORD",
//   "SYNONYM" or "WORD WEIGHT", [2] language, [3] charset.
int vrx_parse_control_morpheme(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_control_suggestion(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_reload_user_dic(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Control statements:
// - block and compound: [0] the inner nodes (T_VRX_STATEMENT**), [1] their
//   count; a compound holds only codes of vrx_statement_compoundable;
// - IF: [0] the condition (VrxCondition*), [1] the then-node, [2] the
//   else-node or null;
// - DUMP TO: [0] the file name, [1] the inner node.
enum VrxOperator {
  VRX_OP_LT = 2,
  VRX_OP_LE = 3,
  VRX_OP_EQ = 4,
  VRX_OP_GE = 5,
  VRX_OP_GT = 6,
  VRX_OP_CONTAINS = 7,      // "]", shown as ">>"
  VRX_OP_NOT_CONTAINS = 8,  // "[", shown as "<<"
};
enum VrxOperandKind { VRX_OPERAND_TEXT = 0, VRX_OPERAND_TRUTH = 1, VRX_OPERAND_QUERY = 9 };
struct VrxOperand {
  int kind;
  char* text;  // TEXT and QUERY
  int length;
  int value;   // TRUTH
};
struct VrxCondition {
  int op;
  VrxOperand* left;
  VrxOperand* right;
};
bool vrx_statement_compoundable(int code);
int vrx_parse_block(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_compound(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_if(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_dump(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
int vrx_parse_condition(char* err, T_VRX_PARSER* p, VrxCondition* c);
// The first statement of text parses: 0; else the parse message behind
// "QUERY(): ". A text without a statement passes.
int vrx_check_statement_text(char* err, const char* text);

// The source of COPY VOLUME: [ "//" host ":" [port] "/" | "/" ] name.
int vrx_parse_volume_address(char* err, T_VRX_PARSER* p, char** host, int* port, char** name);

#endif
