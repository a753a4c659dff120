// The statement node that the statement grammars fill and the executors
// read, and the statement codes.
//
// Invariants: a node starts cleared to zero, so a field a statement does
// not use is 0 or null; every text and list a node points to lives in the
// parser's node pool and stays valid until the same parser parses its next
// statement; the argument record holds pointer-sized slots, so a slot may
// carry a text or a number.
#ifndef CLIENT_STATEMENTS_PARSE_VRX_STATEMENT_H
#define CLIENT_STATEMENTS_PARSE_VRX_STATEMENT_H

#include <stdint.h>

// Statement codes, grouped: 1000s volumes, 2000s tables and records, 4000s
// watchers, 6000s monitoring and probing, 8000s dictionaries and text
// analysis, 10000s system utilities, 12000s control statements.
enum VrxStatementCode {
  VRX_USE_VOLUME = 1000,
  VRX_CREATE_VOLUME = 1001,
  VRX_COMPARE_VOLUME = 1002,
  VRX_SHOW_VOLUMES = 1003,
  VRX_COPY_VOLUME = 1005,
  VRX_SWAP_VOLUME = 1006,
  VRX_RECOVER_VOLUME = 1007,
  VRX_UNRECOVER_VOLUME = 1008,
  VRX_ATTACH_VOLUME = 1009,
  VRX_CREATE_TABLE = 2000,
  VRX_CREATE_INDEX = 2001,
  VRX_DROP_TABLE = 2002,
  VRX_OPTIMIZE_TABLE = 2003,
  VRX_CREATE_GATEWAY = 2004,
  VRX_EXPLAIN = 2005,
  VRX_SHOW_TABLES = 2006,
  VRX_BUILD_INDEX = 2007,
  VRX_IMPORT_RECORDS = 2008,
  VRX_INSERT_INTO = 2009,
  VRX_DELETE = 2010,
  VRX_DELETE_OTHER = 2011,
  VRX_EMPTY_TRASH_BOX = 2012,
  VRX_UNDELETE = 2013,
  VRX_TRUNCATE_TABLE = 2014,
  VRX_SELECT = 2015,
  VRX_RETRIEVE = 2016,
  VRX_UPDATE = 2017,
  VRX_VIEW_INDEX = 2018,
  VRX_EDIT_INDEX = 2019,
  VRX_DUMP_TO = 2020,
  VRX_VERIFY_POST = 2021,
  VRX_CREATE_VIEW = 2022,
  VRX_DROP_VIEW = 2023,
  VRX_LOAD_META_FIELD = 2024,
  VRX_EXPORT_RECORDS = 2025,
  VRX_AGE_TABLE = 2026,
  VRX_PUT_INDEX_SUMMARY = 2027,
  VRX_CREATE_CHANGE_LOG = 2028,
  VRX_DROP_GATEWAY = 2029,
  VRX_DROP_INDEX = 2030,
  VRX_CREATE_WATCHER = 4000,
  VRX_DROP_WATCHER = 4001,
  VRX_RESTART_WATCHER = 4002,
  VRX_NOTIFY_WATCHER = 4003,
  VRX_UNNOTIFY_WATCHER = 4004,
  VRX_IMPORT_USING_WATCHER = 4005,
  VRX_MONITOR_THREADS = 6000,
  VRX_MONITOR_VOLUME = 6001,
  VRX_MONITOR_BUFFER_CACHE = 6002,
  VRX_MONITOR_WORKING_MEMORY = 6003,
  VRX_MONITOR_HANDLES = 6004,
  VRX_MONITOR_KEY_CACHE = 6005,
  VRX_MONITOR_POST_CACHE = 6006,
  VRX_MONITOR_FREE_PAGE = 6007,
  VRX_VERIFY_CLOB = 6009,
  VRX_PROBE_POST_CHAIN = 6010,
  VRX_PROBE_PAGE = 6011,
  VRX_PROBE_FREE_PAGES = 6012,
  VRX_PROBE_CLOB = 6013,
  VRX_PROBE_UNDO_LOG = 6014,
  VRX_PROBE_REDO_LOG = 6015,
  VRX_PROBE_RECORD = 6016,
  VRX_PROBE_TABLE_RECORD = 6017,
  VRX_BUILD_DATA = 8001,
  VRX_CONTROL_MORPHEME = 8002,
  VRX_RELOAD_USER_DIC = 8003,
  VRX_EXTRACT_KEYWORD = 8004,
  VRX_EXPAND_QUERY = 8005,
  VRX_EXTRACT_FEATURES = 8006,
  VRX_SYNC = 10000,
  VRX_EXEC = 10001,
  VRX_PING = 10002,
  VRX_RUN = 10003,
  VRX_ECHO = 10004,
  VRX_SCHEDULE = 10005,
  VRX_SHOW_SCHEDULES = 10006,
  VRX_ATTACH_SCHEDULE = 10007,
  VRX_SHOW_CONF = 10008,
  VRX_RECONFIGURE = 10009,
  VRX_EMPTY_STATEMENT = 12000,
  VRX_BLOCK = 12001,
  VRX_COMPOUND = 12002,
  VRX_IF = 12003,
};

// The sources of gateways and imports.
enum VRX_SOURCE_TYPE {
  VRX_SOURCE_FILE_SYSTEM = 0,
  VRX_SOURCE_ORACLE = 1,
  VRX_SOURCE_MYSQL = 2,
  VRX_SOURCE_SQLSERVER = 3,
  VRX_SOURCE_DB2 = 4,
  VRX_SOURCE_SYBASE = 5,
  VRX_SOURCE_NOTES = 6,
  VRX_SOURCE_EXCHANGE = 7,
  VRX_SOURCE_CUBRID = 8,
};
// The layouts of a file-system gateway.
enum VRX_FILE_FORMAT {
  VRX_FORMAT_LINE_STARTS = 0,
  VRX_FORMAT_LINE_ENDS = 1,
  VRX_FORMAT_STARTS = 2,
  VRX_FORMAT_ENDS = 3,
  VRX_FORMAT_FILE_VARIABLES = 4,
  VRX_FORMAT_XML_VARIABLES = 5,
  VRX_FORMAT_MARC = 6,
};
// How a field mark's value is read.
enum VRX_MARK_MODE {
  VRX_MARK_LITERAL = 0,
  VRX_MARK_REFERENCE = 1,
  VRX_MARK_SHORT_REFERENCE = 2,
};
// How a watcher import writes.
enum VRX_WRITE_METHOD {
  VRX_WRITE_UNBUFFERED = 0,
  VRX_WRITE_BUFFERED = 1,
  VRX_WRITE_BUFFERED1 = 2,
  VRX_WRITE_UNBUFFERED2 = 3,
};

// Slots of the argument record.
constexpr int VRX_STATEMENT_ARGS = 32;

struct T_VRX_STATEMENT {
  int32_t code;
  int32_t variant;
  int32_t language;  // 0: no LANGUAGE clause
  int32_t charset;   // 0: no CHARSET clause
  char* table_name;
  char* field_name;
  char* object_name;
  char* text;
  int32_t limit;  // 0: no LIMIT clause
  char* condition;
  int32_t item_count;
  char* field_names;
  int32_t* value_lengths;
  char** names;
  char** values;
  intptr_t args[VRX_STATEMENT_ARGS];
};

// The name written into the trace file when a statement of the code
// fails; null for the codes that write none and for unknown ones.
const char* vrx_statement_display_name(int code);

#endif
