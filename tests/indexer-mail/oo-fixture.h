// The fixture of the Outlook indexer's tests: the engine fixture of the
// Outlook Express tests (records, settings, log), with the indexer's
// reader replaced by FakeOutlookSource, an in-memory set of stores that
// the test changes between passes, and a checkpoint the test can make end
// a pass after a number of calls.
//
// The fake hands out what a store walk hands out (entry ids of 48
// upper-case hexadecimal characters made from the store's record key and
// a node id, folder paths joined with "\") and counts how often each
// message was read, so a test sees what a pass read again.
#ifndef TESTS_INDEXER_MAIL_OO_FIXTURE_H
#define TESTS_INDEXER_MAIL_OO_FIXTURE_H

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "indexer/mail/ml-oo-index.h"
#include "indexer/mail/ml-outlook.h"
#include "tests/indexer-mail/oe-fixture.h"

namespace ootest {

struct FakeMessage {
  uint32_t nid;
  OutlookMail mail;
  // Thrown by ReadMailById, to stand for a fault inside the reader.
  std::function<void()> fault;
};

struct FakeFolder {
  std::string name;
  uint32_t nid = 0, parent = 0;  // parent 0: below the store's top
  std::vector<FakeMessage> messages;
};

struct FakeStore {
  std::string name;
  std::string key;  // 16 bytes
  std::vector<FakeFolder> folders;
  bool opens = true, lists = true;
};

inline std::string entryHex(const std::string& key, uint32_t nid) { return hexEncode(outlookEntryId(key, nid)); }

inline OutlookMail mailOf(const std::string& subject, int64_t time, const std::string& body = "body") {
  OutlookMail m;
  m.subject = subject;
  m.time = time;
  m.sender = "Ann###ann@example.com";
  m.to = "Bob###bob@example.com";
  m.body = body;
  m.size = 100;
  return m;
}

// The stores are changed only while no pass runs; the counts are taken
// under their lock, so that passes on several threads may read at once.
struct FakeWorld {
  std::vector<FakeStore> stores;
  std::mutex lock;
  std::map<std::string, int> reads;  // entry id text -> ReadMailById calls
  std::vector<std::string> readOrder;
  // What each PrefetchMails call said would be read.
  std::vector<std::vector<std::string>> hints;
  void read(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock);
    reads[id]++;
    readOrder.push_back(id);
  }
  void hint(const std::vector<std::string>& ids) {
    std::lock_guard<std::mutex> hold(lock);
    hints.push_back(ids);
  }
  int readsOf(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock);
    return reads[id];
  }
};

class FakeOutlookSource : public OutlookSource {
 public:
  explicit FakeOutlookSource(std::shared_ptr<FakeWorld> world) : w_(std::move(world)) {}
  int BeginStores() override {
    store_ = -1;
    next_ = 0;
    return 0;
  }
  int NextStore(std::string* name, std::string* hexId) override {
    folder_ = -1;
    while (next_ < w_->stores.size()) {
      const FakeStore& s = w_->stores[next_++];
      if (!s.opens) {
        report_.unopened = true;
        continue;
      }
      store_ = static_cast<int>(next_ - 1);
      *name = s.name;
      *hexId = hexEncode(s.key);
      return 0;
    }
    store_ = -1;
    return 1;
  }
  int EndStores() override {
    store_ = -1;
    return 0;
  }
  int BeginFolders() override {
    if (store_ < 0) return 1;
    const FakeStore& s = w_->stores[static_cast<size_t>(store_)];
    if (!s.lists) {
      report_.cut.insert(s.key);
      return 1;
    }
    report_.whole.insert(s.key);
    nextFolder_ = 0;
    return 0;
  }
  int NextFolder(std::string* name, std::string* path, std::string* hexId, std::string* parentHexId) override {
    const FakeStore& s = w_->stores[static_cast<size_t>(store_)];
    if (nextFolder_ >= s.folders.size()) return 1;
    folder_ = static_cast<int>(nextFolder_);
    const FakeFolder& f = s.folders[nextFolder_++];
    *name = f.name;
    *path = pathOf(s, f);
    *hexId = entryHex(s.key, f.nid);
    *parentHexId = entryHex(s.key, f.parent);
    return 0;
  }
  int EndFolders() override {
    folder_ = -1;
    return 0;
  }
  int BeginMessages() override {
    if (folder_ < 0) return 1;
    ids_.clear();
    const FakeStore& s = w_->stores[static_cast<size_t>(store_)];
    for (const FakeMessage& m : s.folders[static_cast<size_t>(folder_)].messages)
      ids_.push_back(entryHex(s.key, m.nid));
    return 0;
  }
  int NextMessage(std::string* hexId) override {
    if (ids_.empty()) return 1;
    *hexId = ids_.back();
    ids_.pop_back();
    return 0;
  }
  int EndMessages() override {
    ids_.clear();
    return 0;
  }
  void PrefetchMails(const std::vector<std::string>& hexIds, int) override { w_->hint(hexIds); }
  int ReadMailById(const std::string& hexId, OutlookMail* out, int) override {
    if (folder_ < 0) return 1;
    const FakeStore& s = w_->stores[static_cast<size_t>(store_)];
    for (const FakeMessage& m : s.folders[static_cast<size_t>(folder_)].messages) {
      if (entryHex(s.key, m.nid) != hexId) continue;
      w_->read(hexId);
      if (m.fault) m.fault();
      *out = m.mail;
      return 0;
    }
    *out = OutlookMail();
    return 0;
  }
  std::string GetErrorText() const override { return ""; }
  OutlookWalkReport walkReport() const override { return report_; }

