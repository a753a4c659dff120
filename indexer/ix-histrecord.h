// The web history records: one visit of a web address becomes a version in
// the hist volume. The page is fetched again with its frames (at most 10,
// frames of frames not followed), its HTML kept in HIST_HTML, and a HIST
// record written with the pages' text; at most historyCacheCountLimit
// versions of an address are kept, the newest with TYPE 2 and the number
// kept in CACHE_COUNT, the others TYPE 3 (a version just stored is 200
// until the version keeping has run).
//
// Key of a version, in HIST and HIST_HTML alike: the URL, "\" and the
// visit time as 14 digits of local time.
//
// Invariants: the caller holds indexWriteMutex around indexHistoryEntry,
// so no other writer runs between the existence check and the insert;
// every loop calls historyIndexCheckpoint, so a paused scan holds it and a
// stop ends it with -1; a page that cannot be fetched is still stored
// (empty HTML, the URL's words as body); every fetch is bounded (size,
// waits, no local addresses: indexer/ix-fetch.h).
#ifndef INDEXER_IX_HISTRECORD_H
#define INDEXER_IX_HISTRECORD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"

class TS_TableSet;

// Where the versions live: the hist volume's HIST and HIST_HTML.
constexpr int kHistVolumeId = HWZI_VOLUME_HIST;
constexpr int kHistTableId = HWZI_TABLE_HIST;
constexpr int kHistHtmlTableId = HWZI_TABLE_HIST_HTML;

#define HISTORY_PAGE_MAXIMUM 512000
#define HISTORY_FRAME_LIMIT 10
// The versions of one address examined at least, whatever the limit.
#define HISTORY_VERSION_ROOM 128

// 0 stored or already there, -1 the pass must end, 1 error (logged).
// title: the history's own (code page 949); visitTime: calendar seconds;
// kind: kIndexModeRealTime or kIndexModeBulk.
int indexHistoryEntry(TS_TableSet& tables, const std::string& url, const std::string& title, int64_t visitTime,
                      int kind);

// pages[0] the main page (with a base tag inserted when it has none, empty
// when it could not be fetched), then the frames' pages. 0, or -1.
int capturePage(const std::string& url, std::vector<std::string>& pages);
// The frame addresses of a page, resolved against base, without repeats in
// byte order: the frames, or the inline frames when it has no frame.
std::vector<std::string> findFrameAddresses(const std::string& html, const std::string& base);
// The href of the page's first base tag, as the page writes it; empty when none.
std::string findBaseHref(const std::string& html);

int saveHistoryHtml(TS_TableSet& tables, const std::string& key, const std::string& html);
int indexHistoryCache(TS_TableSet& tables, const std::string& url);

// "HTM", the upper-cased extension of the last path segment (4 characters
// at most, not a script extension), or "" when that segment ends with ".".
void getUrlDocType(const std::string& url, std::string& type);
bool isScriptExtension(const std::string& upperExtension);

#endif
