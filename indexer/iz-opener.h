// Opening items on the user's desktop: the opener program (xdg-open) and
// the mail composer (xdg-email --attach) started from an argument vector,
// returning once the program has started.
//
// Invariants:
// - The caller waits at most kHelperStartMs (clock milliseconds) for an
//   immediate failure; a program still running then is handed to a reaper
//   thread, which waits for it at most kChildLimitMs in all and stops it
//   after that. Every child is reaped.
// - Only absolute paths reach the opener as paths, and from the history
//   volume only "http://" and "https://" addresses (checked by the callers
//   through izIsOpenablePath and izIsWebAddress).
#ifndef INDEXER_IZ_OPENER_H
#define INDEXER_IZ_OPENER_H

#include <stdint.h>

#include <string>
#include <vector>

constexpr int64_t kHelperStartMs = 2000;

// 0 once the program runs or ended with status 0; 1 with a text in err
// when it cannot be started or ended at once with another status.
int startItemHelper(char* err, const std::vector<std::string>& argv);

bool izIsOpenablePath(const std::string& path);
bool izIsWebAddress(const std::string& url);

#endif
