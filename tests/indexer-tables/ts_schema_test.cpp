// Statement scripts over a fake engine query, and the two schema sets.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/iz-log.h"
#include "indexer/ts-engine.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "tests/tqv-test-scratch.h"

namespace {

// One statement as the engine received it. The volume is copied at call time, since the caller's
// buffer may change between statements.
struct Ran {
  std::string volume, statement;
};
// Points at the fixture's list while a test runs, because fakeQuery is a plain function and has no
// access to the fixture.
std::vector<Ran>* runs = nullptr;
// Empty means that no statement fails.
std::string failOn;     // a statement containing this fails
std::string answer;     // the output every statement gives

// Records the statement before deciding its outcome, so a failing one is counted as run. On
// success it calls the callback once, even when the answer is empty; on failure the callback is
// not called.
int fakeQuery(char* err, T_VRXC_LINK*, const char* tag, char* volume, const char* text, VRXC_QUERY_CALLBACK cb,
              void* user) {
  runs->push_back({volume, text});
  if (!failOn.empty() && strstr(text, failOn.c_str())) {
    snprintf(err, VRXC_ERROR_BUFFER_SIZE, "syntax error.");
    return -1;
  }
  int more = 0;
  cb(tag, volume, answer.c_str(), static_cast<int>(answer.size()), &more, user);
  return 0;
}

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("ts-schema"));
    root_ = scratch_.path();
    setProgramFolder(root_);
    // Copies the current call table and replaces only the query entry. The copy is a member so
    // that it outlives every use up to TearDown, which takes it out again.
    calls_ = tsEngine();
    calls_.query = fakeQuery;
    tsSetEngineCalls(&calls_);
    setEngineLinkForTests(reinterpret_cast<T_VRXC_LINK*>(0x1));
    runs = &runs_;
    // These two are globals and would otherwise carry over from the test before.
    failOn.clear();
    answer.clear();
  }
  void TearDown() override {
    setEngineLinkForTests(nullptr);
    tsSetEngineCalls(nullptr);
    runs = nullptr;
    setProgramFolder("");
    scratch_.remove();
  }
  std::string log() {
    std::ifstream in(root_ + "/temp/hwz.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TsEngineCalls calls_;
  std::vector<Ran> runs_;
  TqvScratchDir scratch_;
  std::string root_;
};

TEST_F(Scripts, StatementsCommentsAndTheUnfinishedTail) {
  // A leading comment runs to the line end and is dropped. A statement keeps its closing semicolon
  // and its inner tabs but loses the line break and tab before it, and a tail without a semicolon
  // is never sent. The volume is already set for the statement that names it, stays for the
  // following ones and is empty before that. The progress line gets one digit per statement, so
  // three statements give 012.
  struct Case {
    const char* script;
    std::vector<std::string> statements, volumes;
    const char* progress;
  } cases[] = {
      {"; comment\ncreate volume hist ;use volume hist ;", {"create volume hist ;", "use volume hist ;"},
       {"hist", "hist"}, "\tquery confirm: 01\n"},
      {"use volume file ;\r\n\tcreate table A(K\tint32 null) ;create index X on A (K)",
       {"use volume file ;", "create table A(K\tint32 null) ;"}, {"file", "file"}, "\tquery confirm: 01\n"},
      {"a ;b ;c ;", {"a ;", "b ;", "c ;"}, {"", "", ""}, "\tquery confirm: 012\n"},
      {"; only a comment", {}, {}, "\tquery confirm: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    runs_.clear();
    // The log is appended to, so it is removed to make the text start with this run's time stamp.
    unlink((root_ + "/temp/hwz.log").c_str());
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    EXPECT_EQ(TS_RunScript(err, nullptr, c.script), 0) << err;
    std::vector<std::string> got, vols;
    for (const Ran& r : runs_) {
      got.push_back(r.statement);
      vols.push_back(r.volume);
    }
    EXPECT_EQ(got, c.statements);
    EXPECT_EQ(vols, c.volumes);
    std::string l = log();
    // The stamp takes 16 characters; substr would throw on a shorter log.
    ASSERT_GE(l.size(), 16u);
    EXPECT_EQ(l.substr(16), c.progress);  // after the time stamp
  }
}

TEST_F(Scripts, OutputIsCutToTheFixedSize) {
  answer = std::string(TS_SCRIPT_OUTPUT_SIZE + 100, 'x');
  // The 16 extra bytes stand behind the promised size. One of them is checked below to show that
  // the terminating zero falls inside the size, after TS_SCRIPT_OUTPUT_SIZE - 1 characters.
  std::vector<char> out(TS_SCRIPT_OUTPUT_SIZE + 16, '?');
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_EQ(TS_RunScript(err, out.data(), "show ;"), 0);
  EXPECT_EQ(std::string(out.data()), std::string(TS_SCRIPT_OUTPUT_SIZE - 1, 'x'));
  EXPECT_EQ(out[TS_SCRIPT_OUTPUT_SIZE], '?');
  // A run without output leaves an empty text, not the caller's old bytes.
  for (const char* script : {"; a comment only", "unfinished", "bad ;"}) {
    SCOPED_TRACE(script);
    // The first two scripts send no statement, and the third fails before the callback, so the
    // long answer set above reaches the buffer in none of them.
    failOn = "bad";
    std::fill(out.begin(), out.end(), '?');
    TS_RunScript(err, out.data(), script);
    EXPECT_STREQ(out.data(), "");
  }
}

TEST_F(Scripts, AFailingStatementStopsTheRunAndIsQuoted) {
  failOn = "bad";
  std::string longStatement = "bad " + std::string(100, 'y') + " ;";
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  EXPECT_EQ(TS_RunScript(err, nullptr, ("ok ;" + longStatement + "never ;").c_str()), 1);
  EXPECT_EQ(runs_.size(), 2u);
  // The quote stops after 64 characters: "bad " and 60 of the 100 letters. The two recorded runs
  // show that "never ;" was not sent.
  EXPECT_EQ(std::string(err), "syntax error.\n\tquery is '" + longStatement.substr(0, 64) + "'");
}

TEST(SchemaSets, OwnershipFieldsDependOnTheKind) {
  auto client = builtInCreateScripts('c');
  auto server = builtInCreateScripts('s');
  ASSERT_EQ(client.size(), 3u);
  // Cuts out the DOC table definition alone, up to its closing " ) ;", so that field names in
  // indexes or other tables cannot satisfy or spoil the checks.
  auto doc = [](const std::string& s) { return s.substr(s.find("create table DOC("), s.find(") ;", s.find("create table DOC(")) - s.find("create table DOC(")); };
  EXPECT_NE(doc(client[0]).find(",SHARED\tstring null,"), std::string::npos);
  EXPECT_EQ(doc(client[0]).find("CLIENT_KEY"), std::string::npos);
  EXPECT_EQ(doc(server[0]).find("SHARED"), std::string::npos);
  EXPECT_NE(doc(server[0]).find(",CLIENT_KEY\tstring null,OWNER\tstring null,DRIVE\t"), std::string::npos);
  EXPECT_NE(server[1].find("create index MAIL_OWNER_INDEX on MAIL (OWNER) ;"), std::string::npos);
  EXPECT_NE(client[1].find("create index MAIL_SHARED_INDEX on MAIL (SHARED) ;create index MAIL_TEXT_INDEX"),
            std::string::npos);
  EXPECT_EQ(client[2], server[2]);
  // rfind with position 0 tests for a prefix without searching the rest of the script.
  EXPECT_EQ(client[2].rfind("create volume hist ;use volume hist ;create table HIST(KEY\tstring verbatim null,", 0),
            0u);
  EXPECT_EQ(builtInScriptByName('s', "CREATE_VOLUME_MAIL"), server[1]);
  // Names are matched with their case; an unknown one gives an empty script.
  EXPECT_EQ(builtInScriptByName('c', "create_volume_mail"), "");
}

TEST_F(Scripts, VolumeFoldersArePrivateAndMayExistAlready) {
  std::string prog = root_ + "/bin";
  ASSERT_EQ(mkdir(prog.c_str(), 0700), 0);
  setProgramFolder(prog);
  for (const char* v : {"file", "mail", "hist"})
    std::ofstream(prog + "/" + v + ".rc") << "VOLUME_DEVICE = \"" << root_ << "/" << v << "-v\"\n";
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  // Without a link TS_Initialize returns 1, but by then it has stored the paths that
  // createVolumeFolders works from.
  setEngineLinkForTests(nullptr);
  EXPECT_EQ(TS_Initialize(err, "/nonexistent/sys.rc"), 1);  // the paths are read before the link fails
  ASSERT_EQ(createVolumeFolders(err), 0) << err;
  struct stat st;
  ASSERT_EQ(stat((root_ + "/mail-v").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second run meets the folders it made itself and must succeed.
  EXPECT_EQ(createVolumeFolders(err), 0) << err;
  // One level only: a folder whose parent is missing stops with the reason.
  std::ofstream(prog + "/mail.rc") << "\"" << root_ << "/none/mail-v\"";
  // Changing mail.rc has no effect until the paths are read again, hence the second TS_Initialize.
  EXPECT_EQ(TS_Initialize(err, "/nonexistent/sys.rc"), 1);
  EXPECT_EQ(createVolumeFolders(err), 1);
  EXPECT_STREQ(err, strerror(ENOENT));
}

}  // namespace
