// The browsers' URL history on this system: Firefox's places.sqlite and
// Chromium's (or Chrome's) History, SQLite databases that the browser keeps
// open with exclusive locking while it runs.
//
// The stores are our own setting: the ";"-list HISTORY_STORES under
// SOFTWARE\TQV\Config\Index (HKLM), each database file with its %NAME%
// parts expanded. When it names none they are discovered under the home
// folder: each Firefox profile of profiles.ini and installs.ini (in
// ~/.mozilla/firefox and its snap and flatpak forms) that holds a
// places.sqlite, and each profile folder of Chromium and Chrome (and their
// snap and flatpak forms) that holds a History.
//
// A store is never opened in place: it is read from a copy in a fresh
// private 0700 folder, the database with its -wal and -journal files,
// copied again (3 tries, 1 s apart on the project clock) when one of them
// changed size or time during the copy or the copy fails SQLite's
// quick_check. The copy is opened read-write so that SQLite replays the
// WAL or rolls back a hot journal, then held to reads (query_only), with
// the schema untrusted and the defensive flag on and no extension loading,
// so that a crafted database runs no function of ours; the time range is
// bound as parameters. The folder and every file in it are removed before
// the read returns, on every path.
//
// Bounds: a store file above HISTORY_STORE_MAXIMUM bytes is not copied; an
// address above HISTORY_URL_MAXIMUM bytes is left out.
#ifndef INDEXER_IX_HISTSTORE_H
#define INDEXER_IX_HISTSTORE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/config/registry-values.h"

#define HISTORY_STORES_VALUE kRegHistoryStores
#define HISTORY_STORE_MAXIMUM (2LL * 1024 * 1024 * 1024)
#define HISTORY_URL_MAXIMUM 8192
#define HISTORY_INI_MAXIMUM (1024 * 1024)
#define HISTORY_COPY_TRIES 3

// One address of a history with its last visit: the URL and title in code
// page 949 (the stores hold UTF-8), the last visit in calendar seconds.
struct HistoryEntry {
  std::string url;
  std::string title;
  int64_t lastVisited = 0;
};

// The store files of the setting, or the discovered ones when it names none.
std::vector<std::string> getHistoryStores();

// The profile folders of the stores, which the detector watches: 0, or 1
// with "cannot find a web history store" (err of HWZI_ERRBUF_SIZE bytes) when
// there is none.
int getHistoryFolders(char* err, std::vector<std::string>& out);

// The entries of one store visited from..to (calendar seconds, both
// included): 0, or 1 with the reason in err.
int readHistoryStore(const std::string& path, int64_t from, int64_t to, std::vector<HistoryEntry>& out,
                     std::string& err);
// The entries of every store in store order: true when at least one store
// was read. A store that cannot be read is logged and left out.
bool readUrlHistory(std::vector<HistoryEntry>& out, int64_t from, int64_t to);

#endif
