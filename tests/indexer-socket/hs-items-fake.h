// Fixture records for the item requests served by the socket server, and a
// stub desktop: programs "xdg-open" and "xdg-email" first on PATH that
// record their name and each argument on a line, and a private runtime
// folder (XDG_RUNTIME_DIR) for the copies the operations write.
//
// The records: volume 0 table 1 row 5 is the file "<root>/docs/my folder/
// a b.txt" (bytes "the item's bytes"); volume 2 table 4 rows 7 and 8 are the
// history addresses "file:///etc/passwd" and "https://example.com/a b";
// volume 1 table 3 rows 10 and 11 are a message and an attachment held in
// an Outlook Express store. Use the stub desktop with a ServerScope on the
// stack after it, so that the server stops before PATH is restored.
#ifndef TESTS_INDEXER_SOCKET_HS_ITEMS_FAKE_H
#define TESTS_INDEXER_SOCKET_HS_ITEMS_FAKE_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/indexer-socket/hs-fake.h"
#include "tests/tqv-test-scratch.h"

namespace hsfake {

inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Row {
  std::string key;
  std::map<std::string, std::string> fields;
};
// (volume, table, row id) -> the row.
using Rows = std::map<std::tuple<int, int, int32_t>, Row>;

inline Rows& itemRows() {
  static Rows r;
  return r;
}

struct RowRecords : ItemRecords {
  const Row* find(int v, int t, const std::string& key) {
    for (auto& [at, row] : itemRows())
      if (std::get<0>(at) == v && std::get<1>(at) == t && row.key == key) return &row;
    return nullptr;
  }
  int keyByID(char* err, int v, int t, int32_t id, std::string* key) override {
    auto it = itemRows().find({v, t, id});
    if (it == itemRows().end()) return fail(err, "doesnot exist");
    *key = it->second.key;
    return 0;
  }
  int findKey(char* err, int v, int t, const std::string& key) override {
    return find(v, t, key) ? 0 : fail(err, "doesnot exist");
  }
  int fieldsByKey(char* err, int v, int t, const std::string& key, const char* fields,
                  std::vector<std::string>* out) override {
    const Row* row = find(v, t, key);
    if (!row) return fail(err, "doesnot exist");
    out->clear();
    for (const std::string& name : splitFields(fields)) out->push_back(row->fields.count(name) ? row->fields.at(name) : "");
    return 0;
  }
};

// The fake interface with the item operations reading itemRows().
inline void bindItemRecords() {
  HsIndexOps o = ops();
  o.ItemRecordsFor = [](char*, void*) -> std::unique_ptr<ItemRecords> { return std::make_unique<RowRecords>(); };
  hsSetOps(&o);
}

struct StubDesktop {
  TqvScratchDir scratch{"stub-desktop"};
  std::string root = scratch.path(), calls, file, mopen, oldPath, oldRuntime;

  StubDesktop() {
    for (const char* d : {"/bin", "/run", "/docs/my folder"}) std::filesystem::create_directories(root + d);
    chmod((root + "/run").c_str(), 0700);
    calls = root + "/calls";
    file = root + "/docs/my folder/a b.txt";
    // The private folder the pages make for copies they open.
    mopen = root + "/run/tqv/mopen";
    std::filesystem::create_directories(mopen);
    chmod((root + "/run/tqv").c_str(), 0700);
    chmod(mopen.c_str(), 0700);
    std::ofstream(file) << "the item's bytes";
    for (const char* name : {"xdg-open", "xdg-email"}) {
      std::string p = root + "/bin/" + name;
      std::ofstream(p) << "#!/bin/sh\n{ echo " << name << "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                       << "echo --; } >> '" << calls << "'\n";
      chmod(p.c_str(), 0700);
    }
    oldPath = getenv("PATH") ? getenv("PATH") : "";
    oldRuntime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("PATH", (root + "/bin:" + oldPath).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    itemRows() = {
        {{0, 1, 5}, {file, {}}},
        {{2, 4, 7}, {"file:///etc/passwd", {}}},
        {{2, 4, 8}, {"https://example.com/a b", {}}},
        {{1, 3, 10}, {"store\\folder\\12|34", {{"TYPE", "0"}, {"M_TYPE", "E"}, {"M_BOX_ID", "Inbox.dbx"}}}},
        {{1, 3, 11},
         {"store\\folder\\12|34\\att.doc", {{"TYPE", "1"}, {"M_TYPE", "E"}, {"A_MAIL_KEY", "store\\folder\\12|34"}}}}};
  }
  ~StubDesktop() {
    setenv("PATH", oldPath.c_str(), 1);
    if (oldRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
  }
  std::string recorded() const { return fileText(calls); }
  void forget() const { std::filesystem::remove(calls); }
};

}  // namespace hsfake

#endif
