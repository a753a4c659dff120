// The item operations against fixture records and stub desktop programs
// first on PATH: what the opener and the mail composer receive (one
// argument per path, blanks intact), the keys and addresses refused, the
// private folder copies are written into, and an opener that fails at once
// or keeps running.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "indexer/hwzi.h"
#include "indexer/iz-item-open.h"
#include "indexer/iz-mail-item.h"
#include "indexer/iz-opener.h"
#include "sys/sy-clock.h"
#include "tests/tqv-test-scratch.h"

namespace {

// An index held in memory. Each lookup scans recs from the front and the first match wins,
// comparing volume, table and id or key exactly. A path that was not added is therefore unknown
// even when the file exists on disk, which is what the refusal cases rely on.
struct FakeRecords : ItemRecords {
  struct Rec {
    int volume, table;
    int32_t id;
    std::string key;
    std::map<std::string, std::string> fields;
  };
  std::vector<Rec> recs;
  // The result points into recs, so a later add(), which may move the vector's elements, makes it
  // invalid. The callers here use it at once and do not keep it.
  const Rec* byKey(int v, int t, const std::string& k) const {
    for (const Rec& r : recs)
      if (r.volume == v && r.table == t && r.key == k) return &r;
    return nullptr;
  }
  // Returns 0 with the key filled in, or 1 with a text in err and the key left as it was. The
  // tests compare that text exactly, so its odd spelling is part of the expectation.
  int keyByID(char* err, int v, int t, int32_t id, std::string* key) override {
    for (const Rec& r : recs)
      if (r.volume == v && r.table == t && r.id == id) {
        *key = r.key;
        return 0;
      }
    snprintf(err, 256, "doesnot exist");
    return 1;
  }
  int findKey(char* err, int v, int t, const std::string& k) override {
    if (byKey(v, t, k)) return 0;
    snprintf(err, 256, "doesnot exist");
    return 1;
  }
  // The names arrive in one string separated by white space, and one value goes out per name in
  // the same order. A field the record lacks gives an empty string instead of being left out, so
  // the later values keep their positions.
  int fieldsByKey(char* err, int v, int t, const std::string& k, const char* fields,
                  std::vector<std::string>* out) override {
    const Rec* r = byKey(v, t, k);
    // The comma expression writes the text first and then yields 1 as the return value. The
    // caller's vector is not touched on this path.
    if (!r) return snprintf(err, 256, "doesnot exist"), 1;
    out->clear();
    std::istringstream names(fields);
    std::string n;
    while (names >> n) out->push_back(r->fields.count(n) ? r->fields.at(n) : "");
    return 0;
  }
};

// Gives each test its own folder tree, an index with a few fixed rows, and stub programs that
// shadow the real desktop programs through PATH. A test calls an item operation and then compares
// the return value, the error text and what the stubs wrote into the calls file. The environment
// is process-wide, so TearDown has to put it back.
class ItemOpen : public ::testing::Test {
 protected:
  TqvScratchDir scratch;
  std::string root, calls, mopen;
  FakeRecords index;
  std::string oldPath, oldRuntime;

