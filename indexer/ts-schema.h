// The indexing schema and the running of statement scripts.
//
// Two built-in schema sets exist, each three scripts (volumes file, mail,
// hist): the client set ('c') gives DOC, MUL, ETC and MAIL a SHARED field
// and index, the server set (any other kind) CLIENT_KEY and OWNER fields
// and indexes in their place; hist is the same in both.
//
// A script runs one statement at a time, each ending with ';', the volume
// named by its last "create volume"/"use volume" carried to the next; a
// ';' where a statement would begin starts a comment to the line end; text
// after the last ';' is not run. The output of the last statement is copied
// into the caller's buffer cut to its capacity, always NUL-terminated; a
// run without output leaves "".
// Both leave the engine link as they found it.
#ifndef INDEXER_TS_SCHEMA_H
#define INDEXER_TS_SCHEMA_H

#include <string>
#include <vector>

// The three scripts of a set, and their names "CREATE_VOLUME_FILE", ...
std::vector<std::string> builtInCreateScripts(char kind);
// The named built-in script of the set, or "" when the name is none of them.
std::string builtInScriptByName(char kind, const std::string& name);

// The output buffer of the two runners: null, or TS_SCRIPT_OUTPUT_SIZE
// bytes, which receive the last statement's output (cut to fit, always
// NUL-terminated; "" when it gave none).
#define TS_SCRIPT_OUTPUT_SIZE 65536
// 0, or the engine's negative result with its text in err; 1 when the link
// could not be opened.
int TS_RunStatement(char* err, char* output, const char* volume, const char* statement);
// 0 or 1; a failing statement leaves "\n\tquery is '...'" after the text.
int TS_RunScript(char* err, char* output, const char* script);
// Creates the volume folders (0700) and runs the set's scripts; 0 or 1.
int TS_CreateVolume(char* err, char kind);
// mkdir of the three volume folders; one that exists already is fine.
int createVolumeFolders(char* err);

// The engine configuration every script opens the link with when it is
// not open: "<program folder>/../bin/sys.rc".
std::string engineConfigPath();

#endif
