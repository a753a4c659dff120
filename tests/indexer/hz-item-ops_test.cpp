// The item exports over a real local engine: an indexed file opened, its
// folder opened and attached to a mail by key and by row id through stub
// desktop programs, saved as a new file where the caller says (never over
// a file, never at a relative path or through ".."), the log lines of each
// frame, and the two mail folder lists answering empty.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/indexer/hz-install.h"
#include "tests/tqv-test-wait.h"

namespace {

// Tries the item exports on one real file whose path is also its record's key. Each test gets a
// fresh folder with that file, its record and row id, and stub programs that append their
// arguments to a calls file. A test calls an export by key or by row id and compares the calls
// file, the saved copies or the log with what is expected. The stubs run in the background, so
// their closing line is awaited before the file is read.
class ItemExports : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    if (HasFatalFailure()) return;
    files_ = dir_ + "/items";
    // The installation folder lasts for the whole suite, so leftovers of an earlier test are
    // cleared first.
    std::filesystem::remove_all(files_);
    std::filesystem::create_directories(files_ + "/bin");
    // The spaces here and in the file name show whether a path reaches the program as one
    // argument.
    std::filesystem::create_directories(files_ + "/my folder");
    for (const char* name : {"xdg-open", "xdg-email"}) {
      std::string p = files_ + "/bin/" + name;
      // One line for the name, one for each argument and "--" at the end: attaching gives
      // xdg-email, --attach, the path, --. The group is redirected as a whole and appends, so
      // earlier blocks stay.
      std::ofstream(p) << "#!/bin/sh\n{ echo " << name << "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                       << "echo --; } >> '" << files_ << "/calls'\n";
      chmod(p.c_str(), 0755);
    }
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    // The stub folder goes first so that its programs are found before any installed ones, and the
    // old value follows so that other commands still resolve.
    setenv("PATH", (files_ + "/bin:" + oldPath_).c_str(), 1);
    key_ = files_ + "/my folder/a b.txt";
    std::ofstream(key_) << "the item's bytes";
    store(0, 0, key_, "TITLE BODY EXT", {"a b.txt", "item", "TXT"});
    id_ = rowOf(0, 0, key_);
    ASSERT_GE(id_, 0);
  }
  void TearDown() override {
    // PATH belongs to the whole process, so it is put back before the stubs are deleted.
    setenv("PATH", oldPath_.c_str(), 1);
    std::filesystem::remove_all(files_);
    Installed::TearDown();
  }
  // What the stub programs were started with since the last call.
  std::string calls() {
    // A file that does not exist reads as empty text, which is how a test sees that nothing was
    // started.
    std::ifstream in(files_ + "/calls");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(files_ + "/calls");
    return text;
  }
  // Waits for the stub started in the background to write its block,
  // whose last line is "--".
  std::string callsAfter(int result) {
    EXPECT_EQ(result, 0) << err_;
    tqvFileOnceItEnds(files_ + "/calls", "--\n");
    return calls();
  }
  std::string files_, key_, oldPath_;
  int id_ = -1;
};

TEST_F(ItemExports, OpenShowAndAttachByKeyAndById) {
  const std::string folder = files_ + "/my folder";
  // Each lambda takes both key and row id and uses one of them, so a single loop can run the six
  // exports. Both routes must end in the same program call.
  const struct {
    const char* name;
    int (*call)(char*, HwziHandle*, int, int, const std::string&, int);
    std::string wanted;
  } kCalls[] = {
      {"open by key", [](char* e, HwziHandle* h, int v, int t, const std::string& k, int) {
         return HWZI_OpenItemByKey(e, h, v, t, k.c_str()); }, "xdg-open\n" + key_ + "\n--\n"},
      {"open by id", [](char* e, HwziHandle* h, int v, int t, const std::string&, int id) {
         return HWZI_OpenItemByID(e, h, v, t, id); }, "xdg-open\n" + key_ + "\n--\n"},
      {"folder by key", [](char* e, HwziHandle* h, int v, int t, const std::string& k, int) {
         return HWZI_OpenUpperFolderByKey(e, h, v, t, k.c_str()); }, "xdg-open\n" + folder + "\n--\n"},
      {"folder by id", [](char* e, HwziHandle* h, int v, int t, const std::string&, int id) {
         return HWZI_OpenUpperFolderByID(e, h, v, t, id); }, "xdg-open\n" + folder + "\n--\n"},
      {"attach by key", [](char* e, HwziHandle* h, int v, int t, const std::string& k, int) {
         return HWZI_AttachFileToMailByKey(e, h, v, t, k.c_str()); }, "xdg-email\n--attach\n" + key_ + "\n--\n"},
      {"attach by id", [](char* e, HwziHandle* h, int v, int t, const std::string&, int id) {
         return HWZI_AttachFileToMailByID(e, h, v, t, id); }, "xdg-email\n--attach\n" + key_ + "\n--\n"},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(callsAfter(c.call(err_, handle_, 0, 0, key_, id_)), c.wanted);
  }
  // The frame's lines, in order, for a call by row id.
  std::string log = hwzLog();
  size_t at = log.rfind("* hwzi_attachFileToMailByID() start");
  ASSERT_NE(at, std::string::npos) << log;
  for (const std::string& line : {std::string("\tvolume id: 0\n"), std::string("\ttable id: 0\n"),
                                  "\trow id: " + std::to_string(id_) + "\n", "\tkey: " + key_ + "\n",
                                  std::string("* hwzi_attachFileToMailByID() end\n")}) {
    // Searching on from the previous match is what proves the order.
    size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " after the start line in " << log.substr(at);
    at = next;
  }
  // An unknown row or key: nothing started, the text logged.
  EXPECT_EQ(HWZI_OpenItemByID(err_, handle_, 0, 0, id_ + 1000), 1);
  EXPECT_STREQ(err_, "doesnot exist");
  EXPECT_EQ(HWZI_OpenItemByKey(err_, handle_, 0, 0, (files_ + "/never indexed").c_str()), 1);
  EXPECT_STREQ(err_, "doesnot exist");
  EXPECT_NE(hwzLog().find("\tError: doesnot exist"), std::string::npos);
  EXPECT_EQ(HWZI_OpenItemByID(err_, nullptr, 0, 0, id_), 1);
  EXPECT_STREQ(err_, "invalid handle");
  EXPECT_EQ(calls(), "");
}

