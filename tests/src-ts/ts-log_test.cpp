#include "src-ts/ts-log.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-conf.h"
#include "sys/sy-date.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-conf_test-dir.h"

namespace {

// Replaces every "[YYYY-MM-DD hh:mm:ss]" stamp of the text by "[T]", so
// that whole log texts can be compared.
std::string mask_stamps(const std::string& text) {
  static const char kForm[] = "[dddd-dd-dd dd:dd:dd]";
  const size_t n = sizeof kForm - 1;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool stamp = i + n <= text.size();
    for (size_t k = 0; stamp && k < n; ++k)
      stamp = kForm[k] == 'd' ? (text[i + k] >= '0' && text[i + k] <= '9') : text[i + k] == kForm[k];
    if (stamp) {
      out += "[T]";
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Points the log at a file of a private folder and restores the record's
// log settings afterwards.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    C_CONF* c = ts_conf();
    saved_log_ = c->sys_log;
    saved_mask_ = c->sys_log_message;
    saved_limit_ = c->sys_log_limit;
    log_path_ = dir_.file("kernel.log");
    c->sys_log = log_path_.c_str();
    c->sys_log_message = 255;
    c->sys_log_limit = 0;
    thread_ctx_reset_all();
  }
  void TearDown() override {
    C_CONF* c = ts_conf();
    c->sys_log = saved_log_;
    c->sys_log_message = saved_mask_;
    c->sys_log_limit = saved_limit_;
    thread_ctx_reset_all();
  }
  std::string log() const { return TestDir::read(log_path_); }
  std::vector<std::string> dated_files() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      if (name != "kernel.log") out.push_back(name);
    }
    return out;
  }
  // Takes the dated name a rotation in second t would move the log to.
  void take(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char name[64];
    strftime(name, sizeof name, "kernel.log.%Y%m%d.%H%M%S", &tm);
    dir_.write(name, "taken");
  }

  TestDir dir_;
  std::string log_path_;
  const char* saved_log_ = nullptr;
  uint8_t saved_mask_ = 0;
  int32_t saved_limit_ = 0;
};

TEST_F(LogTest, TaggedLineHasTimeAndTagPrefix) {
  write_log_line_tagged(LOG_INFO, "volume %s attached.\n", "file");
  write_log_line(LOG_INFO, "plain %d\n", 7);
  EXPECT_EQ(mask_stamps(log()), "[T] ---- volume file attached.\nplain 7\n");
}

TEST_F(LogTest, PrefixTimeIsLocalTimeOfTz) {
  ASSERT_STREQ(getenv("TZ"), "Asia/Seoul");
  time_t before = time(nullptr);
  write_log_line_tagged(LOG_INFO, "x\n");
  time_t after = time(nullptr);
  std::string text = log();
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  ASSERT_NE(strptime(text.c_str() + 1, "%Y-%m-%d %H:%M:%S", &tm), nullptr);
  // Seoul has no daylight saving: local = UTC + 9 h.
  time_t as_utc = timegm(&tm) - 9 * 3600;
  EXPECT_GE(as_utc, before);
  EXPECT_LE(as_utc, after);
}

TEST_F(LogTest, LevelMaskSelectsLines) {
  struct Case {
    uint8_t mask;
    const char* expected;
  } cases[] = {
      {255, "T1I2W4E8"},
      {9, "T1E8"},  // SYS_LOG_MESSAGE = ERROR
      {7, "T1I2W4"},  // INFO, WARNING
      {8, "E8"},  // a mask without the trace bit drops trace lines too
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log_path_);
    ts_conf()->sys_log_message = c.mask;
    write_log_line(LOG_TRACE, "T1");
    write_log_line(LOG_INFO, "I2");
    write_log_line(LOG_WARNING, "W4");
    write_log_line(LOG_ERROR, "E8");
    EXPECT_EQ(log(), c.expected) << "mask " << (int)c.mask;
  }
}

TEST_F(LogTest, NoDeviceWritesNothing) {
  ts_conf()->sys_log = "";
  write_log_line(LOG_ERROR, "lost\n");
  ts_conf()->sys_log = nullptr;
  write_log_line(LOG_ERROR, "lost\n");
  EXPECT_FALSE(std::filesystem::exists(log_path_));
}

