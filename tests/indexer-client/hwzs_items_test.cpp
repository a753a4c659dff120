// The item calls (open, open the folder, attach, save) and the mail folder
// lists carried by hwzs to the real socket server, whose item operations
// read fixture records and start stub desktop programs first on PATH: what
// the programs receive (the indexed path as one argument, blanks intact),
// every refusal's text as the client sees it, and the private folder and
// modes of saved copies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "indexer-client/hwzs-frame.h"
#include "indexer-client/hwzs.h"
#include "tests/indexer-socket/hs-items-fake.h"

namespace {

using namespace hsfake;

// The fixture joins three parts: stub desktop programs that record how they were started, a server
// running in the test, and a client handle connected to it. A test makes a client call, then
// compares the return code, the error text and what the stubs recorded or what lies on disk. SetUp
// must set the port before it creates the handle, since HWZS_CreateHandle takes no port. The raw
// request test goes past the client and writes its own frames to the same server.
class HwzsItems : public ::testing::Test {
 protected:
  StubDesktop desk;
  // Members are destroyed in reverse order, so the server goes before the desktop folder and stubs
  // it uses.
  ServerScope server;
  // These refer to desk's own strings, so they must stay declared after it.
  const std::string& root = desk.root;
  const std::string& file = desk.file;
  const std::string& mopen = desk.mopen;
  // Stays null when SetUp stops early. TearDown runs even then and must not destroy a handle that
  // was never made.
  HwzsHandle* h = nullptr;
  char err[HWZ_ERRBUF_SIZE] = "";

  void SetUp() override {
    ASSERT_TRUE(server.ok) << server.error;
    bindItemRecords();
    hwzs::setDaemonPort(server.port);
    ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  }
  void TearDown() override {
    if (h) HWZS_DestroyHandle(err, h);
    // The port is a setting of the whole process, so it is put back for the tests that follow.
    hwzs::setDaemonPort(0);
  }
};

TEST_F(HwzsItems, DesktopProgramsGetTheIndexedPathAndRefusalsKeepTheirText) {
  struct {
    const char* name;
    // Held as a function so that the call runs inside the loop, after the records and the error
    // text have been cleared.
    std::function<int()> call;
    const char* refusal;   // null: success
    // The program's name, then one line per argument, then "--". A path split at its blanks would
    // take several lines and fail the comparison.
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
      {"save to a relative path", [&] { return HWZS_SaveItemAsFileByID(err, h, 0, 1, 5, "docs/copy.txt"); },
       "wrong target path (not an absolute path)", ""},
      {"save through \"..\"",
       [&] { return HWZS_SaveItemAsFileByKey(err, h, 0, 1, file.c_str(), (mopen + "/../x.txt").c_str()); },
       "wrong target path (\"..\" in it)", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    desk.forget();
    // A successful call is expected to leave the text empty, so the last refusal's text must not
    // remain.
    err[0] = '\0';
    EXPECT_EQ(k.call(), k.refusal ? 1 : 0) << err;
    EXPECT_EQ(std::string(err), k.refusal ? k.refusal : "");
    // For a refusal the expected record is empty, which proves that no program was started before
    // the call failed.
    EXPECT_EQ(desk.recorded(), k.received);
  }
  // The target with ".." in it would land here, so the refusal must come before anything is
  // written.
  EXPECT_FALSE(std::filesystem::exists(root + "/run/tqv/x.txt"));
}

TEST_F(HwzsItems, SavedCopiesAreNewPrivateFiles) {
  // Where the caller says, inside the private folder or not.
  for (const std::string& target : {mopen + "/copy of a b.txt", root + "/docs/copy.txt"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(HWZS_SaveItemAsFileByKey(err, h, 0, 1, file.c_str(), target.c_str()), 0) << err;
    struct stat copy;
    ASSERT_EQ(stat(target.c_str(), &copy), 0);
    // The mask keeps the set-id and sticky bits in the comparison, so the mode must be exactly
    // 0600.
    EXPECT_EQ(copy.st_mode & 07777, 0600u);
    EXPECT_EQ(fileText(target), "the item's bytes");
  }

  // An existing target is never replaced, a link there is not followed.
  std::ofstream(mopen + "/kept.txt") << "kept";
  // The link's target does not exist. A save that followed the link would create it, which the
  // last check of this test would notice.
  std::filesystem::create_symlink(root + "/docs/victim.txt", mopen + "/link.txt");
  // The first name is the copy saved by the loop above, so this loop must run after it.
  for (const char* name : {"/copy of a b.txt", "/kept.txt", "/link.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(HWZS_SaveItemAsFileByID(err, h, 0, 1, 5, (mopen + name).c_str()), 1);
    // rfind with position 0 tests only the start of the text, and the rest may vary with the
    // cause.
    EXPECT_EQ(std::string(err).rfind("cannot copy", 0), 0u) << err;
  }
  EXPECT_EQ(fileText(mopen + "/kept.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(root + "/docs/victim.txt"));
}

TEST_F(HwzsItems, MailFolderListsAreEmptyWhileNoSourceExists) {
  for (bool outlook : {true, false}) {
    SCOPED_TRACE(outlook);
    // Starting at -1 shows that the call itself wrote the 0.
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
  int32_t live = createHandle(server.port);
  int32_t dead = createHandle(server.port);
  // A bare success is 4 bytes of length, 4 of result code and the 3 of "BYE", 11 in all. A failure
  // would carry its text and be longer, so this makes sure the handle is really gone before it is
  // used as the dead one.
  ASSERT_EQ(roundTrip(server.port, request(HS_DESTROY_HANDLE, be32(dead))).size(), 11u);
  std::string at = be32(0) + be32(1);
  // The zero bytes are added as std::string(1, '\0') because a plain literal would end at them.
  // The cut key announces 100 bytes and brings 4.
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
    desk.forget();
    std::string reply = roundTrip(server.port, request(k.code, k.args));
    // The whole reply is compared, so nothing may stand between the failure frame and the closing
    // "BYE".
    EXPECT_EQ(reply, failure(k.text) + "BYE");
    EXPECT_EQ(desk.recorded(), "");
  }
}

}  // namespace
