// The matches a grouped count found, kept for the search that comes right
// after it in one run of a connection's requests, so that a page's facets
// and its hits cost one evaluation of their query.
//
// Invariants:
// - Matches are kept only while the socket server says the next request
//   of the run already waits whole and is a search (hzRequestStarts(true)
//   before the count): ranking every match pays only when a search takes
//   them. They are offered to that next request alone: the start of any later
//   request, and the end of the run, drop them. Nothing is kept between
//   runs or for in-process callers, which never start a request.
// - A search takes them only for the same handle, volume, table, composed
//   where and order texts, and the keyword room they were evaluated with;
//   taking them empties the slot whether they fit or not. The kept
//   evaluation is one ranked retrieval of every match, so the search's page
//   is a slice of it equal to its own retrieval of the page (the rank order
//   is total), and its counts and hits come from one state of the table.
// - The state is per thread: a server worker serves one connection's run
//   at a time, and each request runs on the worker that read it.
#ifndef INDEXER_HZ_KEPT_MATCHES_H
#define INDEXER_HZ_KEPT_MATCHES_H

#include <string>
#include <vector>

struct HwziHandle;

// The keyword room of a kept evaluation: the room a socket client's search
// asks with.
constexpr int kKeptTermRoom = 4096;

struct KeptMatches {
  const HwziHandle* handle = nullptr;
  int volumeId = 0, tableId = 0;
  std::string where, order;
  std::vector<int> ids;         // every match, in rank order
  std::vector<unsigned> ranks;  // parallel to ids
  int total = 0;
  std::vector<char> terms;      // kKeptTermRoom bytes, as the engine wrote them
  int termLength = 0, termCount = 0;
};

// The server's marks of a run: before each request, with whether the whole
// of the next one already waits and is a search; and when the run ends.
void hzRequestStarts(bool nextIsSearch);
void hzRunEnds();
// Whether the current request may keep matches for the next one.
bool hzMayKeepMatches();
void hzKeepMatches(KeptMatches&& matches);
// The kept matches when they are this search's (the slot is emptied
// either way); false otherwise.
bool hzTakeKeptMatches(const HwziHandle* handle, int volumeId, int tableId, const std::string& where,
                       const std::string& order, KeptMatches* out);

#endif
