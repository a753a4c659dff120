// Paths kept in our own registry values (platform/registry), for the
// indexers: outside programs' settings are copied into values under
// SOFTWARE\TQV, never read from the programs' own files.
//
// A path value is a text of at most 1024 bytes; "%NAME%" parts are
// replaced by the environment variable NAME (an unset one is left as it
// is); one trailing '/' is removed.
#ifndef INDEXER_IZ_REGISTRY_H
#define INDEXER_IZ_REGISTRY_H

#include <string>
#include <vector>

// 0, or 1 with "cannot read '%s'\n\terror code is %d" (the value name).
int readRegistryPath(char* err, int hive, const char* subkey, const char* name, std::string& out);

// The path value name of every direct subkey of key, in the registry's
// order, into out (cleared first); a subkey whose value cannot be read adds
// nothing. 1 with "cannot read '%s'\n\terror code is %d" (the key) when the
// key cannot be read, or "zero list" when it has no subkeys.
int readSubkeyPaths(char* err, int hive, const char* key, const char* name, std::vector<std::string>& out);

// The %NAME% expansion of a value.
std::string expandEnvironment(const std::string& text);

// The items of a ";"-list value, each trimmed of blanks and tabs and
// expanded; empty items left out.
std::vector<std::string> splitPathList(const std::string& list);

#endif
