// The dictionary statements: RELOAD USER DIC (one of the keyword
// extraction's four user dictionaries), CONTROL MORPHEME DICTIONARY (the
// coined word dictionary) and BUILD DATA (the term-suggestion data, built
// by the module "vrx002.mod" of the data location, loaded for the one
// statement).
//
// Invariants: none of them writes to the statement's output; a reload
// that fails leaves no trace line; the suggestion module is unloaded on
// every path after it loaded, so it keeps nothing in this process.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_DICTIONARY_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_DICTIONARY_H

#include <stdint.h>

// The term-suggestion module, its entry and its role in messages.
constexpr const char* VRX_SUGGESTION_MODULE = "vrx002.mod";
constexpr const char* VRX_SUGGESTION_ENTRY = "__vrs_main";
constexpr const char* VRX_SUGGESTION_ROLE = "term suggestion";

// The entry of the module: error buffer, the kernel workspace, volume,
// table, field names and their count, limit, language and charset ids; 0
// or more on success.
typedef int (*VrxSuggestionMain)(char* err, void* workspace, const char* volume, const char* table,
                                 char** fields, int field_count, int limit, int language, int charset);

// RELOAD USER DIC with the grammar's slots (vrx-grammars.h).
int vrx_exec_reload_user_dic(char* err, const intptr_t* args);
// CONTROL MORPHEME DICTIONARY with the grammar's slots.
int vrx_exec_control_morpheme(char* err, const intptr_t* args);
// BUILD DATA on the current volume.
int vrx_exec_build_suggestion_data(char* err, const char* volume, const char* table, char** fields, int field_count,
                                   int limit, int language, int charset);
// Loads the module from data_location, runs its entry and unloads it; a
// language of 0 becomes the configured one.
int vrx_load_term_suggestion_module(char* err, void* workspace, const char* data_location, const char* volume,
                                    const char* table, char** fields, int field_count, int limit, int language,
                                    int charset);

#endif
