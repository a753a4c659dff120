// HwzsIndex: TQV-S's client of the indexing engine, the one object behind
// both of its seams: the pages' and the thumbnails' IndexClient and the
// program's ShellIndex. Every call goes to the hwzs library (indexer-client/
// hwzs.h), and so over the indexing socket to the server inside TQV-I.
//
// Invariants:
// - Every value handed back is copied out of the handle's answer memory
//   before the call returns, so one object serves every worker.
// - A handle a page gives back is kept for the next page (at most
//   HWZS_INDEX_POOL_MAX of them, each for at most HWZS_INDEX_POOL_IDLE_MS
//   unused), so that a page costs the engine no handle of its own, no table
//   opened anew and no connection: an IndexHandle names the pool's entry.
//   A handle goes back to the pool as a new one is: a highlight scheme set
//   on it is unset before the next use's first call, in one write with
//   that call, and when the unset fails the next use gets a new handle
//   before that call's answer is used; so no use finds the scheme of the
//   use before it.
//   A kept handle the engine no longer holds (the engine started again, or
//   dropped it when idle) is replaced, once, when the first call of its new
//   use meets the engine's "wrong handle" text, and the call is sent again;
//   any later such failure is the page's, and the handle is not kept.
//   finalize destroys every kept handle.
// - hwzs writes up to HWZ_ERRBUF_SIZE bytes of text; each call reads it into
//   a buffer of that size and copies it into the caller's INDEX_ERRBUF_SIZE
//   buffer cut to fit, so no text overruns a seam's buffer.
// - No array is sized from a caller's count beyond the named limits below:
//   a request past them fails with a text before hwzs is called.
// - A page's batch (beginBatch .. endBatch) keeps countFieldGroups,
//   submitQuery2, getByIDs and the highlight scheme's three calls and
//   sends them in one hwzs batch at endBatch: one write, the replies read
//   in order. What each call was given is copied when it is kept; its
//   results reach the caller's objects at endBatch. Any other call while a
//   batch is open fails.
#ifndef SERVER_TQVS_HWZS_H
#define SERVER_TQVS_HWZS_H

#include <stdint.h>

#include <mutex>
#include <vector>

#include "server/tqvs-index.h"
#include "webserver/pages/index-client.h"

// The most hits one query asks for (the server's own cap).
constexpr int HWZS_INDEX_MAX_HITS = 10000;
// The most ids one column read asks for.
constexpr int HWZS_INDEX_MAX_IDS = 10000;
// The room for the highlight terms of a query.
constexpr int HWZS_INDEX_HIGHLIGHT_SIZE = 4096;
// The most handles kept for the next pages (the server's workers and the
// thumbnails' each use one at a time), and how long one is kept unused:
// well within the engine's own idle time for handles.
constexpr int HWZS_INDEX_POOL_MAX = 40;
constexpr int64_t HWZS_INDEX_POOL_IDLE_MS = 5 * 60 * 1000;

class HwzsIndex : public IndexClient, public ShellIndex {
 public:
  // ShellIndex
  int initialize(char* errbuf, const char* launchToken) override;
  int finalize(char* errbuf) override;
  int openItemByID(char* errbuf, IndexHandle h, int volume, int table, int32_t id) override;
  int openItemByKey(char* errbuf, IndexHandle h, int volume, int table,
                    const std::string& key) override;
  int openUpperFolderByID(char* errbuf, IndexHandle h, int volume, int table,
                          int32_t id) override;
  int attachFileToMailByID(char* errbuf, IndexHandle h, int volume, int table,
                           int32_t id) override;

  // both
  int createHandle(char* errbuf, IndexHandle* handle) override;
  int destroyHandle(char* errbuf, IndexHandle handle) override;

  // IndexClient
  int submitQuery(char* errbuf, IndexHandle handle, int volume, int table, int firstHit,
                  int maxHits, const std::string& where, const std::string& order,
                  IndexHits* hits) override;
  int submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                   IndexHits* hits) override;
  int getByID(char* errbuf, IndexHandle handle, int volume, int table, int32_t id,
              const std::string& fields, ItemFieldValues* out) override;
  int getByKey(char* errbuf, IndexHandle handle, int volume, int table, const std::string& key,
               const std::string& fields, ItemFieldValues* out) override;
  // One request a HWZ_MAX_READ_IDS items (a reply cut by its size limit
  // goes on from the first item it did not hold).
  int getByIDs(char* errbuf, IndexHandle handle, int volume, int table, const std::vector<int32_t>& ids,
               const std::string& fields, std::vector<ItemRead>* out) override;
  int getFieldColumnByIDs(char* errbuf, IndexHandle handle, int volume, int table,
                          const std::vector<int32_t>& ids, const std::string& field,
                          std::vector<std::string>* out) override;
  int getItemCount(char* errbuf, IndexHandle handle, int volume, int table,
                   int32_t* count) override;
  int getStatus(char* errbuf, IndexHandle handle, const std::string& name, std::string* value) override;
  int setHighlightSchemeField(char* errbuf, IndexHandle handle, int table,
                              const std::string& fields,
                              const std::vector<int32_t>& kinds) override;
  int setHighlightSchemeKeyword(char* errbuf, IndexHandle handle, int table,
                                const std::string& words, const std::string& open,
                                const std::string& close) override;
  int unsetHighlightScheme(char* errbuf, IndexHandle handle, int table) override;
  int saveItemAsFileByKey(char* errbuf, IndexHandle handle, int volume, int table,
                          const std::string& key, const std::string& path) override;
  // One request: the engine counts, so no limit on the matches applies.
  int countFieldValues(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                       const std::string& field, int prefixLength, IndexGroups* out) override;
  // The same: one request and one search for all the fields.
  int countFieldGroups(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                       const std::vector<IndexGroupField>& fields, std::vector<IndexGroups>* out) override;
  void beginBatch(IndexHandle handle) override;
  int endBatch(char* errbuf, IndexHandle handle) override;

  // The handles kept now (for tests).
  int keptHandles();

  struct Entry;
  struct Op;

 private:
  // What a call is, for its run after the unset its handle's last use left
  // due: a read, a page's batch of calls, or an action on the desktop
  // (opening, attaching, saving an item), which must not be done twice.
  enum class CallKind { kRead, kPage, kAction };
  // Runs one hwzs call on the handle (see the invariants), or a page's
  // batch of calls together; its text reaches errbuf cut to the seam's
  // buffer.
  template <typename Call>
  int onHandle(char* errbuf, IndexHandle handle, Call call, CallKind kind = CallKind::kRead);
  // Keeps op while the handle's batch is open; else runs it at once.
  int submit(char* errbuf, IndexHandle handle, Op op);
  void destroyKept();

  std::mutex poolLock_;
  std::vector<Entry*> pool_;
};

// The program's one client.
HwzsIndex& hwzsIndex();

#endif
