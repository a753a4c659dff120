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

// The source of COPY VOLUME: [ "//" host ":" [port] "/" | "/" ] name.
int vrx_parse_volume_address(char* err, T_VRX_PARSER* p, char** host, int* port, char** name);

#endif
