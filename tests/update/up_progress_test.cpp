// The download's progress from TQV-U's worker thread to its main thread:
// the hold after a download, every post shown once and in order (also
// under ThreadSanitizer), and a whole update under the update window on a
// virtual display (xvfb-run), where the window takes the progress lines.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sys/sy-clock.h"
#include "tests/fake-update-server/fake-update-server.h"
#include "tests/update/tqvu_fixture.h"
#include "tests/update/update_fixture.h"
#include "update/up-progress.h"

namespace {

using namespace upfx;

TEST(UpdateProgress, TheHoldReachesTheFourSecondMarkInWholeSeconds) {
  struct Row {
    int64_t took, hold;
  } rows[] = {{0, 4000}, {999, 4000}, {2300, 2000}, {3999, 1000}, {4000, 0}, {60000, 0}, {-5, 4000}};
  for (const Row& r : rows) EXPECT_EQ(holdAfterDownloadMs(r.took), r.hold) << r.took;
}

TEST(UpdateProgress, EveryPostOfTheWorkerIsShownOnceAndInOrder) {
  const int kFiles = 20000;
  std::vector<std::string> lines;
  ProgressLines view([&](const std::string& line) { lines.push_back(line); });
  int64_t took = 0;
  // A failed end shows no hold, so the run ends as soon as it is shown.
  bool ok = runWithProgress(
      view,
      [&](ProgressView& v) {
        ProgressEvent e;
        e.kind = ProgressEvent::kStarted;
        e.listed = kFiles;
        v.post(e);
        e.kind = ProgressEvent::kFileDone;
        for (int i = 1; i <= kFiles; i++) {
          e.done = i;
          e.path = "data/f" + std::to_string(i);
          v.post(e);
        }
        return false;
      },
      &took);
  EXPECT_FALSE(ok);
  ASSERT_EQ(lines.size(), (size_t)kFiles + 1);
  EXPECT_EQ(lines[0], "fetching 20000 files");
  for (int i = 1; i <= kFiles; i++)
    ASSERT_EQ(lines[i], "fetched " + std::to_string(i) + " of 20000: data/f" + std::to_string(i));
}

TEST(UpdateProgress, ADownloadThatSucceededIsShownUntilItsHoldPassed) {
  sy_clock_set_speed(100);
  for (int64_t work : {0, 2300, 4100}) {
    SCOPED_TRACE(work);
    int64_t workEnded = 0, took = 0;
    ProgressLines view([](const std::string&) {});
    ASSERT_TRUE(runWithProgress(
        view,
        [&](ProgressView&) {
          sy_sleep_ms(work);
          workEnded = sy_clock_ms();
          return true;
        },
        &took));
    EXPECT_GE(took, work);
    EXPECT_GE(sy_clock_ms() - workEnded, holdAfterDownloadMs(took));
  }
  sy_clock_set_speed(1);
}

class TqvUWindow : public TqvURun {};

TEST_F(TqvUWindow, AnUpdateRunsUnderTheWindowOnAVirtualDisplay) {
#ifndef TQVU_HAS_WINDOW
  GTEST_SKIP() << "TQV-U is built without GTK";
#endif
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "no xvfb-run";
  FakeUpdateServer server(makeUpdateTree(standardFiles(), "2.1.0"), "2.1.0");
  setText("SOFTWARE\\TQV", "update_url", server.url());
  // The sanitizers' settings of this run reach the program, and the fonts
  // GTK keeps for the life of a process are no leak. GTK's libraries are
  // not built with ThreadSanitizer, whose checks see neither GLib's locks
  // (futexes) nor their accesses: the calls those libraries make to the
  // functions it intercepts are left out, every access of our own code is
  // still checked.
  std::vector<std::string> more = {"NO_AT_BRIDGE=1", "LSAN_OPTIONS=suppressions=" + std::string(TQV_SOURCE_DIR) +
                                                         "/tests/hosts/tray_shell_lsan.supp"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = getenv(name)) more.push_back(std::string(name) + "=" + v);
  const char* tsan = getenv("TSAN_OPTIONS");
  more.push_back(std::string("TSAN_OPTIONS=") + (tsan != nullptr ? tsan : "") + ":ignore_noninstrumented_modules=1");
  auto after = installed();
  after["bin/a"] = "493 new program a\n";
  after["data/b"] = "420 new data b\n";
  after["html/c.html"] = "420 <p>new c</p>\n";
  after["(version)"] = "2.1.0";
  EXPECT_EQ(run({}, kTqvUClockSpeed, {"/usr/bin/xvfb-run", "-a"}, more), 0) << output();
  EXPECT_EQ(startedLines(), "TQV \n") << output();
  EXPECT_EQ(installed(), after) << output();
  // The window showed the files: no progress line went to the terminal.
  EXPECT_EQ(output().find("fetched "), std::string::npos) << output();
  EXPECT_EQ(output().find("Sanitizer"), std::string::npos) << output();
}

}  // namespace
