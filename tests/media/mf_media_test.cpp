// The media program TQV-MF through the indexing engine's media reader, on
// files the test makes itself (a JPEG, a PNG, an MP3 with an ID3v2 tag and
// an 11-second MPEG-4 encoded with libavcodec): widths, heights, running
// times and the video's 160 x 120 still, taken at 10 s; a tag text that
// tries to end the answer; inputs it must refuse without blocking; a
// program that hangs, killed at the deadline with no zombie left; and the
// idle priority and self-limits the program runs under. Each start of the
// sanitized program costs most of a processor second, so the cases start
// it as few times as they can.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "imaging/img-decode.h"
#include "indexer/ix-media.h"
#include "indexer/iz-log.h"
#include "indexer/media/mf-run.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"
#include "tests/media-fixtures/media-fixtures.h"
#include "tests/tqv-test-scratch.h"
#include "websupport/ws-reg.h"

namespace {

// "봄날|<EOF> 노래" in code page 949, as the answer must carry it.
const char kTitleUtf8[] = "\xeb\xb4\x84\xeb\x82\xa0|<EOF> \xeb\x85\xb8\xeb\x9e\x98";
const char kTitleCp949[] = "\xba\xbd\xb3\xaf/(EOF> \xb3\xeb\xb7\xa1";

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class MediaProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Dropped in TearDownTestSuite rather than at the program's exit, so
    // that a folder left behind fails this suite.
    scratch_ = new TqvScratchDir;
    dir_ = &scratch_->path();
    ASSERT_TRUE(scratch_->make("mf-media"));
    const std::string& t = *dir_;
    std::string err;
    ASSERT_EQ(writeJpegFixture(t + "/photo.jpg", 96, 64, &err), 0) << err;
    ASSERT_EQ(writePngFixture(t + "/drawing.png", 120, 80, &err), 0) << err;
    ASSERT_EQ(writeMp3Fixture(t + "/song.mp3", 7, kTitleUtf8, "TQV", &err), 0) << err;
    ASSERT_EQ(writeMp4Fixture(t + "/clip.mp4", 11, 320, 240, 5, 10, &err), 0) << err;
    std::ofstream(t + "/notes.txt") << "plain text, no media at all\n";
    ASSERT_EQ(mkfifo((t + "/pipe.mp4").c_str(), 0600), 0);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    setProgramFolder(*dir_);  // the reader's log goes into the suite's folder
    reg_set_root(dir_->c_str());
    reg_set_durable(0);
    std::string v = folderOf(TQVMF_PROGRAM);
    ASSERT_EQ(SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, v.c_str(), static_cast<uint32_t>(v.size() + 1), 0), 0);
    // A child at idle priority may wait long on a loaded machine; the
    // deadline bounds only a hang, so it costs nothing when the child
    // answers.
    setenv("TQV_MF_PRIORITY", "normal", 1);
    setMediaIdlePriorityForTests(false);
    setMediaDeadlineForTests(120000);
  }
  void TearDown() override {
    unsetenv("TQV_MF_PRIORITY");
    unsetenv("TQV_MF_TEST");
    setMediaIdlePriorityForTests(true);
    setMediaDeadlineForTests(0);
    reg_set_root(nullptr);
    setProgramFolder("");
  }
  static void expectNoChildLeft() {
    // The thread's serving program ends when asked, and is waited for.
    setMediaServingForTests(true);
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  static inline TqvScratchDir* scratch_ = nullptr;
  static const std::string* dir_;
};

const std::string* MediaProgram::dir_ = nullptr;

