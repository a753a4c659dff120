// Media information through a stand-in media program that the test writes:
// the answer's fields, the program path from app_path, the thumbnail's
// base64, and the faults mended: a program that hangs is killed by the
// deadline and waited for (no zombie), a marker that arrives in pieces is
// still found, and a video whose information fails still gets its still.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "indexer/ix-media.h"
#include "indexer/iz-log.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"
#include "websupport/ws-reg.h"

namespace {

class Media : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("media"));
    dir_ = scratch_.path();
    setProgramFolder(dir_);  // the reader's log goes into the test's folder
    reg_set_root(dir_.c_str());
    reg_set_durable(0);
    std::string v = dir_;
    ASSERT_EQ(SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, v.c_str(), static_cast<uint32_t>(v.size() + 1), 0), 0);
  }
  void TearDown() override {
    setMediaDeadlineForTests(0);
    reg_set_root(nullptr);
    setProgramFolder("");
    scratch_.remove();
  }
  // The stand-in: the shell text runs for -U, the still's for -i.
  void program(const std::string& info, const std::string& still) {
    std::string p = dir_ + "/TQV-MF";
    std::ofstream(p) << "#!/bin/sh\nif [ \"$1\" = -U ]; then\n" << info << "\nelse\n" << still << "\nfi\n";
    chmod(p.c_str(), 0755);
  }
  TqvScratchDir scratch_;
  std::string dir_;
};

TEST_F(Media, FieldsOfTheAnswer) {
  const struct {
    const char* answer;
    int width, height, time;
  } kCases[] = {
      {"|#||#|IMAGE|#||#|a|#||#|b|#||#|c|#||#|640|#||#|480", 640, 480, 0},
      {"|#||#|AUDIO|#||#|1|#||#|2|#||#|3|#||#|4|#||#|5|#||#|6|#||#|7|#||#|8|#||#|9|#||#|10|#||#|11|#||#|12|#||#|13|#||#|215",
       0, 0, 215},
      {"|#||#|AUDIO|#||#|1|#||#|2|#||#|3|#||#|4|#||#|5|#||#|6|#||#|7|#||#|8|#||#|9|#||#|10|#||#|11|#||#|12|#||#|13|#||#|\t",
       0, 0, 0},
      {"|#||#|VIDEO|#||#|x|#||#|y|#||#|11|#||#|z|#||#|320|#||#|240", 320, 240, 11},
      {"|#||#|image|#||#|a|#||#|b|#||#|c|#||#|640|#||#|480", -1, -1, -1},  // kinds compare exactly
  };
  for (const auto& c : kCases) {
    int w = -1, h = -1, t = -1;
    parseMediaInfo(c.answer, &w, &h, &t);
    EXPECT_EQ(w, c.width) << c.answer;
    EXPECT_EQ(h, c.height) << c.answer;
    EXPECT_EQ(t, c.time) << c.answer;
  }
  EXPECT_EQ(mediaProgramPath(), dir_ + "/TQV-MF");
}

TEST_F(Media, PictureVideoAndThumbnail) {
  // The marker written a byte at a time; "hello" as the still.
  program("for c in '<' B O D Y '>' '|' '#' '|' '|' '#' '|'; do printf '%s' \"$c\"; done\n"
          "printf 'VIDEO|#||#|x|#||#|y|#||#|11|#||#|z|#||#|320|#||#|240<EOF>'",
          "printf '<BODY>==ENCODED BY BASE64==aGVsbG8=<EOF>'");
  char err[1024] = "";
  std::string answer, thumb;
  int w = 0, h = 0, t = 0;
  EXPECT_EQ(getMediaInfo(err, "/x.mp4", answer, 3072, &w, &h, &t, "3", thumb), 0) << err;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(t, 11);
  EXPECT_EQ(thumb, "hello");
  // A picture never asks for the still.
  EXPECT_EQ(getMediaInfo(err, "/x.jpg", answer, 3072, &w, &h, &t, "1", thumb), 1);
  EXPECT_TRUE(thumb.empty());
  // Information that fails, a still that works: 2.
  program("printf 'garbage that is long enough to pass the marker wait of sixty-four bytes..........'",
          "printf '<BODY>==ENCODED BY BASE64==aGVsbG8=<EOF>'");
  EXPECT_EQ(getMediaInfo(err, "/x.mp4", answer, 3072, &w, &h, &t, "3", thumb), 2);
  EXPECT_EQ(thumb, "hello");
  EXPECT_EQ(GetInfo(err, dir_ + "/TQV-MF", 0, "/x", answer), -1);
  EXPECT_STREQ(err, "GetInfo::mmf filter error ");
  EXPECT_EQ(Thumbnail(err, dir_ + "/TQV-MF", "/x", -1, 160, 120, thumb), -1);
  EXPECT_STREQ(err, "Invalid offset_time [-1<0]");
  EXPECT_EQ(GetInfo(err, dir_ + "/missing", 0, "/x", answer), -1);
}

