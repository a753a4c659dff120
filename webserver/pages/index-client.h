// IndexClient: the calls the pages make of the indexing engine (the hwzs
// client interface), behind one seam. The product's implementation forwards
// each call to hwzs; FakeIndexClient (fake-index-client.h) answers from
// fixture records for the tests of the pages.
//
// Invariants:
// - Every call takes the caller's error buffer (INDEX_ERRBUF_SIZE bytes) and
//   the page's handle, and returns 0, or non-zero (1) with one line in the
//   buffer. createHandle and destroyHandle empty the buffer first.
// - Texts handed back stay valid until the next call on the same handle;
//   a page copies what it keeps.
// - One handle belongs to one page, used by one thread; the client object
//   itself is shared by all worker threads and must be safe for that.
#ifndef WEBSERVER_PAGES_INDEX_CLIENT_H
#define WEBSERVER_PAGES_INDEX_CLIENT_H

#include <stdint.h>

#include <string>
#include <vector>

constexpr int INDEX_ERRBUF_SIZE = 256;
// The most fields one getByID or getByKey reads.
constexpr int INDEX_MAX_FIELDS = 64;

// A client handle; INDEX_NO_HANDLE until createHandle has filled it.
using IndexHandle = intptr_t;
constexpr IndexHandle INDEX_NO_HANDLE = -1;

// The values of the requested fields of one item, in list order.
struct ItemFieldValues {
  std::vector<std::string> values;
};

// The optional further conditions of submitQuery2: three texts on the file
// and history volumes (type, second condition, label), five on the mail
// volume (type, sender, receiver, label, mail kind).
struct IndexFilterRecord {
  std::vector<std::string> texts;
};

// The arguments of submitQuery2 in their order; an empty text adds no
// condition.
struct IndexQuery2 {
  int volume = 0;
  int table = 0;
  int firstHit = 0;  // 0-based
  int maxHits = 0;
  int titleOnly = 0;
  std::string mediaType;
  std::string extensions;
  std::string folders;
  std::string startDate;  // YYYYMMDD
  std::string endDate;
  const IndexFilterRecord* filter = nullptr;
  std::string sortField;
  int descending = 0;
  std::string groupField;
  std::string words;
  std::string excludeWords;
};

// One item of getByIDs: its values, or, when it could not be read (an
// item gone since the search answers "doesnot exist"), the read's text.
struct ItemRead {
  int32_t id = 0;
  bool read = false;
  std::string failure;
  ItemFieldValues values;
};

// What submitQuery and submitQuery2 hand back.
struct IndexHits {
  std::vector<int32_t> ids;     // record numbers, at most maxHits
  std::vector<int32_t> second;  // one further value per hit
  int32_t total = 0;            // all matches
  std::string highlightWords;   // submitQuery2 only
};

// What countFieldValues hands back: each value (cut to the prefix asked
// for) with the number of matches holding it, values in byte order, and
// the number of matches counted.
struct IndexGroups {
  std::vector<std::pair<std::string, int64_t>> groups;
  int64_t total = 0;
};

// One field of countFieldGroups and the bytes its values are cut to (0:
// whole).
struct IndexGroupField {
  std::string field;
  int prefixLength = 0;
};
// The most fields one countFieldGroups counts.
constexpr int INDEX_MAX_GROUP_FIELDS = 8;

class IndexClient {
 public:
  virtual ~IndexClient() = default;

  virtual int createHandle(char* errbuf, IndexHandle* handle) = 0;
  virtual int destroyHandle(char* errbuf, IndexHandle handle) = 0;
  // The where text in the engine's query language, ordered by `order`.
  virtual int submitQuery(char* errbuf, IndexHandle handle, int volume, int table, int firstHit,
                          int maxHits, const std::string& where, const std::string& order,
                          IndexHits* hits) = 0;
  virtual int submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                           IndexHits* hits) = 0;
  // `fields` separated by blanks or tabs; at most INDEX_MAX_FIELDS.
  virtual int getByID(char* errbuf, IndexHandle handle, int volume, int table, int32_t id,
                      const std::string& fields, ItemFieldValues* out) = 0;
  virtual int getByKey(char* errbuf, IndexHandle handle, int volume, int table,
                       const std::string& key, const std::string& fields,
                       ItemFieldValues* out) = 0;
  // The fields of several items, one ItemRead an id in order, each read
  // as getByID reads it (the highlight scheme applies); an item that
  // cannot be read fails none of the others, and non-zero means none was
  // read at all. The default reads them one by one.
  virtual int getByIDs(char* errbuf, IndexHandle handle, int volume, int table, const std::vector<int32_t>& ids,
                       const std::string& fields, std::vector<ItemRead>* out);
  virtual int getFieldColumnByIDs(char* errbuf, IndexHandle handle, int volume, int table,
                                  const std::vector<int32_t>& ids, const std::string& field,
                                  std::vector<std::string>* out) = 0;
  virtual int getItemCount(char* errbuf, IndexHandle handle, int volume, int table,
                           int32_t* count) = 0;
  virtual int setHighlightSchemeField(char* errbuf, IndexHandle handle, int table,
                                      const std::string& fields,
                                      const std::vector<int32_t>& kinds) = 0;
  virtual int setHighlightSchemeKeyword(char* errbuf, IndexHandle handle, int table,
                                        const std::string& words, const std::string& open,
                                        const std::string& close) = 0;
  virtual int unsetHighlightScheme(char* errbuf, IndexHandle handle, int table) = 0;
  virtual int saveItemAsFileByKey(char* errbuf, IndexHandle handle, int volume, int table,
                                  const std::string& key, const std::string& path) = 0;
  // The facets' count: how many matches of `query` (its page and order
  // ignored) hold each value of `field`, each value cut to its first
  // `prefixLength` bytes (0: whole). A client whose engine counts by
  // itself overrides this; the default asks for every match's id and
  // reads their column (index-groups.cpp).
  virtual int countFieldValues(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                               const std::string& field, int prefixLength, IndexGroups* out);
  // The same for several fields (1..INDEX_MAX_GROUP_FIELDS) over one
  // search of the matches, one IndexGroups a field in `fields` order, all
  // of one snapshot of the index. The default searches once and reads each
  // field's column.
  virtual int countFieldGroups(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                               const std::vector<IndexGroupField>& fields, std::vector<IndexGroups>* out);
  // Calls that ask nothing of each other's answers, sent together: between
  // beginBatch and endBatch a client may keep a call's request and send it
  // with the others at endBatch, so a call's results (and its failure) are
  // known only once endBatch returned 0; its result is the first failure
  // of them all. A call may still fail at once (a request refused before
  // anything is sent): the caller checks every call and endBatch, and ends
  // a batch it began whatever failed. The default keeps nothing: each call
  // runs at once, and endBatch answers 0.
  virtual void beginBatch(IndexHandle handle) { (void)handle; }
  virtual int endBatch(char* errbuf, IndexHandle handle) {
    (void)handle;
    errbuf[0] = '\0';
    return 0;
  }
  // A status value of the indexing engine by name ("INDEX_REBUILT": the
  // volumes it found not whole and made anew, one line each, "<time>\t
  // <volume>\t<folder of the old files>"). The default, for a client
  // whose engine keeps no such state, answers "".
  virtual int getStatus(char* errbuf, IndexHandle handle, const std::string& name, std::string* value) {
    (void)errbuf, (void)handle, (void)name;
    value->clear();
    return 0;
  }
};

// The client of a server without an indexing engine: every call fails with
// "indexing engine not available". Until the socket client is linked in,
// the product's server uses it.
IndexClient& unavailableIndexClient();

#endif
