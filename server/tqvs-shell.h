// The program TQV-S: one copy per user (the "TQV-S" instance lock,
// platform/ipc), its window "TQV-S" served by its window loop,
// the settings of SOFTWARE\TQV, the icon list, the indexing socket client,
// the HTTP server with 30 workers bound to the page entries and the
// thumbnails, and the browser opened on the search page unless the product
// was started at logon.
//
// Invariants:
// - The loop thread never waits on the index: item commands go to the item
//   thread (tqvs-items.h); the loop answers every record within its time-out.
// - A failed start-up sends its notice to "TQV-I" and ends the program;
//   IPC_EXIT ends it after the HTTP workers and the item thread have been
//   joined and the window socket removed.
// - Only peers of this user reach the window (the socket's peer check).
#ifndef SERVER_TQVS_SHELL_H
#define SERVER_TQVS_SHELL_H

#include <stdint.h>

#include "platform/ipc/ipc-records.h"
#include "server/tqvs-index.h"
#include "webserver/pages/index-client.h"

// Runs the program with `shell` for its own index calls and `pages` for
// those of the pages and the thumbnails; the exit status: 0 after IPC_EXIT
// or when another copy runs, 1 after a failed start-up.
int runSearchServer(const char* launchToken, ShellIndex& shell, IndexClient& pages);

#endif
