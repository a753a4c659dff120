// The item calls (open, open the folder, attach, save) and the mail folder
// lists carried by hwzs to the real socket server, whose item operations
// read fixture records and start stub desktop programs first on PATH: what
// the programs receive (the indexed path as one argument, blanks intact),
// every refusal's text as the client sees it, and the private folder and
// modes of saved copies.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "indexer-client/hwzs-frame.h"
#include "indexer-client/hwzs.h"
#include "tests/indexer-socket/hs-fake.h"

namespace {

using namespace hsfake;

// (volume, table, row id) -> key and the fields the item operations read.
struct Row {
  std::string key;
  std::map<std::string, std::string> fields;
};
using Rows = std::map<std::tuple<int, int, int32_t>, Row>;

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Rows& rows() {
  static Rows r;
  return r;
}

struct RowRecords : ItemRecords {
  const Row* find(int v, int t, const std::string& key) {
    for (auto& [at, row] : rows())
      if (std::get<0>(at) == v && std::get<1>(at) == t && row.key == key) return &row;
    return nullptr;
  }
  int keyByID(char* err, int v, int t, int32_t id, std::string* key) override {
    auto it = rows().find({v, t, id});
    if (it == rows().end()) return fail(err, "doesnot exist");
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
    for (const std::string& name : splitFields(fields))
      out->push_back(row->fields.count(name) ? row->fields.at(name) : "");
    return 0;
  }
};

class HwzsItems : public ::testing::Test {
 protected:
  std::string root, calls, file, mopen, oldPath, oldRuntime;
  std::unique_ptr<ServerScope> server;
  HwzsHandle* h = nullptr;
  char err[HWZ_ERRBUF_SIZE] = "";