// One work buffer per request: zeroed, the answer cut to its room while
// "<EOF>" is still found after it; and the still written into a file the
// caller names, which the program answers with "<BODY>OK!".
TEST_F(Media, WorkBufferRoomAndTheStillIntoAFile) {
  char err[1024] = "";
  MediaWork work;
  ASSERT_EQ(mmfCreateHandle(err, &work), 0) << err;
  ASSERT_NE(work.data, nullptr);
  size_t nonZero = 0;
  for (size_t i = 0; i < MEDIA_WORK_SIZE; i++) nonZero += work.data[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  program("printf '<BODY>|#||#|IMAGE'; head -c 1100000 /dev/zero | tr '\\0' x; printf 'tail<EOF>'",
          "if [ \"$4\" = NULL ]; then printf '<BODY>==ENCODED BY BASE64==aGVsbG8=<EOF>'; "
          "else printf 'picture' > \"$4\"; printf '<BODY>OK!<EOF>'; fi");
  std::string answer, picture;
  ASSERT_EQ(GetInfo(err, dir_ + "/TQV-MF", 0, "/x", answer, &work), 0) << err;
  EXPECT_EQ(answer.size(), 6u + MEDIA_ANSWER_MAX - 1);
  EXPECT_EQ(answer.compare(0, 11, "|#||#|IMAGE"), 0);
  EXPECT_EQ(answer.find("tail"), std::string::npos);
  std::string out = dir_ + "/still.jpg";
  ASSERT_EQ(Thumbnail(err, dir_ + "/TQV-MF", "/x.mp4", 10, 160, 120, picture, out.c_str(), &work), 0) << err;
  EXPECT_TRUE(picture.empty());
  std::ifstream in(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "picture");
  ASSERT_EQ(Thumbnail(err, dir_ + "/TQV-MF", "/x.mp4", 10, 160, 120, picture, nullptr, &work), 0) << err;
  EXPECT_EQ(picture, "hello");
  mmfDestroyHandle(&work);
  EXPECT_EQ(work.data, nullptr);
  // A file-mode request answered in the memory mode's form is refused.
  program(":", "printf '<BODY>==ENCODED BY BASE64==aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29ybGQ=<EOF>'");
  EXPECT_EQ(Thumbnail(err, dir_ + "/TQV-MF", "/x.mp4", 10, 160, 120, picture, out.c_str()), -1);
  EXPECT_STREQ(err, "Thumbnail::mmf filter error (file)");
}

TEST_F(Media, AHangingProgramIsKilledAndWaitedFor) {
  program("printf '<BODY>|#||#|IMAGE'; exec sleep 1000", "exec sleep 1000");
  setMediaDeadlineForTests(300);
  char err[1024] = "";
  std::string answer, thumb;
  int w = 0, h = 0, t = 0;
  EXPECT_EQ(getMediaInfo(err, "/x.mp4", answer, 3072, &w, &h, &t, "3", thumb), -1);
  EXPECT_STREQ(err, "Thumbnail::time-out");
  // No child of this process is left, running or a zombie.
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