TEST_F(MediaProgram, SizesRunningTimesAndTheVideoStill) {
  const struct {
    const char* file;
    const char* code;
    int result, width, height, time;
    const char* kind;
  } kCases[] = {
      // No EXIF block: maker, model and date missing before the size, in
      // the places where the result pages label them.
      {"photo.jpg", "1", 1, 96, 64, 0, "|#||#|IMAGE|#||#|\t|#||#|\t|#||#|\t|#||#|96|#||#|64|#||#|\t"},
      {"drawing.png", "1", 1, 120, 80, 0, "|#||#|IMAGE|#||#|\t|#||#|\t|#||#|\t|#||#|120|#||#|80|#||#|\t"},
      {"song.mp3", "2", 1, 0, 0, 7, "|#||#|AUDIO|#||#|MP3|#||#|"},
      {"clip.mp4", "3", 0, 320, 240, 11, "|#||#|VIDEO|#||#|mov,mp4,m4a,3gp,3g2,mj2 / mpeg4|#||#|"},
  };
  for (const auto& c : kCases) {
    char err[1024] = "";
    std::string answer, thumb;
    int w = -1, h = -1, t = -1;
    std::string path = *dir_ + "/" + c.file;
    EXPECT_EQ(getMediaInfo(err, path.c_str(), answer, 3072, &w, &h, &t, c.code, thumb), c.result) << c.file << err;
    EXPECT_EQ(w, c.width) << c.file;
    EXPECT_EQ(h, c.height) << c.file;
    EXPECT_EQ(t, c.time) << c.file;
    EXPECT_EQ(answer.compare(0, strlen(c.kind), c.kind), 0) << answer;
    // The ID3v2 title comes in code page 949, its "|" and "<" made
    // harmless, so the running time after it stays field 14.
    if (strcmp(c.code, "2") == 0) {
      EXPECT_NE(answer.find(std::string("|#||#|") + kTitleCp949 + "|#||#|TQV|#||#|"), std::string::npos) << answer;
    }
    if (strcmp(c.code, "3") != 0) {
      EXPECT_TRUE(thumb.empty()) << c.file;
      continue;
    }
    // The still is a 160 x 120 JPEG of the white part: the frame at 10 s,
    // not the first one.
    Raster still;
    std::string why;
    ASSERT_EQ(decodeJpeg(reinterpret_cast<const uint8_t*>(thumb.data()), thumb.size(), 0, 0, &still, &why), 0) << why;
    EXPECT_EQ(still.width, 160);
    EXPECT_EQ(still.height, 120);
    uint64_t sum = 0;
    for (uint8_t v : still.rgb) sum += v;
    EXPECT_GT(sum / still.rgb.size(), 200u);
  }
  expectNoChildLeft();
}

TEST_F(MediaProgram, RefusedInputsFailAtOnce) {
  setMediaDeadlineForTests(20000);
  std::string program = TQVMF_PROGRAM;
  char err[1024] = "";
  std::string answer, picture;
  // A FIFO is not opened for reading (that would wait for a writer until
  // the deadline): the program ends at once without an answer.
  EXPECT_EQ(GetInfo(err, program, 0, *dir_ + "/pipe.mp4", answer), -1);
  EXPECT_STREQ(err, "GetInfo::ReadFile error");
  // A file with no media in it has no answer either, and no still.
  EXPECT_EQ(Thumbnail(err, program, *dir_ + "/notes.txt", 10, 160, 120, picture), -1);
  EXPECT_STREQ(err, "Thumbnail::ReadFile error");
  expectNoChildLeft();
}

TEST_F(MediaProgram, AHangingProgramGivesNothingWithinTheDeadline) {
  // The default deadline (30 s), with the project clock 100 times faster.
  setMediaDeadlineForTests(0);
  SyClockSpeedScope fast(100);
  setenv("TQV_MF_TEST", "hang", 1);
  char err[1024] = "";
  std::string answer, thumb;
  int w = 5, h = 6, t = 7;
  std::string path = *dir_ + "/clip.mp4";
  EXPECT_EQ(getMediaInfo(err, path.c_str(), answer, 3072, &w, &h, &t, "1", thumb), -1);
  EXPECT_STREQ(err, "GetInfo::time-out");
  EXPECT_TRUE(answer.empty());
  EXPECT_TRUE(thumb.empty());
  EXPECT_EQ(w, 5);
  expectNoChildLeft();
}

