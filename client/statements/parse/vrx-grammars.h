// The grammars of the single statements, each entered after its leading
// keywords (vrx-keywords.cpp) and reading the rest of its statement with
// the final ";".
#ifndef CLIENT_STATEMENTS_PARSE_VRX_GRAMMARS_H
#define CLIENT_STATEMENTS_PARSE_VRX_GRAMMARS_H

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

// The source of COPY VOLUME: [ "//" host ":" [port] "/" | "/" ] name.
int vrx_parse_volume_address(char* err, T_VRX_PARSER* p, char** host, int* port, char** name);

#endif
