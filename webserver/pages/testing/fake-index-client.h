// FakeIndexClient: an IndexClient for tests that answers from fixture
// records held in memory, and can be told to fail a given call.
//
// Records are (volume, table, record number, fields); a field is read by
// name, and a missing field reads as the empty text. Handles are numbers
// from 1; a call on a handle that is not open fails with "not initialized".
// Safe for several threads.
#ifndef WEBSERVER_PAGES_TESTING_FAKE_INDEX_CLIENT_H
#define WEBSERVER_PAGES_TESTING_FAKE_INDEX_CLIENT_H

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "webserver/pages/index-client.h"

struct FakeIndexRecord {
  int volume = 0;
  int table = 0;
  int32_t id = 0;
  std::map<std::string, std::string> fields;
};

class FakeIndexClient : public IndexClient {
 public:
  void addRecord(const FakeIndexRecord& record);
  // The named call ("createHandle", "getByID", ...) fails from now on with
  // `message`; an empty message ends the failure.
  void failCall(const std::string& call, const std::string& message);
  // Handles created and not yet destroyed.
  int openHandles() const;
  // Calls made so far, by name.
  int callCount(const std::string& call) const;
  // Batches ended so far, and the calls (by name) made while their handle
  // had no batch open. A batch keeps nothing: each call runs at once.
  int batchCount() const;
  int callCountOutsideBatches(const std::string& call) const;
  void beginBatch(IndexHandle handle) override;
  int endBatch(char* errbuf, IndexHandle handle) override;
  // The where text of the last index equality that submitQuery answered
  // ("" before any).
  std::string lastIndexQuery() const;

  int createHandle(char* errbuf, IndexHandle* handle) override;
  int destroyHandle(char* errbuf, IndexHandle handle) override;
  int submitQuery(char* errbuf, IndexHandle handle, int volume, int table, int firstHit,
                  int maxHits, const std::string& where, const std::string& order,
                  IndexHits* hits) override;
  int submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                   IndexHits* hits) override;
  int getByID(char* errbuf, IndexHandle handle, int volume, int table, int32_t id,
              const std::string& fields, ItemFieldValues* out) override;
  int getByKey(char* errbuf, IndexHandle handle, int volume, int table, const std::string& key,
               const std::string& fields, ItemFieldValues* out) override;
  int getFieldColumnByIDs(char* errbuf, IndexHandle handle, int volume, int table,
                          const std::vector<int32_t>& ids, const std::string& field,
                          std::vector<std::string>* out) override;
  int getItemCount(char* errbuf, IndexHandle handle, int volume, int table,
                   int32_t* count) override;
  int setHighlightSchemeField(char* errbuf, IndexHandle handle, int table,
                              const std::string& fields,
                              const std::vector<int32_t>& kinds) override;
  int setHighlightSchemeKeyword(char* errbuf, IndexHandle handle, int table,
                                const std::string& words, const std::string& open,
                                const std::string& close) override;
  int unsetHighlightScheme(char* errbuf, IndexHandle handle, int table) override;
  int saveItemAsFileByKey(char* errbuf, IndexHandle handle, int volume, int table,
                          const std::string& key, const std::string& path) override;

 private:
  struct Scheme {
    std::string words, open, close;
  };
  // Counts the call and checks the failure list and the handle; 0 to go on.
  int enter(const char* call, char* errbuf, IndexHandle handle);
  const FakeIndexRecord* find(int volume, int table, int32_t id) const;
  std::string fieldValue(IndexHandle h, const FakeIndexRecord& r, const std::string& name) const;
  int readFields(char* errbuf, IndexHandle h, const FakeIndexRecord* r,
                 const std::string& fields, ItemFieldValues* out);
  bool matches(const FakeIndexRecord& r, const IndexQuery2& q,
               const std::vector<std::string>& words,
               const std::vector<std::string>& excluded) const;

  mutable std::mutex lock_;
  // Records in the order added (the fake's relevance order); byId_ holds
  // each (volume, table, id)'s first record, so reads by id and column
  // fetches stay cheap for fixtures of many records.
  std::vector<FakeIndexRecord> records_;
  std::unordered_map<uint64_t, size_t> byId_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, int> calls_;
  std::map<std::string, int> outsideBatches_;
  std::set<IndexHandle> batched_;
  int batches_ = 0;
  std::set<IndexHandle> open_;
  std::map<std::pair<IndexHandle, int>, Scheme> schemes_;
  IndexHandle next_ = 1;
  std::string lastWhere_;
};

#endif