// One program serves the thread's files, one after another; one that
// failed a request is not asked again, and its successor serves on.
TEST_F(MediaProgram, OneProgramServesAThreadsFilesUntilOneFails) {
  char err[1024] = "";
  std::string answer, thumb;
  int w = 0, h = 0, t = 0;
  ASSERT_EQ(getMediaInfo(err, (*dir_ + "/photo.jpg").c_str(), answer, 3072, &w, &h, &t, "1", thumb), 1) << err;
  pid_t first = mediaServerPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(getMediaInfo(err, (*dir_ + "/drawing.png").c_str(), answer, 3072, &w, &h, &t, "1", thumb), 1) << err;
  EXPECT_EQ(w, 120);
  ASSERT_EQ(getMediaInfo(err, (*dir_ + "/song.mp3").c_str(), answer, 3072, &w, &h, &t, "2", thumb), 1) << err;
  EXPECT_EQ(t, 7);
  EXPECT_EQ(mediaServerPid(), first);
  // No media in a text: an answer without its marker, at once.
  EXPECT_EQ(getMediaInfo(err, (*dir_ + "/notes.txt").c_str(), answer, 3072, &w, &h, &t, "1", thumb), -1);
  EXPECT_STREQ(err, "GetInfo::ReadFile error");
  EXPECT_EQ(mediaServerPid(), -1);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1) << "the failed program is waited for";
  ASSERT_EQ(getMediaInfo(err, (*dir_ + "/photo.jpg").c_str(), answer, 3072, &w, &h, &t, "1", thumb), 1) << err;
  EXPECT_EQ(w, 96);
  EXPECT_GT(mediaServerPid(), 0);
  EXPECT_NE(mediaServerPid(), first);
  expectNoChildLeft();
}

// The fields after the command of /proc/<pid>/stat, from field 3 on.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> f;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return f;
  std::istringstream rest(line.substr(close + 1));
  std::string v;
  while (rest >> v) f.push_back(v);
  return f;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "soft hard" of the line of /proc/<pid>/limits that starts with name.
std::string limitOf(const std::string& limits, const std::string& name) {
  size_t at = limits.find(name);
  if (at == std::string::npos) return "";
  std::istringstream line(limits.substr(at + name.size(), limits.find('\n', at) - at - name.size()));
  std::string soft, hard;
  line >> soft >> hard;
  return soft + " " + hard;
}

// A child of this process that has limited itself (its filter is on), or
// 0; the children are read from each thread's list, not from all of /proc.
pid_t limitedChild() {
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream children(fileText(std::string("/proc/self/task/") + e->d_name + "/children"));
    pid_t pid = 0;
    while (children >> pid)
      if (fileText("/proc/" + std::to_string(pid) + "/status").find("Seccomp:\t2") != std::string::npos) found = pid;
  }
  closedir(d);
  return found;
}

TEST_F(MediaProgram, RunsAtIdlePriorityUnderTheWorkersLimits) {
  unsetenv("TQV_MF_PRIORITY");
  setMediaIdlePriorityForTests(true);
  setenv("TQV_MF_TEST", "hang", 1);
  int result = 0;
  std::thread reader([&] {
    char err[1024] = "";
    std::string answer, thumb;
    int w = 0, h = 0, t = 0;
    result = getMediaInfo(err, (*dir_ + "/photo.jpg").c_str(), answer, 3072, &w, &h, &t, "1", thumb);
  });
  pid_t child = 0;
  // The child starts at idle priority: on a loaded machine it may take
  // long to reach its limits.
  for (int i = 0; i < 6000 && child == 0; i++) {
    child = limitedChild();
    if (child == 0) sy_sleep_ms(20);
  }
  ASSERT_NE(child, 0);
  std::vector<std::string> f = statFields(child);
  ASSERT_GE(f.size(), 39u);
  EXPECT_EQ(f[16], "19");  // nice
  EXPECT_EQ(f[38], "5");   // policy: SCHED_IDLE
  std::string limits = fileText("/proc/" + std::to_string(child) + "/limits");
  // A serving program gives each request 30 s of its own.
  EXPECT_EQ(limitOf(limits, "Max cpu time"),
            "30 " + std::to_string(MF_SERVE_REQUESTS * (MF_REQUEST_CPU_SECONDS + 1) + 1))
      << limits;
  EXPECT_EQ(limitOf(limits, "Max file size"), "0 0") << limits;
  EXPECT_EQ(limitOf(limits, "Max open files"), "32 32") << limits;
  // Ended here rather than at the deadline: the reader sees the pipe end.
  kill(child, SIGKILL);
  reader.join();
  EXPECT_EQ(result, -1);
  expectNoChildLeft();
}

}  // namespace