  void SetUp() override {
    root = std::string(TQV_TEST_TMP) + "/hwzs-items-" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/run");
    std::filesystem::create_directories(root + "/docs/my folder");
    chmod((root + "/run").c_str(), 0700);
    calls = root + "/calls";
    file = root + "/docs/my folder/a b.txt";
    mopen = root + "/run/tqv/mopen";
    std::ofstream(file) << "the item's bytes";
    stub("xdg-open");
    stub("xdg-email");
    oldPath = getenv("PATH") ? getenv("PATH") : "";
    oldRuntime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("PATH", (root + "/bin:" + oldPath).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    rows() = {{{0, 1, 5}, {file, {}}},
              {{2, 4, 7}, {"file:///etc/passwd", {}}},
              {{2, 4, 8}, {"https://example.com/a b", {}}},
              {{1, 3, 10}, {"store\\folder\\12|34", {{"TYPE", "0"}, {"M_TYPE", "E"}, {"M_BOX_ID", "Inbox.dbx"}}}},
              {{1, 3, 11},
               {"store\\folder\\12|34\\att.doc", {{"TYPE", "1"}, {"M_TYPE", "E"}, {"A_MAIL_KEY", "store\\folder\\12|34"}}}}};

    server = std::make_unique<ServerScope>();
    ASSERT_TRUE(server->ok) << server->error;
    HsIndexOps o = ops();
    o.ItemRecordsFor = [](char*, void*) -> std::unique_ptr<ItemRecords> { return std::make_unique<RowRecords>(); };
    hsSetOps(&o);
    hwzs::setDaemonPort(server->port);
    ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  }
  void TearDown() override {
    if (h) HWZS_DestroyHandle(err, h);
    server.reset();
    hwzs::setDaemonPort(0);
    setenv("PATH", oldPath.c_str(), 1);
    if (oldRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    std::filesystem::remove_all(root);
  }
  // Records its name and each argument on a line.
  void stub(const char* name) {
    std::string p = root + "/bin/" + name;
    std::ofstream(p) << "#!/bin/sh\n{ echo " << name << "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } >> '"
                     << calls << "'\n";
    chmod(p.c_str(), 0700);
  }
  std::string recorded() { return fileText(calls); }
};

TEST_F(HwzsItems, DesktopProgramsGetTheIndexedPathAndRefusalsKeepTheirText) {
  struct {
    const char* name;
    std::function<int()> call;
    const char* refusal;   // null: success
    std::string received;  // what the stub programs recorded
  } cases[] = {
      {"open by id", [&] { return HWZS_OpenItemByID(err, h, 0, 1, 5); }, nullptr, "xdg-open\n" + file + "\n--\n"},
      {"open by key", [&] { return HWZS_OpenItemByKey(err, h, 0, 1, file.c_str()); }, nullptr,
       "xdg-open\n" + file + "\n--\n"},
      {"folder by id", [&] { return HWZS_OpenUpperFolderByID(err, h, 0, 1, 5); }, nullptr,
       "xdg-open\n" + root + "/docs/my folder\n--\n"},
      {"folder by key", [&] { return HWZS_OpenUpperFolderByKey(err, h, 0, 1, file.c_str()); }, nullptr,
       "xdg-open\n" + root + "/docs/my folder\n--\n"},
      {"attach by id", [&] { return HWZS_AttachFileToMailByID(err, h, 0, 1, 5); }, nullptr,
       "xdg-email\n--attach\n" + file + "\n--\n"},
      {"attach by key", [&] { return HWZS_AttachFileToMailByKey(err, h, 0, 1, file.c_str()); }, nullptr,
       "xdg-email\n--attach\n" + file + "\n--\n"},
      {"web address", [&] { return HWZS_OpenItemByID(err, h, 2, 4, 8); }, nullptr,
       "xdg-open\nhttps://example.com/a b\n--\n"},
      {"key not in the index", [&] { return HWZS_OpenItemByKey(err, h, 0, 1, "/etc/passwd"); }, "doesnot exist", ""},
      {"folder of a key not in the index", [&] { return HWZS_OpenUpperFolderByKey(err, h, 0, 1, "/etc/x"); },
       "doesnot exist", ""},
      {"attach a key not in the index", [&] { return HWZS_AttachFileToMailByKey(err, h, 0, 1, "/etc/shadow"); },
       "doesnot exist", ""},
      {"row not in the index", [&] { return HWZS_OpenItemByID(err, h, 0, 1, 99); }, "doesnot exist", ""},
      {"history file URL", [&] { return HWZS_OpenItemByID(err, h, 2, 4, 7); }, "wrong key format", ""},
      {"stored mail", [&] { return HWZS_OpenItemByID(err, h, 1, 3, 10); }, "mail item cannot be opened", ""},
      {"stored attachment", [&] { return HWZS_OpenItemByID(err, h, 1, 3, 11); }, "mail item cannot be opened", ""},
      {"attach stored mail", [&] { return HWZS_AttachFileToMailByID(err, h, 1, 3, 10); },
       "mail item cannot be opened", ""},
      {"save stored mail", [&] { return HWZS_SaveItemAsFileByID(err, h, 1, 3, 10, (mopen + "/m.eml").c_str()); },
       "mail item cannot be opened", ""},
      {"save outside the private folder",
       [&] { return HWZS_SaveItemAsFileByID(err, h, 0, 1, 5, (root + "/docs/copy.txt").c_str()); },
       "wrong target path", ""},
      {"save past the private folder",
       [&] { return HWZS_SaveItemAsFileByKey(err, h, 0, 1, file.c_str(), (mopen + "/../x.txt").c_str()); },
       "wrong target path", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove(calls);
    err[0] = '\0';
    EXPECT_EQ(k.call(), k.refusal ? 1 : 0) << err;
    EXPECT_EQ(std::string(err), k.refusal ? k.refusal : "");
    EXPECT_EQ(recorded(), k.received);
  }
  EXPECT_FALSE(std::filesystem::exists(root + "/docs/copy.txt"));
  EXPECT_FALSE(std::filesystem::exists(root + "/run/tqv/x.txt"));
}

TEST_F(HwzsItems, SavedCopiesAreNewPrivateFiles) {
  std::string target = mopen + "/copy of a b.txt";
  ASSERT_EQ(HWZS_SaveItemAsFileByKey(err, h, 0, 1, file.c_str(), target.c_str()), 0) << err;
  struct stat folder, copy;
  ASSERT_EQ(stat(mopen.c_str(), &folder), 0);
  ASSERT_EQ(stat(target.c_str(), &copy), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(copy.st_mode & 07777, 0600u);
  EXPECT_EQ(fileText(target), "the item's bytes");

  // An existing target is never replaced, a link there is not followed.
  std::ofstream(mopen + "/kept.txt") << "kept";
  std::filesystem::create_symlink(root + "/docs/victim.txt", mopen + "/link.txt");
  for (const char* name : {"/copy of a b.txt", "/kept.txt", "/link.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(HWZS_SaveItemAsFileByID(err, h, 0, 1, 5, (mopen + name).c_str()), 1);
    EXPECT_EQ(std::string(err).rfind("cannot copy", 0), 0u) << err;
  }
  EXPECT_EQ(fileText(mopen + "/kept.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(root + "/docs/victim.txt"));
}

TEST_F(HwzsItems, MailFolderListsAreEmptyWhileNoSourceExists) {
  for (bool outlook : {true, false}) {
    SCOPED_TRACE(outlook);
    int count = -1, *ids = nullptr, *parents = nullptr;
    const char** names = nullptr;
    int rc = outlook ? HWZS_GetOfficeOutlookMailFolder(err, h, &count, &ids, &parents, &names)
                     : HWZS_GetOutlookExpressMailFolder(err, h, &count, &ids, &parents, &names);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(count, 0);
  }
}

// Bytes a C client cannot send: the handle checked first, then the
// arguments' bounds, before any record is read or program started.
TEST_F(HwzsItems, RawRequestsOutOfBoundsAreRefused) {
  int32_t live = createHandle(server->port);
  int32_t dead = createHandle(server->port);
  ASSERT_EQ(roundTrip(server->port, request(HS_DESTROY_HANDLE, be32(dead))).size(), 11u);
  std::string at = be32(0) + be32(1);
  struct {
    const char* name;
    int32_t code;
    std::string args;
    std::string text;
  } cases[] = {
      {"zero byte inside the key", HS_OPEN_ITEM_BY_KEY, be32(live) + at + str(file + std::string(1, '\0') + "x"),
       "wrong argument(server)"},
      {"zero byte inside the target", HS_SAVE_ITEM_AS_FILE_BY_ID,
       be32(live) + at + be32(5) + str(mopen + "/a" + std::string(1, '\0') + "b"), "wrong argument(server)"},
      {"destroyed handle", HS_OPEN_ITEM_BY_ID, be32(dead) + at + be32(5), "wrong handle(server)"},
      {"cut inside the key", HS_OPEN_ITEM_BY_KEY, be32(live) + at + be32(100) + "/doc", "check packet buffer length!"},
      {"save without a target", HS_SAVE_ITEM_AS_FILE_BY_ID, be32(live) + at + be32(5),
       "check packet buffer length!"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove(calls);
    std::string reply = roundTrip(server->port, request(k.code, k.args));
    EXPECT_EQ(reply, failure(k.text) + "BYE");
    EXPECT_EQ(recorded(), "");
  }
}

}  // namespace