TEST_F(LogTest, ConsoleGetsTracesButNotFileOnlyLines) {
  ts_conf()->sys_log = "console";
  testing::internal::CaptureStdout();
  ts_time_trace("to console\n");
  ts_time_trace_file("to file only\n");
  ts_trace_file("to file only\n");
  write_file_log_line_tagged(LOG_ERROR, "to file only\n");
  ts_trace("plain\n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mask_stamps(out), "[T] ---- to console\nplain\n");
}

TEST_F(LogTest, ErrorTextGetsOneNewlineAndEmptyFormatsWriteNothing) {
  log_error_text("%s", "disk full");
  log_error_text("%s", "already ended\n");
  const char* empty = "";
  log_error_text(empty, 0);
  log_error_text("\n");
  log_error_text(nullptr);
  std::string text = log();
  EXPECT_EQ(mask_stamps(text), "[T] ---- disk full\n[T] ---- already ended\n");
}

TEST_F(LogTest, ErrorTextIsCutTo1023Characters) {
  std::string big(3000, 'x');
  log_error_text("%s", big.c_str());
  std::string text = log();
  size_t body = text.find("---- ") + 5;
  EXPECT_EQ(text.size() - body, 1024u);  // 1023 characters and the newline
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(LogTest, ErrorSiteOnlyForSeriousMessages) {
  struct Case {
    const char* message;
    bool logged;
  } cases[] = {
      {"page 7 out of range.", true},     {"slot out-of-range", true}, {"disk permanently damaged", true},
      {"cannot read disk (C1)", true},    {"table busy.", false},      {"", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log_path_);
    log_error_site(c.message, "src-ts/ts-btr2", 120);
    std::string text = log();
    if (c.logged)
      EXPECT_NE(text.find("---- (src-ts/ts-btr2:120)\n"), std::string::npos) << c.message;
    else
      EXPECT_EQ(text, "") << c.message;
  }
  ts_conf()->sys_log = "CONSOLE";
  testing::internal::CaptureStdout();
  log_error_site("out of range", "src-ts/ts-btr2", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, NoRotationWithLimitZero) {
  ts_conf()->sys_log_limit = 0;
  for (int i = 0; i < 20; ++i) write_log_line(LOG_INFO, "0123456789\n");
  EXPECT_TRUE(dated_files().empty());
  EXPECT_EQ(log().size(), 220u);
}

// Makes the next line the one that runs the rotation check (every second
// line written to a file does).
void align_to_check() {
  if (log_line_counter() % 2 == 0) ts_put_log("/dev/null", "filler\n");
}

TEST_F(LogTest, RotatesAtLimitToDatedName) {
  ts_conf()->sys_log_limit = 64;
  write_log_line(LOG_INFO, "%s\n", std::string(80, 'a').c_str());
  align_to_check();
  time_t before = time(nullptr);
  write_log_line(LOG_INFO, "after rotation\n");
  time_t after = time(nullptr);
  std::vector<std::string> dated = dated_files();
  ASSERT_EQ(dated.size(), 1u);
  ASSERT_EQ(dated[0].size(), strlen("kernel.log.20261215.123456")) << dated[0];
  ASSERT_EQ(dated[0].rfind("kernel.log.", 0), 0u) << dated[0];
  // The dated name is the local time of the rotation.
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  const char* end = strptime(dated[0].c_str() + 11, "%Y%m%d.%H%M%S", &tm);
  ASSERT_TRUE(end && !*end) << dated[0];
  EXPECT_GE(timegm(&tm) - 9 * 3600, before);
  EXPECT_LE(timegm(&tm) - 9 * 3600, after);
  EXPECT_EQ(TestDir::read(dir_.file(dated[0])), std::string(80, 'a') + "\n");
  EXPECT_EQ(log(), "A new log file created (see '" + dir_.file(dated[0]) + "' for the previous logs)\nafter rotation\n");
}

TEST_F(LogTest, ExistingDatedNameKeepsWritingIntoTheFile) {
  ts_conf()->sys_log_limit = 16;
  write_log_line(LOG_INFO, "%s\n", std::string(40, 'b').c_str());
  // Take the dated names of the next few seconds, and of every second up
  // to the write, however late the machine lets this thread go on.
  time_t now = time(nullptr);
  for (int s = 0; s < 4; ++s) take(now + s);
  align_to_check();
  for (time_t t = now + 4; t <= time(nullptr) + 4; t++) take(t);
  write_log_line(LOG_INFO, "still here\n");
  EXPECT_EQ(log(), std::string(40, 'b') + "\nstill here\n");
}

// A full log whose rotation cannot run this second (its dated name taken)
// is tried again in a later second, not by every second line: a batch's
// lines still wait for its end and arrive in one piece, and the move
// happens once the clock has passed that second.
TEST_F(LogTest, ARotationThatCannotRunThisSecondWaitsForTheNextOne) {
  ts_conf()->sys_log_limit = 16;
  write_log_line(LOG_INFO, "%s\n", std::string(40, 'c').c_str());
  const time_t now = time(nullptr);
  for (time_t t = now; t < now + 4; t++) take(t);
  align_to_check();
  write_log_line(LOG_INFO, "first\n");  // the try that finds the name taken
  ASSERT_EQ(log(), std::string(40, 'c') + "\nfirst\n");
  std::string seen_inside;
  {
    T_LOG_BATCH_SCOPE batch;
    for (int i = 0; i < 20; ++i) write_log_line(LOG_INFO, "held %02d\n", i);
    seen_inside = log();
  }
  // However late this thread ran, the names up to now stay taken, so no
  // line of the batch could have moved the file.
  for (time_t t = now + 4; t <= time(nullptr) + 1; t++) take(t);
  EXPECT_EQ(seen_inside, std::string(40, 'c') + "\nfirst\n");
  std::string held;
  for (int i = 0; i < 20; ++i) held += "held " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  EXPECT_EQ(log(), std::string(40, 'c') + "\nfirst\n" + held);
  // A later second's name is free: the next check moves the file there.
  sy_time_set_base(time(nullptr) + 3600);
  align_to_check();
  write_log_line(LOG_INFO, "moved\n");
  sy_time_set_base(0);
  const std::string current = log();
  EXPECT_EQ(current.rfind("A new log file created", 0), 0u) << current;
  EXPECT_NE(current.find(")\nmoved\n"), std::string::npos) << current;
}

// The log is kept open between lines, but whoever moves or removes it
// (another process's rotation, a user) gets the next line in a new file at
// the path, not into the file it took away.
TEST_F(LogTest, AMovedOrRemovedLogIsOpenedAgainAtItsPath) {
  struct Case {
    const char* name;
    bool keep_as_old;  // renamed to kernel.log.old rather than removed
  } cases[] = {{"renamed", true}, {"removed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_path = dir_.file("kernel.log.old");
    write_log_line(LOG_INFO, "one\n");
    if (c.keep_as_old) {
      ASSERT_EQ(rename(log_path_.c_str(), old_path.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(log_path_.c_str()), 0);
    }
    write_log_line(LOG_INFO, "two\n");
    EXPECT_EQ(log(), "two\n");
    if (c.keep_as_old) {
      EXPECT_EQ(TestDir::read(old_path), "one\n");
    }
    unlink(log_path_.c_str());
    unlink(old_path.c_str());
  }
}

// Lines of the log and of another path taking turns each reach their own
// file, and once the kernel closes its files none of them is still open.
TEST_F(LogTest, PathsTakingTurnsKeepTheirOwnFilesUntilTheKernelCloses) {
  const std::string other = dir_.file("other.log");
  for (int i = 0; i < 3; ++i) {
    write_log_line(LOG_INFO, "log %d\n", i);
    ts_put_log(other.c_str(), "other %d\n", i);
  }
  EXPECT_EQ(log(), "log 0\nlog 1\nlog 2\n");
  EXPECT_EQ(mask_stamps(TestDir::read(other)), "[T] ---- other 0\n[T] ---- other 1\n[T] ---- other 2\n");
  auto open_descriptors_of = [](const std::vector<std::string>& paths) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      for (const std::string& p : paths) n += !ec && target == p;
    }
    return n;
  };
  close_log_files();
  EXPECT_EQ(open_descriptors_of({log_path_, other}), 0);
  write_log_line(LOG_INFO, "after\n");
  EXPECT_EQ(log(), "log 0\nlog 1\nlog 2\nafter\n");
  close_log_files();
}

// A time zone changed in the environment shows in the next line's stamp.
TEST_F(LogTest, AChangedTimeZoneShowsInTheNextLine) {
  ASSERT_STREQ(getenv("TZ"), "Asia/Seoul");
  struct Case {
    const char* zone;
    int offset_hours;
  } cases[] = {{"UTC", 0}, {"Asia/Seoul", 9}, {"Etc/GMT+5", -5}, {"Asia/Seoul", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    unlink(log_path_.c_str());
    time_t before = time(nullptr);
    write_log_line_tagged(LOG_INFO, "x\n");
    time_t after = time(nullptr);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    ASSERT_NE(strptime(log().c_str() + 1, "%Y-%m-%d %H:%M:%S", &tm), nullptr) << log();
    time_t as_utc = timegm(&tm) - c.offset_hours * 3600;
    EXPECT_GE(as_utc, before);
    EXPECT_LE(as_utc, after);
  }
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
}

TEST_F(LogTest, PutLogWritesWhateverTheSettingsSay) {
  ts_conf()->sys_log = "";
  ts_conf()->sys_log_message = 0;
  std::string other = dir_.file("other.log");
  ts_put_log(other.c_str(), "line %d\n", 1);
  EXPECT_EQ(mask_stamps(TestDir::read(other)), "[T] ---- line 1\n");
  testing::internal::CaptureStdout();
  ts_put_log("console", "nothing\n");
  ts_put_log("", "nothing\n");
  ts_put_log(nullptr, "nothing\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, GetLogDev) {
  char buf[SY_MSG_SIZE];
  ts_get_log_dev(buf);
  EXPECT_EQ(std::string(buf), log_path_);
  ts_conf()->sys_log = nullptr;
  ts_get_log_dev(buf);
  EXPECT_STREQ(buf, "");
}

// A bulk call's lines wait inside its batch and reach the file in the order
// given, all of them, when the batch ends; a line that may not wait takes
// the waiting ones with it, in front of it.
TEST_F(LogTest, LinesOfABatchArriveInOrderWhenItEndsOrWithALineThatMayNotWait) {
  struct Case {
    const char* name;
    int closing_level;      // the line after "a", "b"; 0: none
    const char* at_close;   // the file right after that line
  } cases[] = {
      {"info lines wait", 0, ""},
      {"trace lines wait", LOG_TRACE, ""},
      {"a warning takes them along", LOG_WARNING, "a\nb\nc\n"},
      {"an error takes them along", LOG_ERROR, "a\nb\nc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(log_path_.c_str());
    {
      T_LOG_BATCH_SCOPE batch;
      write_log_line(LOG_INFO, "a\n");
      {
        T_LOG_BATCH_SCOPE inner;  // an inner scope's end writes nothing yet
        write_log_line_tagged(LOG_INFO, "b\n");
      }
      EXPECT_EQ(log(), "");
      if (c.closing_level != 0) write_log_line(c.closing_level, "c\n");
      std::string now = log();
      size_t tag = now.find("b\n");
      if (tag != std::string::npos) now = "a\nb\n" + now.substr(tag + 2);
      EXPECT_EQ(now, c.at_close);
      write_log_line(LOG_INFO, "d\n");
    }
    std::string expected = std::string("a\n[T] ---- b\n") + (c.closing_level != 0 ? "c\n" : "") + "d\n";
    EXPECT_EQ(mask_stamps(log()), expected);
  }
}

// Lines of other threads, another path, ts_put_log and the kernel's
// finalisation each write what waited first: nothing is reordered or lost.
TEST_F(LogTest, WhateverEndsTheWaitWritesTheWaitingLinesFirst) {
  const std::string other = dir_.file("other.log");
  struct Case {
    const char* name;
    std::function<void()> interrupt;
    const char* log_after;  // kernel.log right after the interruption
  } cases[] = {
      {"a thread outside any batch",
       [] { std::thread([] { write_log_line(LOG_INFO, "x\n"); }).join(); }, "a\nb\nx\n"},
      {"a line to another path",
       [&] { ts_put_log(other.c_str(), "x\n"); }, "a\nb\n"},
      {"the kernel's finalisation", [] { close_log_files(); }, "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(log_path_.c_str());
    unlink(other.c_str());
    {
      T_LOG_BATCH_SCOPE batch;
      write_log_line(LOG_INFO, "a\n");
      write_log_line(LOG_INFO, "b\n");
      c.interrupt();
      EXPECT_EQ(log(), c.log_after);
      write_log_line(LOG_INFO, "c\n");
    }
    EXPECT_EQ(log(), std::string(c.log_after) + "c\n");
  }
  close_log_files();
}

// A long batch does not hold its lines to its end: past 64 KiB they are
// written, and whatever the file got so far is whole lines in order.
TEST_F(LogTest, ALongBatchWritesAsItGoes) {
  const std::string line = std::string(99, 'x') + "\n";
  T_LOG_BATCH_SCOPE batch;
  int written = 0;
  while (log().empty() && written < 10000) {
    write_log_line(LOG_INFO, "%s", line.c_str());
    written++;
  }
  ASSERT_LT(written, 10000);
  EXPECT_LE(written * line.size(), 64u * 1024u + line.size());
  EXPECT_EQ(log().size(), written * line.size());
}

// Rotation sees the same file with or without a batch: the lines split
// between the dated file and the new one at the same place.
TEST_F(LogTest, ABatchRotatesWhereLinesOneByOneWould) {
  ts_conf()->sys_log_limit = 100;
  auto run = [&](bool batched) {
    std::unique_ptr<T_LOG_BATCH_SCOPE> batch;
    if (batched) batch = std::make_unique<T_LOG_BATCH_SCOPE>();
    for (int i = 0; i < 12; ++i) write_log_line(LOG_INFO, "line %02d .....\n", i);
    batch.reset();
    std::vector<std::string> dated = dated_files();
    EXPECT_EQ(dated.size(), 1u);
    std::string old = dated.empty() ? "" : TestDir::read(dir_.file(dated[0]));
    std::string now = log();
    size_t note = now.find(")\n");
    if (note != std::string::npos) now = now.substr(note + 2);
    for (const std::string& d : dated) unlink(dir_.file(d).c_str());
    unlink(log_path_.c_str());
    return std::make_pair(old, now);
  };
  align_to_check();
  auto one_by_one = run(false);
  // The dated name of the next rotation must not be the one just used.
  sleep(1);
  align_to_check();
  auto batched = run(true);
  EXPECT_EQ(batched, one_by_one);
  EXPECT_FALSE(one_by_one.first.empty());
  EXPECT_FALSE(one_by_one.second.empty());
}

// A child forked while lines wait does not write them a second time, and a
// process that ends in the middle of a batch still writes its lines.
TEST_F(LogTest, AForkedChildLeavesItsParentsLinesAndAnEndingProcessWritesItsOwn) {
  {
    T_LOG_BATCH_SCOPE batch;
    write_log_line(LOG_INFO, "parent a\n");
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      write_log_line(LOG_ERROR, "child error\n");
      T_LOG_BATCH_SCOPE own;
      write_log_line(LOG_INFO, "child waits\n");
      exit(0);  // static destruction, no kernel finalisation
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    write_log_line(LOG_INFO, "parent b\n");
  }
  EXPECT_EQ(log(), "child error\nchild waits\nparent a\nparent b\n");
}

// Writers inside batches and outside them: every line arrives whole, once,
// and each writer's lines in the order it wrote them.
TEST_F(LogTest, LinesOfManyThreadsNeverInterleave) {
  constexpr int kThreads = 4, kLines = 200, kPerBatch = 7;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      bool batched = t % 2 == 1;
      for (int i = 0; i < kLines;) {
        std::unique_ptr<T_LOG_BATCH_SCOPE> batch;
        if (batched) batch = std::make_unique<T_LOG_BATCH_SCOPE>();
        for (int k = 0; k < kPerBatch && i < kLines; ++k, ++i)
          write_log_line(LOG_INFO, "thread %d line %03d .........\n", t, i);
      }
    });
  for (auto& th : threads) th.join();
  std::string text = log();
  const size_t kLine = 28;
  ASSERT_EQ(text.size(), kThreads * kLines * kLine);
  int next[kThreads] = {};
  for (size_t at = 0; at < text.size(); at += kLine) {
    std::string line = text.substr(at, kLine);
    ASSERT_EQ(line.substr(0, 7), "thread ") << line;
    ASSERT_EQ(line.substr(8, 6), " line ") << line;
    ASSERT_EQ(line.substr(17), " .........\n") << line;
    int t = line[7] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(std::stoi(line.substr(14, 3)), next[t]) << line;
    next[t]++;
  }
}

// A reconfiguration moves the log while threads write: every line lands
// whole in one of the two files. Under ThreadSanitizer this also shows that
// the writers read the new path's text only after the reconfiguration has
// published it.
TEST_F(LogTest, LinesWrittenWhileTheLogMovesLandWholeInOneFile) {
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(conf_init(msg, nullptr), 0) << msg;
  ts_conf()->sys_log_message = 255;
  ts_conf()->sys_log_limit = 0;
  const std::string files[2] = {dir_.file("a.log"), dir_.file("b.log")};
  auto move_to = [&](int k) { return conf_reconfigure(msg, ("SYS_LOG = \"" + files[k % 2] + "\"").c_str()); };
  ASSERT_EQ(move_to(0), 0) << msg;
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 99999 && (!stop || i < 20); ++i) {
        write_log_line(LOG_INFO, "writer %d line %05d\n", t, i);
        written++;
      }
    });
  for (int k = 1; k <= 20; ++k) {
    EXPECT_EQ(move_to(k), 0) << msg;
    std::this_thread::yield();
  }
  stop = true;
  for (auto& th : writers) th.join();
  conf_finalize();
  std::string text = TestDir::read(files[0]) + TestDir::read(files[1]);
  const size_t kLine = 20;  // "writer 0 line 00000\n"
  ASSERT_EQ(text.size() % kLine, 0u);
  EXPECT_EQ((int)(text.size() / kLine), written.load());
  for (size_t at = 0; at < text.size(); at += kLine) {
    std::string line = text.substr(at, kLine);
    EXPECT_TRUE(line.compare(0, 7, "writer ") == 0 && line.compare(8, 6, " line ") == 0 && line[19] == '\n') << line;
  }
}

TEST_F(LogTest, ThreadTagsAndNumbers) {
  std::thread([] {
    EXPECT_STREQ(thread_ctx_tag(), "----");
    EXPECT_EQ(thread_ctx_number(), -1);
    ts_set_thread_context("WORKER");
    EXPECT_STREQ(thread_ctx_tag(), "WO..R/0");
    ts_set_thread_context2(12);
    EXPECT_STREQ(thread_ctx_tag(), "WO..R/12");
    int n = 0;
    EXPECT_EQ(ts_get_thread_context2(&n), 12);
    EXPECT_EQ(n, 12);
    write_log_line_tagged(LOG_INFO, "tagged\n");
    ts_reset_thread_context2();
    EXPECT_STREQ(thread_ctx_tag(), "WO..R");
    EXPECT_EQ(ts_get_thread_context2(&n), -1);
    thread_ctx_set_suffix("A3/7");
    EXPECT_STREQ(thread_ctx_tag(), "WO..R/7");
    thread_ctx_set_suffix("none");
    EXPECT_STREQ(thread_ctx_tag(), "WO..R/7");
    // A number that does not fit the 15 characters of a tag is refused.
    ts_set_thread_context2(2147483647);
    EXPECT_STREQ(thread_ctx_tag(), "WO..R/7");
  }).join();
  EXPECT_NE(log().find("] WO..R/12 tagged\n"), std::string::npos) << log();
  // A later thread may get the ended thread's stack; it must not inherit
  // that thread's tag.
  std::thread([] {
    ts_set_thread_context("MAIN");
    EXPECT_STREQ(thread_ctx_tag(), "MAIN/0");
  }).join();
}

TEST_F(LogTest, ThirtyThirdRegistrationIsIgnored) {
  static char fake[128];
  for (int i = 0; i < 32; ++i) {
    char tag[8];
    snprintf(tag, sizeof tag, "T%d", i + 10);
    thread_ctx_register(tag, fake + 2 * i, 0);
  }
  std::thread([] {
    ts_set_thread_context("LATE");
    EXPECT_STREQ(thread_ctx_tag(), "----");
  }).join();
}

TEST_F(LogTest, PrefixErrorMessage) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s", "record too long.");
  prefix_error_message(buf, sizeof buf, "docs");
  EXPECT_STREQ(buf, "docs record too long.");
  prefix_error_message(buf, sizeof buf, "docs");
  EXPECT_STREQ(buf, "docs record too long.");
  buf[0] = '\0';
  prefix_error_message(buf, sizeof buf, "docs");
  EXPECT_STREQ(buf, "");
  const std::string long_text = "a very long message that overflows";
  snprintf(buf, sizeof buf, "%.31s", long_text.c_str());
  prefix_error_message(buf, sizeof buf, "tbl");
  EXPECT_EQ(strlen(buf), sizeof buf - 1);
  EXPECT_EQ(strncmp(buf, "tbl a very", 10), 0) << buf;
}

TEST_F(LogTest, TraceFileRecordsItsStart) {
  std::string path = dir_.file("trace.txt");
  ASSERT_EQ(ts_start_trace(path.c_str(), 0, 0), 0);
  ASSERT_EQ(ts_end_trace(), 0);
  std::string text = TestDir::read(path);
  // ctime's 24 characters and its own newline, then the line's.
  ASSERT_GE(text.size(), 17u + 25u + 1u) << text;
  EXPECT_EQ(text.substr(0, 17), "TRACE STARTED AT ");
  EXPECT_EQ(text.substr(17 + 24, 2), "\n\n") << text;
  EXPECT_EQ(ts_start_trace(nullptr, 0, 0), 0);
  EXPECT_EQ(ts_end_trace(), 0);
}

}  // namespace
