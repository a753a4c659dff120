// The file attribute module through the kernel's adapter: the values of a
// file's variables, what is read only when needed, the value limit without
// writing into the caller's texts, sizes past 2 GB, and the failures.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-fat.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// A reader of the product's module over a heap of the kernel's, which must
// be empty again once the reader is gone.
class Reader {
 public:
  Reader(std::vector<const char*> names, int32_t limit = 1 << 20) {
    dir_.install_product(FAT_MODULE_FILE);
    mod_fat_init(&m_, dir_.path());
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(sy_heap_init(msg, &heap_, 2, 4 << 20, 256, 0), 0) << msg;
    result_ = mod_fat_create(msg_, &m_, names.data(), (int32_t)names.size(), limit, &heap_, &reader_);
    count_ = names.size();
  }
  ~Reader() {
    char msg[SY_MSG_SIZE] = "";
    if (reader_) mod_fat_destroy(msg, &m_, reader_);
    EXPECT_EQ(sy_heap_check_empty(&heap_), 0) << "the reader left memory on the heap";
    sy_heap_finalize(&heap_);
    mod_fat_free(&m_);
  }
  int created() const { return result_; }
  const char* msg() const { return msg_; }
  int get(const char* path, const char* name, std::vector<std::string>* out) {
    const char** values = nullptr;
    int32_t* lengths = nullptr;
    int r = mod_fat_get_file_attr(msg_, &m_, reader_, path, name, &values, &lengths);
    if (r == 0) {
      out->clear();
      for (size_t i = 0; i < count_; i++) {
        EXPECT_EQ(values[i][lengths[i]], 0) << "value " << i << " is not NUL-ended";
        out->push_back(std::string(values[i], (size_t)lengths[i]));
      }
    }
    return r;
  }

 private:
  ModuleDir dir_;
  C_FAT_MODULE m_;
  C_PAGE_HEAP heap_{};
  void* reader_ = nullptr;
  size_t count_ = 0;
  char msg_[SY_MSG_SIZE] = "";
  int result_ = -99;
};

std::string sample() { return std::string(TQV_SOURCE_DIR) + "/tests/data/attrscan/note.txt"; }

std::string contents(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string s(1 << 16, '\0');
  s.resize(f ? fread(s.data(), 1, s.size(), f) : 0);
  if (f) fclose(f);
  return s;
}

// A file of the test's own with a chosen modification day.
std::string dated_file(const char* stem, const std::string& text, int year, int month, int day) {
  std::string path = std::string(TQV_TEST_TMP) + "/" + stem;
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  struct tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  struct utimbuf times = {mktime(&tm), mktime(&tm)};
  utime(path.c_str(), &times);
  return path;
}

TEST(Attrscan, EveryVariableOfASampleFileInListOrder) {
  Reader r({"$FILE.BODY", "$file.size", "$FILE.PATH", "$FILE.NAME", "$FILE.TEXT", "$File.Path"});
  ASSERT_EQ(r.created(), 0) << r.msg();
  std::vector<std::string> v;
  std::string path = sample();
  ASSERT_EQ(r.get(path.c_str(), "note.txt", &v), 0) << r.msg();
  std::string body = contents(path);
  EXPECT_EQ(v, (std::vector<std::string>{body, std::to_string(body.size()), path, "note.txt", "",
                                         path}));
  // A second file overwrites the values; a smaller body follows a larger.
  std::string small = dated_file("attrscan-small.txt", "ab", 2024, 3, 5);
  ASSERT_EQ(r.get(small.c_str(), "s", &v), 0) << r.msg();
  EXPECT_EQ(v[0], "ab");
  EXPECT_EQ(v[1], "2");
  unlink(small.c_str());
}

