// updapply's run after the product stopped: an installed update starts
// the launcher (with "-1" as given) and shows its notes; a failed one is
// reported to the update server before anything is put back, rolled back,
// and the launcher started; a rollback that fails too shows its message,
// starts nothing and keeps its journal, which the next start undoes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fake-update-server/fake-update-server.h"
#include "tests/update/update_fixture.h"
#include "update/up-applier.h"
#include "update/up-mac.h"
#include "update/up-request.h"
#include "websupport/ws-netadapter.h"

namespace {

using namespace upfx;

// Calls runApplier in the test's own process on a temporary installation whose update is already
// staged. The outward effects go through seams_: log lines, message boxes and launcher starts land
// in vectors, so no window opens and no program starts. Failures are injected through
// seams_.apply, where failRename and failUndo name the rename or undo that fails, counted from 1.
// A test sets run_ and seams_ first, then checks the return value, the recorded calls and the
// installed files or version.
const char kNewVersion[] = "2.1.0";

class Applier : public UpdateRoot {
 protected:
  void SetUp() override {
    UpdateRoot::SetUp();
    run_.places = stageTree(makeUpdateTree(standardFiles(), kNewVersion));
    run_.appPath = root_ + "bin";
    run_.version = kNewVersion;
    run_.productLine = "TQV";
    seams_.log = [this](const std::string& line) { logged_.push_back(line); };
    seams_.box = [this](const char* caption, const char* text) { boxes_.push_back(std::string(caption) + ": " + text); };
    seams_.launch = [this](const std::string& appPath, bool boot, std::string*) {
      launched_.push_back(appPath + (boot ? " -1" : ""));
      return 0;
    };
    before_ = installed();
  }
  std::map<std::string, std::string> installed() {
    auto state = treeState(root_, {"update", "registry"});
    // The registry folder is left out of the tree, so the version is added by hand; without it a
    // rollback that kept the new version number would still compare equal.
    state["(version)"] = getText("SOFTWARE\\TQV", "version");
    return state;
  }

  ApplierRun run_;
  ApplierSeams seams_;
  std::vector<std::string> logged_, boxes_, launched_;
  std::map<std::string, std::string> before_;
};

TEST_F(Applier, AnInstalledUpdateShowsItsNotesAndStartsTheLauncherAsItWasStarted) {
  writeFile(run_.places.notes(), "notes\n", 0600);
  std::vector<std::string> shown;
  seams_.openNotes = [&](const std::string& notes) { shown.push_back(notes); };
  run_.boot = true;
  EXPECT_EQ(runApplier(run_, seams_), 0);
  EXPECT_EQ(getText("SOFTWARE\\TQV", "version"), kNewVersion);
  EXPECT_EQ(shown, (std::vector<std::string>{run_.places.notes()}));
  EXPECT_EQ(launched_, (std::vector<std::string>{root_ + "bin -1"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Applier, AFailureIsReportedBeforeItsRollbackThenTheLauncherStarts) {
  FakeUpdateServer server(scratch_ + "/tree", kNewVersion);
  // What the installation holds when the report arrives.
  std::string atReport;
  // The callback reads bin/a while the request is being handled. New bytes here and old bytes
  // after runApplier returns together prove that the report went out before the rollback.
  server.onRequest([&](const std::string&) { atReport = readFile(root_ + "bin/a"); });
  run_.serverBase = server.url();
  // The manifest's order is bin/a, data/b, html/c.html: bin/a is replaced
  // when data/b fails.
  seams_.apply.failRename = 2;
  EXPECT_EQ(runApplier(run_, seams_), 1);
  EXPECT_EQ(installed(), before_);
  EXPECT_EQ(launched_, (std::vector<std::string>{root_ + "bin"}));
  std::vector<std::string> asked = server.requests();
  ASSERT_EQ(asked.size(), 1u);
  const std::string& report = asked[0];
  EXPECT_EQ(report.substr(0, report.find('?')), "ErrorLog.cgi");
  // The message names the file that failed, not bin/a before it; 420 is mode 0644 in decimal (6*64
  // + 4*8 + 4).
  EXPECT_EQ(FakeUpdateServer::decode(FakeUpdateServer::parameter(report, "msg")),
            "CopyFileProcess Error: FileName = data/b, GetLastError= 5, Attribute Value = 420 ");
  EXPECT_EQ(FakeUpdateServer::parameter(report, "winver"), urlEncodeMessage(osVersionText()));
  EXPECT_EQ(FakeUpdateServer::parameter(report, "MAC"), getReportMacAddress(listNetAdapters()));
  EXPECT_EQ(FakeUpdateServer::parameter(report, "Version"), "1.0.5");
  EXPECT_EQ(atReport, "new program a\n");
  ASSERT_FALSE(logged_.empty());
  EXPECT_NE(logged_.back().find("CopyFileProcess Error"), std::string::npos);
}

TEST_F(Applier, WithoutAServerNothingIsReportedAndARefusalChangesNothing) {
  FakeUpdateServer server(scratch_ + "/tree", kNewVersion);
  struct Row {
    const char* what;
    std::function<void()> prepare;
    const char* message;
  } rows[] = {
      {"a failed rename", [&] { seams_.apply.failRename = 1; }, "CopyFileProcess Error: FileName = bin/a"},
      {"nothing staged", [&] { removeTree(run_.places.staging()); }, "GetFileCount = 0"},
      {"a staged byte changed", [&] { writeFile(run_.places.staging() + "/data/b", "new data B\n", 0600); },
       "update refused: check 6"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row stages anew because the row before it consumed or damaged the staged files, and
    // prepare has to follow, since it damages this copy.
    run_.places = stageTree(makeUpdateTree(standardFiles(), kNewVersion));
    seams_.apply = ApplySeams{};
    launched_.clear();
    logged_.clear();
    // The changed byte keeps data/b at 11 bytes, so its size still fits and only the digest can
    // give it away.
    r.prepare();
    EXPECT_EQ(runApplier(run_, seams_), 1);
    EXPECT_EQ(installed(), before_);
    EXPECT_EQ(launched_.size(), 1u);
    ASSERT_FALSE(logged_.empty());
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(logged_.back().rfind(r.message, 0), 0u) << logged_.back();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Applier, AFailedRollbackShowsItsMessageStartsNothingAndKeepsItsJournal) {
  FakeUpdateServer server(scratch_ + "/tree", kNewVersion);
  run_.serverBase = server.url();
  // bin/a is already replaced when the second rename fails, so the rollback has something to undo
  // and failUndo can stop it.
  seams_.apply.failRename = 2;
  seams_.apply.failUndo = 1;
  EXPECT_EQ(runApplier(run_, seams_), 1);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"조렌 데스크톱 검색: 업데이트 도중 에러가 발생하였습니다. 다시 실행하여 주십시오."}));
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(fs::exists(run_.places.journal()));
  EXPECT_EQ(server.requests().size(), 1u);
  // The next start undoes it.
  std::string why;
  EXPECT_EQ(recoverUpdate(run_.places, ApplySeams{}, &why), kRecoverRolledBack) << why;
  EXPECT_EQ(installed(), before_);
}

}  // namespace
