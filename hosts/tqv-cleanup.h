// What the launcher clears at shutdown: the folder of opened mail and
// saved items, and the stylesheets registered through the XML search
// interface.
//
// Invariants: nothing outside the folder meant is ever removed. The opened
// items' folder is "<runtime>/mopen", opened without following a link,
// refused unless it is this user's, and only regular files directly in it
// are unlinked, relative to its descriptor, so a link planted there (or in
// its place) can never make the launcher empty another folder. A
// stylesheet is deleted only when its name passes stylesheetNameOk, relative
// to the descriptor of "<app_path>/sample/xsl".
#ifndef HOSTS_TQV_CLEANUP_H
#define HOSTS_TQV_CLEANUP_H

#include <string>

#include "websupport/ws-stylesheet.h"  // stylesheetNameOk

// Empties and removes dir/mopen; the number of files removed, -1 when the
// folder is refused (missing counts as 0).
int clearTempOpenFolder(const std::string& runtimeDir);

// For each value name of Config\OpenAPI that holds a "/", deletes the
// stylesheet named by the part after the last "/" (when that name is sound)
// from <app_path>/sample/xsl, then removes every value of the key. The
// number of files deleted.
int clearOpenApi();

#endif