  static std::string pathOf(const FakeStore& s, const FakeFolder& f) {
    if (f.parent == 0) return f.name;
    for (const FakeFolder& p : s.folders)
      if (p.nid == f.parent) return pathOf(s, p) + "\\" + f.name;
    return f.name;
  }

 private:
  std::shared_ptr<FakeWorld> w_;
  size_t next_ = 0, nextFolder_ = 0;
  int store_ = -1, folder_ = -1;
  std::vector<std::string> ids_;
  OutlookWalkReport report_;
};

class OoIndex : public oetest::OeIndex {
 protected:
  void SetUp() override {
    oetest::OeIndex::SetUp();
    if (HasFatalFailure()) return;
    world_ = std::make_shared<FakeWorld>();
    OutlookIndexerHooks h = defaultOutlookIndexerHooks();
    std::shared_ptr<FakeWorld> w = world_;
    h.newSource = [w] { return std::unique_ptr<OutlookSource>(new FakeOutlookSource(w)); };
    h.checkpoint = [this] { return ++checkpoints_ > stopAfter_ ? 1 : 0; };
    h.bulkActive = [this] { return bulkActive_.load(); };
    setOutlookIndexerHooks(h);
    setOoLists({":ALL"}, {});
  }
  void TearDown() override {
    setOutlookIndexerHooks(defaultOutlookIndexerHooks());
    oetest::OeIndex::TearDown();
  }
  void setOoLists(const std::vector<std::string>& include, const std::vector<std::string>& exclude, int bodyKb = 100) {
    std::lock_guard<std::recursive_timed_mutex> hold(settingsLock());
    indexSettings().ooFolderList = include;
    indexSettings().noOoFolderList = exclude;
    indexSettings().textSizeLimitToIndex = bodyKb;
  }
  FakeStore& store(const std::string& name, char keyByte) {
    world_->stores.push_back({name, std::string(16, keyByte), {}});
    // Folders are added through references the tests keep.
    world_->stores.back().folders.reserve(16);
    return world_->stores.back();
  }
  static FakeFolder& folder(FakeStore& s, const std::string& name, uint32_t nid, uint32_t parent = 0) {
    s.folders.push_back({name, nid, parent, {}});
    return s.folders.back();
  }
  static void add(FakeFolder& f, uint32_t nid, const OutlookMail& m) { f.messages.push_back({nid, m, nullptr}); }

  // The "O" message records of a folder: KEY to fields.
  std::map<std::string, std::map<std::string, std::string>> ooBox(const FakeStore& s, uint32_t folderNid,
                                                                  const std::vector<std::string>& fields = {"M_ID"}) {
    return where("M_BOX_ID = '" + entryHex(s.key, folderNid) + "' AND M_TYPE = 'O' AND TYPE = '0'", fields);
  }
  size_t ooRecords() { return where("M_TYPE = 'O'", {}).size(); }
  int reads(const FakeStore& s, uint32_t nid) { return world_->readsOf(entryHex(s.key, nid)); }
  int syncOo(const std::set<std::string>& stores, int mode = kIndexModeBulk) {
    return syncOfficeOutlookFolders(mode == kIndexModeBulk ? set_ : rt_, stores, mode);
  }

  std::shared_ptr<FakeWorld> world_;
  // Counted by the passes of every thread.
  std::atomic<int> checkpoints_{0};
  std::atomic<int> stopAfter_{1 << 30};
  std::atomic<bool> bulkActive_{false};
};

}  // namespace ootest

#endif