  void SetUp() override {
    // A host started before this test in the same process left the mail
    // sources' writers bound (each start binds them again).
    izSetMailStoreWriters(nullptr);
    ASSERT_TRUE(scratch.make("itemopen"));
    root = scratch.path();
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/run");
    std::filesystem::create_directories(root + "/docs/my folder");
    // The mode is set explicitly because create_directories leaves it to the umask, and the XDG
    // rules want a runtime folder that its user alone can enter.
    chmod((root + "/run").c_str(), 0700);
    calls = root + "/calls";
    stub("xdg-open", "0");
    stub("xdg-email", "0");
    // Copied into strings before the setenv calls below, since those may invalidate the pointers
    // getenv returned.
    oldPath = getenv("PATH") ? getenv("PATH") : "";
    oldRuntime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    // The stub folder goes first so its programs win. The old PATH stays behind it because a stub
    // may run ordinary commands, such as the sleep in the last test.
    setenv("PATH", (root + "/bin:" + oldPath).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    mopen = root + "/run/tqv/mopen";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before an operation reads it.
    std::ofstream(root + "/docs/my folder/a b.txt") << "the item's bytes";
    // Rows 5 to 12 are shared by the tests below. Volume 0 holds files, 1 mail and 2 history,
    // while 7 stands for a volume the operations do not know. Rows 6 and 7 are in the index on
    // purpose with keys that must still be refused.
    add(0, 1, 5, root + "/docs/my folder/a b.txt", {});
    add(0, 1, 6, "relative/a.txt", {});
    add(2, 1, 7, "file:///etc/passwd", {});
    add(2, 1, 8, "https://example.com/a b", {});
    add(1, 1, 9, root + "/docs/my folder/a b.txt", {{"TYPE", "0"}, {"M_TYPE", "L"}});
    // The last part of this key carries two numbers, 12 and 34, which reach the writer as the
    // offset and the message id. The box name comes from M_BOX_ID, not from the key.
    add(1, 1, 10, "store\\folder\\12|34", {{"TYPE", "0"}, {"M_TYPE", "E"}, {"M_BOX_ID", "Inbox.dbx"}});
    // An attachment's key is its message's key, a backslash and the attachment name. This row has
    // no M_BOX_ID, so the Inbox.dbx expected for it later has to come from the message's row,
    // found through A_MAIL_KEY.
    add(1, 1, 11, "store\\folder\\12|34\\att.doc",
        {{"TYPE", "1"}, {"M_TYPE", "E"}, {"A_MAIL_KEY", "store\\folder\\12|34"}});
    add(7, 1, 12, "/x", {});
  }
  void TearDown() override {
    // One test speeds this clock up, and the setting would otherwise carry over into later tests
    // of the same process.
    sy_clock_set_speed(1);
    setenv("PATH", oldPath.c_str(), 1);
    // An empty saved value stands for a variable that was not set, so it is removed here and not
    // set to an empty string.
    if (oldRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
  }
  // A stub program: records its name and each argument on a line, then
  // runs `then` (an exit status, or a command).
  void stub(const char* name, const std::string& then) {
    std::string p = root + "/bin/" + name;
    // The braces send the whole record through one append, and printf with %s writes an argument
    // unchanged, blanks and backslashes included. Opening /d/a b gives the lines xdg-open, /d/a b
    // and --. An argument split at its blank would show up as two lines.
    std::ofstream(p) << "#!/bin/sh\n{ echo " << name << "; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                     << "done; echo --; } >> '" << calls << "'\n"
                     << (then.size() == 1 ? "exit " + then : then) << "\n";
    // The script must be executable to be found through PATH. Writing it again under the same name
    // replaces the earlier stub, which the last test uses to change how the opener behaves.
    chmod(p.c_str(), 0700);
  }
  void add(int v, int t, int32_t id, const std::string& key,
           std::map<std::string, std::string> fields) {
    index.recs.push_back({v, t, id, key, std::move(fields)});
  }
  // If no stub has run, the calls file does not exist and the result is an empty string. The tests
  // read that as proof that nothing was started.
  std::string recorded() {
    std::ifstream f(calls);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// Being in the index is necessary but not enough: the relative path and the file URL are both
// indexed and still refused, because the key's form is checked as well. Where a refusal is
// expected, the empty received text also shows that no program was started before the check.
TEST_F(ItemOpen, OpenersGetOneArgumentAndOnlyIndexedPathsOrWebAddresses) {
  std::string file = root + "/docs/my folder/a b.txt";
  struct {
    const char* name;
    std::function<int(char*)> call;
    std::string err;       // empty: success
    std::string received;  // what the stub programs recorded
  } cases[] = {
      {"file by id", [&](char* e) { return izOpenItemByID(e, index, 0, 1, 5); }, "",
       "xdg-open\n" + file + "\n--\n"},
      {"file by key", [&](char* e) { return izOpenItemByKey(e, index, 0, 1, file); }, "",
       "xdg-open\n" + file + "\n--\n"},
      {"key not in the index",
       [&](char* e) { return izOpenItemByKey(e, index, 0, 1, "/etc/passwd"); }, "doesnot exist", ""},
      {"row id not in the index", [&](char* e) { return izOpenItemByID(e, index, 0, 1, 99); },
       "doesnot exist", ""},
      {"relative path", [&](char* e) { return izOpenItemByID(e, index, 0, 1, 6); },
       "wrong key format", ""},
      {"history file URL", [&](char* e) { return izOpenItemByID(e, index, 2, 1, 7); },
       "wrong key format", ""},
      {"history web address", [&](char* e) { return izOpenItemByID(e, index, 2, 1, 8); }, "",
       "xdg-open\nhttps://example.com/a b\n--\n"},
      {"mail file on disk", [&](char* e) { return izOpenItemByID(e, index, 1, 1, 9); }, "",
       "xdg-open\n" + file + "\n--\n"},
      {"mail in a store", [&](char* e) { return izOpenItemByID(e, index, 1, 1, 10); },
       "mail item cannot be opened", ""},
      {"attachment in a store", [&](char* e) { return izOpenItemByID(e, index, 1, 1, 11); },
       "mail item cannot be opened", ""},
      {"unknown volume", [&](char* e) { return izOpenItemByID(e, index, 7, 1, 12); },
       "wrong volume ID", ""},
      {"upper folder", [&](char* e) { return izOpenUpperFolderByID(e, index, 0, 1, 5); }, "",
       "xdg-open\n" + root + "/docs/my folder\n--\n"},
      {"upper folder of a key not indexed",
       [&](char* e) { return izOpenUpperFolderByKey(e, index, 0, 1, "/etc/x"); }, "doesnot exist",
       ""},
      {"upper folder of a web address",
       [&](char* e) { return izOpenUpperFolderByID(e, index, 2, 1, 8); }, "wrong key format", ""},
      {"attach to mail", [&](char* e) { return izAttachFileToMailByID(e, index, 0, 1, 5); }, "",
       "xdg-email\n--attach\n" + file + "\n--\n"},
      {"attach a key not indexed",
       [&](char* e) { return izAttachFileToMailByKey(e, index, 0, 1, "/etc/shadow"); },
       "doesnot exist", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Stubs append, so without this a case would also see the records of the cases before it.
    // Removing a file that does not exist is no error here.
    std::filesystem::remove(calls);
    char err[HWZI_ERRBUF_SIZE] = "";
    int rc = k.call(err);
    // An operation reports success as 0 and a refusal as 1. Since err starts empty in each round,
    // a success must also leave it empty.
    EXPECT_EQ(rc, k.err.empty() ? 0 : 1);
    EXPECT_EQ(std::string(err), k.err);
    EXPECT_EQ(recorded(), k.received);
  }
}

// A copy is a new file where the caller says, of mode 0600: never over an
// existing file, never through a link, never at a relative path or one
// with "..".
TEST_F(ItemOpen, CopiesAreNewFilesAtAbsolutePathsOnly) {
  char err[HWZI_ERRBUF_SIZE] = "";
  // Called first because one of the targets below lies in this folder, and a copy needs its parent
  // folder to exist.
  ASSERT_FALSE(izMailOpenFolder(err).empty()) << err;
  std::filesystem::create_directories(root + "/out/sub");
  // The last target has a single dot as a middle part, which is accepted, in contrast to the two
  // dots refused further down.
  const std::string saved[] = {mopen + "/a b.txt", root + "/out/copy.txt", root + "/out/sub/copy.txt",
                               root + "/out/./dot.txt"};
  for (const std::string& target : saved) {
    SCOPED_TRACE(target);
    ASSERT_EQ(izSaveItemAsFileByID(err, index, 0, 1, 5, target), 0) << err;
    struct stat st;
    // lstat does not follow links, so a symbolic link at the target would fail the regular file
    // check instead of being judged by what it points to.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream f(target);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(text, "the item's bytes");
  }
  struct stat st;
  ASSERT_EQ(stat(mopen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The link points to a file that does not exist. An open that followed it would create
  // docs/victim, which the check after the loop would notice. Exclusive creation fails on the link
  // itself with code 17, EEXIST on Linux.
  std::filesystem::create_symlink(root + "/docs/victim", root + "/out/link");
  std::filesystem::create_symlink(root + "/docs", root + "/out/dir-link");
  struct {
    const char* name;
    std::string target;
    std::string err;
  } refused[] = {
      {"an existing target", saved[1], "cannot copy\n\terror code is 17"},
      {"a symbolic link placed there", root + "/out/link", "cannot copy\n\terror code is 17"},
      {"a relative path", "out/copy2.txt", "wrong target path (not an absolute path)"},
      {"an empty path", "", "wrong target path (not an absolute path)"},
      {"a way up through ..", root + "/out/sub/../up.txt", "wrong target path (\"..\" in it)"},
      {"a last part ..", root + "/out/..", "wrong target path (\"..\" in it)"},
      {"a folder", root + "/out/", "wrong target path (no file name)"},
      {"a folder by .", root + "/out/.", "wrong target path (no file name)"},
      {"a zero byte", root + "/out/a" + std::string(1, '\0') + "b", "wrong target path (a zero byte in it)"},
  };
  // The first case depends on the loop above having already written saved[1]. The expected text
  // differs by stage: a malformed path gets its own message, while a well-formed path that is
  // already taken gets the system's error code.
  for (auto& k : refused) {
    SCOPED_TRACE(k.name);
    err[0] = '\0';
    EXPECT_EQ(izSaveItemAsFileByID(err, index, 0, 1, 5, k.target), 1);
    EXPECT_EQ(std::string(err), k.err);
  }
  EXPECT_FALSE(std::filesystem::exists(root + "/docs/victim"));
  EXPECT_FALSE(std::filesystem::exists(root + "/out/up.txt"));
  EXPECT_FALSE(std::filesystem::exists(root + "/out/copy2.txt"));
  // The target is a good one here, so the refusal comes from the key: a file outside the index
  // cannot be copied out, even by its exact path.
  EXPECT_EQ(izSaveItemAsFileByKey(err, index, 0, 1, "/etc/passwd", mopen + "/p"), 1);
  EXPECT_STREQ(err, "doesnot exist");
  izEmptyMailOpenFolder();
  EXPECT_FALSE(std::filesystem::exists(saved[0]));
}

// Store writers that record what they were asked and write that text; an
// attachment named "fail.doc" fails with the writer's own text, one named
// "unsynced.doc" reports success on a descriptor that cannot be synced (a
// pipe put in its place), as a write-back that fails after the writes.
struct RecordingWriters : MailStoreWriters {
  std::string asked;
  // The request is noted before the failure names are looked at, so a test can see what was asked
  // even when the write fails. The same text becomes the file's content, which lets one expected
  // string check both the arguments and the bytes written.
  int put(char* err, const std::string& what, int fd) {
    asked = what;
    if (what.find("fail.doc") != std::string::npos) {
      snprintf(err, 256, "store is damaged");
      return 1;
    }
    if (what.find("unsynced.doc") != std::string::npos) {
      int p[2];
      // dup2 puts the pipe's write end under the caller's descriptor number. The number stays open
      // and usable, but fsync on a pipe fails with EINVAL, the code 22 that row 31 expects. Both
      // original ends can then be closed.
      if (pipe(p) != 0 || dup2(p[1], fd) < 0) return 1;
      close(p[0]);
      close(p[1]);
      return 0;
    }
    return write(fd, what.data(), what.size()) == (ssize_t)what.size() ? 0 : 1;
  }
  int saveExpressMessage(char* e, const std::string& box, int64_t off, int64_t id, int fd) override {
    return put(e, "E " + box + " " + std::to_string(off) + " " + std::to_string(id), fd);
  }
  int saveExpressAttachment(char* e, const std::string& box, int64_t off, int64_t id,
                            const std::string& name, int fd) override {
    return put(e, "E " + box + " " + std::to_string(off) + " " + std::to_string(id) + " " + name, fd);
  }
  int saveFileAttachment(char* e, const std::string& file, const std::string& name, int fd) override {
    return put(e, "L " + file + " " + name, fd);
  }
  int saveOutlookMessage(char* e, const std::string& store, const std::string& entry, int fd) override {
    return put(e, "O " + store + " " + entry, fd);
  }
  int saveOutlookAttachment(char* e, const std::string& store, const std::string& entry,
                            const std::string& name, int fd) override {
    return put(e, "O " + store + " " + entry + " " + name, fd);
  }
};

TEST_F(ItemOpen, MailInAStoreIsWrittenPrivatelyThenOpened) {
  RecordingWriters writers;
  izSetMailStoreWriters(&writers);
  // The first part names the store and the last part the entry, so the writer is asked for
  // Personal and 00AB12 and the folders between are not passed on. Row 29, whose key has just
  // those two parts, is refused.
  const std::string outlook = "Personal\\Inbox\\Sub\\00AB12";
  const std::string mailFile = root + "/docs/m.eml";
  add(1, 1, 20, outlook, {{"TYPE", "0"}, {"M_TYPE", "O"}});
  add(1, 1, 21, outlook + "\\re\\port.pdf", {{"TYPE", "1"}, {"A_MAIL_KEY", outlook}});
  add(1, 1, 23, mailFile, {{"TYPE", "0"}, {"M_TYPE", "L"}});
  // The writer must get the attachment name whole to find it in the message, while the file on
  // disk may use no more than the last component, x.txt. The steps upward in the name must not
  // move the file out of the private folder.
  add(1, 1, 22, mailFile + "\\a/../../x.txt", {{"TYPE", "1"}, {"A_MAIL_KEY", mailFile}});
  // This key does not begin with the message key its A_MAIL_KEY gives, so no attachment name can
  // be taken from it. Row 25 does match its message but leaves two dots as the name, and row 27
  // has a message id that is not a number.
  add(1, 1, 24, "other\\1|2\\att.doc", {{"TYPE", "1"}, {"A_MAIL_KEY", "store\\folder\\12|34"}});
  add(1, 1, 25, "store\\folder\\12|34\\..", {{"TYPE", "1"}, {"A_MAIL_KEY", "store\\folder\\12|34"}});
  add(1, 1, 26, "odd\\mail", {{"TYPE", "0"}, {"M_TYPE", "X"}});
  add(1, 1, 27, "store\\folder\\12|3x", {{"TYPE", "0"}, {"M_TYPE", "E"}});
  add(1, 1, 28, "store\\folder\\12|34\\fail.doc",
      {{"TYPE", "1"}, {"A_MAIL_KEY", "store\\folder\\12|34"}});
  add(1, 1, 29, "Personal\\00AB12", {{"TYPE", "0"}, {"M_TYPE", "O"}});
  // Message ids are signed: an id past 0x7FFFFFFF is stored negative.
  add(1, 1, 30, "store\\folder\\12|-5", {{"TYPE", "0"}, {"M_TYPE", "E"}, {"M_BOX_ID", "Inbox.dbx"}});
  add(1, 1, 31, "store\\folder\\12|34\\unsynced.doc",
      {{"TYPE", "1"}, {"A_MAIL_KEY", "store\\folder\\12|34"}});
  struct {
    int32_t id;
    std::string err;    // empty: success
    std::string asked;  // what the writer was asked
    std::string name;   // the opened file's name without its unique part
  } cases[] = {
      {10, "", "E Inbox.dbx 12 34", "mail.eml"},
      {11, "", "E Inbox.dbx 12 34 att.doc", "att.doc"},
      {20, "", "O Personal 00AB12", "mail.eml"},
      // The name follows the message's key; its own "\" stays in it.
      {21, "", "O Personal 00AB12 re\\port.pdf", "re\\port.pdf"},
      {22, "", "L " + mailFile + " a/../../x.txt", "x.txt"},
      {24, "wrong key format", "", ""},
      {25, "wrong key format", "", ""},
      {26, "wrong outlook type", "", ""},
      {27, "wrong key format", "", ""},
      {28, "store is damaged", "store\\folder\\12|34\\fail.doc", ""},
      {29, "wrong key format", "", ""},
      {30, "", "E Inbox.dbx 12 -5", "mail.eml"},
      {31, "cannot write file\n\terror code is 22", "E Inbox.dbx 12 34 unsynced.doc", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.id);
    std::filesystem::remove(calls);
    writers.asked.clear();
    char err[HWZI_ERRBUF_SIZE] = "";
    EXPECT_EQ(izOpenItemByID(err, index, 1, 1, k.id), k.err.empty() ? 0 : 1);
    EXPECT_EQ(std::string(err), k.err);
    // The text listed for this row is its key, not the form the writer records, so the check
    // settles for finding the attachment name in the request.
    if (k.err != "store is damaged") {
      EXPECT_EQ(writers.asked, k.asked);
    } else {
      EXPECT_NE(writers.asked.find("fail.doc"), std::string::npos);
    }
    std::string opened = recorded();
    if (k.name.empty()) {
      EXPECT_EQ(opened, "");
      continue;
    }
    // xdg-open <mopen>/<stem>-XXXXXX<ext>
    ASSERT_EQ(opened.rfind("xdg-open\n" + mopen + "/", 0), 0u) << opened;
    // Cuts the path out of the stub's record: 9 is the length of xdg-open with its line end, and 4
    // that of the line end, the two dashes and their line end.
    std::string path = opened.substr(9, opened.size() - 9 - 4);
    std::string file = path.substr(mopen.size() + 1);
    size_t dot = k.name.rfind('.');
    EXPECT_EQ(file.substr(0, dot + 1), k.name.substr(0, dot) + "-") << file;
    EXPECT_EQ(file.substr(file.size() - (k.name.size() - dot)), k.name.substr(dot)) << file;
    // The seven extra characters are the dash and six unique ones. For mail.eml the dot is at 4,
    // so the file starts with mail-, ends with .eml and is 8 + 7 = 15 characters long.
    EXPECT_EQ(file.size(), k.name.size() + 7);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream f(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), k.asked);
  }
  // A failed write leaves nothing behind; every opening has a file of its own.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(mopen)) files += e.is_regular_file();
  // Six of the rows opened above succeed: 10, 11, 20, 21, 22 and 30. Rows 28 and 31 fail during or
  // after the write, and a file left by either would raise the count.
  EXPECT_EQ(files, 6u);
  char err[HWZI_ERRBUF_SIZE] = "";
  ASSERT_EQ(izOpenItemByID(err, index, 1, 1, 10), 0) << err;
  files = 0;
  for (auto& e : std::filesystem::directory_iterator(mopen)) files += e.is_regular_file();
  EXPECT_EQ(files, 7u);

  // A saved copy is a new private file at the caller's absolute path, or nothing.
  ASSERT_EQ(izSaveItemAsFileByID(err, index, 1, 1, 21, mopen + "/report.pdf"), 0) << err;
  std::ifstream saved(mopen + "/report.pdf");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(saved)), {}),
            "O Personal 00AB12 re\\port.pdf");
  // The same save a second time meets the file just written and must fail rather than replace it.
  // Unlike an opening, a save adds no unique part to the name.
  EXPECT_EQ(izSaveItemAsFileByID(err, index, 1, 1, 21, mopen + "/report.pdf"), 1);
  EXPECT_STREQ(err, "cannot copy\n\terror code is 17");
  ASSERT_EQ(izSaveItemAsFileByID(err, index, 1, 1, 20, root + "/docs/m2-copy.eml"), 0) << err;
  struct stat copy;
  ASSERT_EQ(lstat((root + "/docs/m2-copy.eml").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mode & 0777, 0600u);
  EXPECT_EQ(izSaveItemAsFileByID(err, index, 1, 1, 20, "docs/m2.eml"), 1);
  EXPECT_STREQ(err, "wrong target path (not an absolute path)");
  EXPECT_EQ(izSaveItemAsFileByID(err, index, 1, 1, 28, mopen + "/f.doc"), 1);
  EXPECT_FALSE(std::filesystem::exists(mopen + "/f.doc"));
  // Stored mail has no folder of its own and is not attached.
  EXPECT_EQ(izOpenUpperFolderByID(err, index, 1, 1, 20), 1);
  EXPECT_EQ(izAttachFileToMailByID(err, index, 1, 1, 20), 1);
  // The writers object is local to this test, so the pointer to it has to be withdrawn before it
  // goes out of scope.
  izSetMailStoreWriters(nullptr);
}

// An empty result means that no usable file name is left, as for two dots, a trailing slash or a
// zero byte. Too long a name loses the end of its stem and keeps its extension. The cut falls
// between characters: of the 180 bytes of Hangul, 123 stay, which is 41 whole characters of three
// bytes.
TEST(MailOpenName, KeepsTheLastComponentAndItsExtension) {
  std::string longStem(200, 'a');
  std::string hangul;
  for (int i = 0; i < 60; i++) hangul += "\xED\x95\x9C";  // 180 bytes
  struct {
    std::string in, out;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"dir/sub/x.txt", "x.txt"},
      {"C:evil.exe", "evil.exe"},
      {"back\\slash.doc", "back\\slash.doc"},
      {"..", ""},
      {"a/.", ""},
      {"dir/", ""},
      {std::string("a\0b.txt", 7), ""},
      {longStem + ".pdf", std::string(kMailOpenNameMax - 4, 'a') + ".pdf"},
      {hangul + ".hwp", hangul.substr(0, 123) + ".hwp"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(izMailOpenName(k.in), k.out);
  }
}

// The opener's early exit and its continued running have to be told apart by a short wait. The
// failing case comes first, at normal clock speed, so that the stub has time to exit within that
// wait.
TEST_F(ItemOpen, ReturnsOnceTheOpenerRunsAndReportsAnImmediateFailure) {
  char err[HWZI_ERRBUF_SIZE] = "";
  // In real time: a failing opener ends well within the start-up wait.
  stub("xdg-open", "exit 3");
  EXPECT_EQ(izOpenItemByID(err, index, 0, 1, 5), 1);
  EXPECT_STREQ(err, "xdg-open failed, exit status 3");
  // An opener that stays with its program: the call returns after the
  // start-up wait, far sooner than the 30 s the program runs.
  stub("xdg-open", "exec sleep 30");
  // Shortens waits measured on the program's own clock. The stub's sleep and the steady_clock
  // reading below still run in real time, so the limit of 10 seconds shows that the call did not
  // wait for the 30 second program to end.
  sy_clock_set_speed(50);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(izOpenItemByID(err, index, 0, 1, 5), 0) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

}  // namespace