TEST_F(ItemExports, SavedCopiesAreNewFilesAtAbsolutePaths) {
  const std::string byKey = files_ + "/copy by key.txt", byId = files_ + "/copy by id.txt";
  ASSERT_EQ(HWZI_SaveItemAsFileByKey(err_, handle_, 0, 0, key_.c_str(), byKey.c_str()), 0) << err_;
  ASSERT_EQ(HWZI_SaveItemAsFileByID(err_, handle_, 0, 0, id_, byId.c_str()), 0) << err_;
  for (const std::string& copy : {byKey, byId}) {
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    // The mask drops the file type bits; what is left says that the owner alone can read and write
    // the copy.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << copy;
    std::ifstream in(copy);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "the item's bytes") << copy;
  }
  std::ofstream(files_ + "/kept.txt") << "kept";
  // The link points at a file that does not exist, so a copy that followed it would create victim,
  // which is checked at the end.
  std::filesystem::create_symlink(files_ + "/victim", files_ + "/link");
  // The last target would end up as up.txt in an existing folder, so it is refused for the ".."
  // alone.
  const struct {
    std::string target, err;
  } kRefused[] = {
      {files_ + "/kept.txt", "cannot copy\n\terror code is 17"},
      {files_ + "/link", "cannot copy\n\terror code is 17"},
      {"copy.txt", "wrong target path (not an absolute path)"},
      {files_ + "/my folder/../up.txt", "wrong target path (\"..\" in it)"},
  };
  for (const auto& k : kRefused) {
    SCOPED_TRACE(k.target);
    EXPECT_EQ(HWZI_SaveItemAsFileByID(err_, handle_, 0, 0, id_, k.target.c_str()), 1);
    EXPECT_EQ(std::string(err_), k.err);
  }
  std::ifstream kept(files_ + "/kept.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "kept");
  EXPECT_FALSE(std::filesystem::exists(files_ + "/victim"));
  EXPECT_FALSE(std::filesystem::exists(files_ + "/up.txt"));
}

TEST_F(ItemExports, MailFolderListsAreEmptyWithoutStores) {
  for (bool express : {true, false}) {
    SCOPED_TRACE(express ? "Outlook Express" : "Outlook");
    // The outputs start with values other than zero and null, so the checks below show that the
    // call itself set them.
    int count = -1, *ids = &count, *parents = &count;
    char** names = reinterpret_cast<char**>(&count);
    int r = express ? HWZI_GetOutlookExpressMailFolder(err_, handle_, &count, &ids, &parents, &names)
                    : HWZI_GetOfficeOutlookMailFolder(err_, handle_, &count, &ids, &parents, &names);
    ASSERT_EQ(r, 0) << err_;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(parents, nullptr);
    EXPECT_EQ(names, nullptr);
    // The two exports are each given a different missing output, the count for one and the parents
    // for the other.
    EXPECT_EQ(express ? HWZI_GetOutlookExpressMailFolder(err_, handle_, nullptr, &ids, &parents, &names)
                      : HWZI_GetOfficeOutlookMailFolder(err_, handle_, &count, &ids, nullptr, &names),
              1);
    EXPECT_STREQ(err_, "invalid argument");
  }
  EXPECT_NE(hwzLog().find("* hwzi_getOfficeOutlookMailFolder() end"), std::string::npos);
}

}  // namespace