TEST(Attrscan, DateEmptyFileAndAListThatNeverTouchesTheFile) {
  std::string empty = dated_file("attrscan-empty.txt", "", 2025, 3, 5);
  {
    Reader r({"$FILE.DATE", "$FILE.SIZE", "$FILE.BODY"});
    std::vector<std::string> v;
    ASSERT_EQ(r.get(empty.c_str(), "e", &v), 0) << r.msg();
    EXPECT_EQ(v, (std::vector<std::string>{"20250305", "0", ""}));
  }
  unlink(empty.c_str());
  Reader names_only({"$FILE.PATH", "$FILE.NAME"});
  std::vector<std::string> v;
  ASSERT_EQ(names_only.get(empty.c_str(), "gone", &v), 0) << names_only.msg();
  EXPECT_EQ(v, (std::vector<std::string>{empty, "gone"}));
}

TEST(Attrscan, TheLimitCutsCopiesAndLeavesTheCallersTextsAlone) {
  Reader r({"$FILE.PATH", "$FILE.NAME", "$FILE.BODY"}, 4);
  std::vector<std::string> v;
  // The texts are constants: writing into them would fault.
  static const char kPath[] = "C:/data/a.txt";
  static const char kName[] = "a-long-name.txt";
  Reader names({"$FILE.PATH", "$FILE.NAME"}, 4);
  ASSERT_EQ(names.get(kPath, kName, &v), 0) << names.msg();
  EXPECT_EQ(v, (std::vector<std::string>{"C:/d", "a-lo"}));
  EXPECT_STREQ(kPath, "C:/data/a.txt");
  std::string path = sample();
  ASSERT_EQ(r.get(path.c_str(), "n", &v), 0) << r.msg();
  EXPECT_EQ(v[0], path.substr(0, 4));
  EXPECT_EQ(v[2], contents(path).substr(0, 4));
}

TEST(Attrscan, AFilePastTwoGigabytesHasItsRightSize) {
  std::string path = std::string(TQV_TEST_TMP) + "/attrscan-sparse.bin";
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // A sparse file: no disk blocks behind its 3 GiB.
  ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
  ASSERT_EQ(pwrite(fd, "xyz", 3, 0), 3);
  close(fd);
  Reader r({"$FILE.SIZE", "$FILE.BODY"}, 12);
  std::vector<std::string> v;
  ASSERT_EQ(r.get(path.c_str(), "s", &v), 0) << r.msg();
  EXPECT_EQ(v[0], "3221225472");
  EXPECT_EQ(v[1], std::string("xyz\0\0\0\0\0\0\0\0\0", 12));
  unlink(path.c_str());
}

TEST(Attrscan, FailuresGiveTheirTexts) {
  {
    Reader r({"$FILE.PATH", "$FILE.OWNER"});
    EXPECT_EQ(r.created(), -1);
    EXPECT_STREQ(r.msg(), "unknown variable '$FILE.OWNER'.");
  }
  {
    Reader r({"$FILE.SIZE"});
    std::vector<std::string> v;
    std::string missing = std::string(TQV_TEST_TMP) + "/attrscan-missing.txt";
    EXPECT_EQ(r.get(missing.c_str(), "m", &v), -1);
    EXPECT_NE(strstr(r.msg(), "cannot access file '"), nullptr) << r.msg();
    // The reader goes on with the next file.
    std::string path = sample();
    ASSERT_EQ(r.get(path.c_str(), "n", &v), 0) << r.msg();
  }
  ModuleDir dir;
  C_FAT_MODULE m;
  mod_fat_init(&m, dir.path());
  char msg[SY_MSG_SIZE] = "";
  EXPECT_EQ(mod_fat_destroy(msg, &m, nullptr), -1);
  EXPECT_STREQ(msg, "file attribute module not installed.");
  dir.install_garbage(FAT_MODULE_FILE);
  EXPECT_EQ(mod_fat_destroy(msg, &m, nullptr), -1);
  EXPECT_STREQ(msg, "file attribute module corrupted.");
  {
    // A file that loads but lacks the entries is as corrupted, and the
    // log says so as it does for a file the loader refuses.
    LogCapture log("attrscan", LOG_ERROR);
    dir.install_fixture("zip_half", FAT_MODULE_FILE);
    EXPECT_EQ(mod_fat_destroy(msg, &m, nullptr), -1);
    EXPECT_STREQ(msg, "file attribute module corrupted.");
    EXPECT_EQ(log.text(), "Error: \n");
  }
  mod_fat_free(&m);
}

}  // namespace
