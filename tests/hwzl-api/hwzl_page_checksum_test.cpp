// Damaged pages of a volume's segment files: a changed byte, a flipped bit
// or a torn write under a page that the kernel wrote is found when the page
// is read from the file (the read fails with a text naming the page) and by
// ts_volume_check_consistency (not consistent, the page number in the log);
// a record is never read back changed. Volumes written before checksums
// were kept (no checksum files) are read as before, and the volume setting
// PAGE_CHECKSUM = NO keeps none. Uses the public header only; each trial
// changes the file in place and puts it back, with the buffer cache
// emptied between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

const int kRecords = 20;

std::string title_of(int i) { return "title-" + std::to_string(i) + "-" + std::string(60 + i % 7, 'a' + i % 26); }

class PageChecksums : public KernelFolder {
 protected:
  // The volume DOCS with a table of kRecords records, committed; the kernel
  // left running with the table open and no transaction.
  void make_volume(const std::string& volume_settings = "") {
    if (!volume_settings.empty())
      write(dir_ + "/docs.rc", "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\n" +
                                   volume_settings + "\n");
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"id", (char*)"title"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"STRING"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"T", names, types, 2, nullptr, 0), 0) << msg_;
    int fields = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &table_, &fields), 0) << msg_;
    for (int i = 0; i < kRecords; i++) {
      std::string id = std::to_string(i), title = title_of(i);
      char* values[] = {id.data(), title.data()};
      int lengths[] = {(int)id.size(), (int)title.size()};
      ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  }
  void restart() {
    if (table_ >= 0) ts_table_close(msg_, table_);
    table_ = -1;
    ts_sys_finalize();
    char docs[] = "DOCS";
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, docs, 0, &volume_), 0) << msg_;
    int fields = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &table_, &fields), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  // Reads every record from the files: how many reads failed (each with a
  // text); a record read back changed fails the test.
  int read_all(std::string* first_failure) {
    ts_sys_invalidate_buffer_cache();
    int failed = 0;
    for (int i = 0; i < kRecords; i++) {
      char* values[2] = {};
      int lengths[2] = {}, fields = 0;
      std::string id = std::to_string(i);
      char* keys[] = {id.data()};
      int rowid = -1;
      char m[1024] = "";
      if (ts_table_read_row_by_key(m, table_, keys, 1, values, lengths, &rowid, &fields) < 0) {
        EXPECT_NE(m[0], 0) << "record " << i << " refused without a text";
        if (!failed && first_failure) *first_failure = m;
        ++failed;
        continue;
      }
      EXPECT_EQ(std::string(values[1], (size_t)lengths[1]), title_of(i)) << "record " << i << " read back changed";
    }
    return failed;
  }
  int consistent() {
    ts_sys_invalidate_buffer_cache();
    int flag = -1;
    EXPECT_EQ(ts_volume_check_consistency(msg_, volume_, &flag), 0) << msg_;
    return flag;
  }

  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The pages of segment 1 that hold a record's title, and that have a
  // checksum.
  std::vector<int> record_pages() {
    std::string data = read_file(dir_ + "/v/ts00001.vdf"), sums = read_file(dir_ + "/v/ts00001.pcs");
    std::vector<int> pages;
    for (size_t p = 0; p * 4096 < data.size(); p++) {
      bool has_sum = (p + 1) * 4 <= sums.size() && memcmp(sums.data() + p * 4, "\0\0\0\0", 4) != 0;
      if (has_sum && data.substr(p * 4096, 4096).find("title-") != std::string::npos) pages.push_back((int)p);
    }
    return pages;
  }
  static void put(const std::string& path, int64_t at, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), (ssize_t)bytes.size());
    close(fd);
  }

  // Every file of the volume and its logs, as a kill would leave them now,
  // copied into the folder `as`.
  void keep_files(const std::string& as) {
    namespace fs = std::filesystem;
    fs::remove_all(as);
    for (const char* sub : {"/v", "/l"}) {
      fs::create_directories(as + sub);
      fs::copy(dir_ + sub, as + sub, fs::copy_options::recursive);
    }
  }
  // The kernel stopped, the files put back as they were kept in `as`.
  void killed_as(const std::string& as) {
    namespace fs = std::filesystem;
    if (table_ >= 0) ts_table_close(msg_, table_);
    table_ = -1;
    ts_sys_finalize();
    for (const char* sub : {"/v", "/l"}) {
      fs::remove_all(dir_ + sub);
      fs::copy(as + sub, dir_ + sub, fs::copy_options::recursive);
    }
  }
  // A copy of four bytes of a file from offset at, each changed.
  static void change_bytes(const std::string& path, int64_t at) {
    std::string bytes = read_file(path).substr((size_t)at, 4);
    for (char& c : bytes) c ^= 0x21;
    put(path, at, bytes);
  }

  char msg_[1024] = "";
  int session_ = -1, volume_ = -1, table_ = -1;
};

TEST_F(PageChecksums, AChangedPageIsFoundWhenReadAndByTheConsistencyCheck) {
  make_volume();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<int> pages = record_pages();
  ASSERT_FALSE(pages.empty());
  std::string before;
  ASSERT_EQ(read_all(&before), 0) << before;
  ASSERT_EQ(consistent(), 1) << msg_;

  const std::string path = dir_ + "/v/ts00001.vdf";
  const std::string data = read_file(path);
  std::mt19937 random(47);
  // One flipped bit, one changed byte, and a torn write: the page's second
  // half zero (the write stopped at 2 KB) or its old first half.
  for (int trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    int page = pages[random() % pages.size()];
    int64_t start = (int64_t)page * 4096;
    std::string original = data.substr(start, 4096), changed = original;
    if (trial % 4 == 0) {
      changed[random() % 4096] ^= (char)(1 << (random() % 8));
    } else if (trial % 4 == 1) {
      changed[random() % 4096] += (char)(1 + random() % 255);
    } else if (trial % 4 == 2) {
      std::fill(changed.begin() + 2048, changed.end(), '\0');
    } else {
      changed.replace(0, 2048, std::string(2048, (char)0x5A));
    }
    if (changed == original) continue;
    put(path, start, changed);
    // The check first: a read that meets the page marks the volume not
    // consistent by itself, and the check must find the page on its own.
    EXPECT_EQ(consistent(), 0) << "page " << page << " changed, the volume consistent";
    std::string failure;
    int failed = read_all(&failure);
    if (failed) {
      EXPECT_NE(failure.find("page"), std::string::npos) << failure;
      EXPECT_EQ(consistent(), 0) << "a damaged page was read, the volume consistent";
    }
    put(path, start, original);
    // A damaged page read stays known until the volume is attached again.
    restart();
    if (HasFailure()) break;
  }
  // Put back, every page reads and checks as before.
  EXPECT_EQ(read_all(nullptr), 0);
  EXPECT_EQ(consistent(), 1) << msg_;
}

// The damage found by the read: the text names the page and the volume,
// and the record is not answered.
TEST_F(PageChecksums, AReadOfADamagedPageFailsWithThePageNamed) {
  make_volume();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<int> pages = record_pages();
  ASSERT_FALSE(pages.empty());
  const std::string path = dir_ + "/v/ts00001.vdf";
  std::string data = read_file(path);
  int failed = 0;
  std::string failure;
  for (size_t k = 0; k < pages.size() && k < 3; k++) {
    int page = pages[k];
    size_t at = data.find("title-", (size_t)page * 4096);
    put(path, (int64_t)at, "TITLE-");
    failed += read_all(&failure);
    put(path, (int64_t)at, "title-");
  }
  EXPECT_GT(failed, 0);
  // The caller's text names the page that could not be read; the log says
  // why.
  EXPECT_NE(failure.find("cannot read disk page"), std::string::npos) << failure;
  EXPECT_NE(log_text().find("of volume 'DOCS' damaged (checksum"), std::string::npos);
}

// A volume written before checksums were kept has no checksum files: it
// opens, reads and checks as before, and pages written since are checked.
TEST_F(PageChecksums, AVolumeWithoutChecksumsReadsAsBefore) {
  make_volume();
  ASSERT_FALSE(HasFatalFailure());
  ts_table_close(msg_, table_);
  table_ = -1;
  ts_sys_finalize();
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/v"))
    if (e.path().extension() == ".pcs") std::filesystem::remove(e.path());
  restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(read_all(nullptr), 0);
  EXPECT_EQ(consistent(), 1) << msg_;
  // A new record's pages get their checksums.
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  std::string id = "new", title = "title-new";
  char* values[] = {id.data(), title.data()};
  int lengths[] = {3, 9};
  ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/v/ts00001.pcs"));
  EXPECT_EQ(consistent(), 1) << msg_;
}

// PAGE_CHECKSUM = NO keeps no checksum files, and removes those kept
// before, so that turning it on again compares no page with an old image.
TEST_F(PageChecksums, TheVolumeSettingTurnsThemOff) {
  make_volume();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/v/ts00001.pcs"));
  ts_table_close(msg_, table_);
  table_ = -1;
  ts_sys_finalize();
  write(dir_ + "/docs.rc", "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\nPAGE_CHECKSUM = NO\n");
  restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/v/ts00001.pcs"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/v/ts00000.pcs"));
  EXPECT_EQ(read_all(nullptr), 0);
  EXPECT_EQ(consistent(), 1) << msg_;
}

// Commits do not force the checksum files: a kill or a power cut may leave
// a checksum torn or older than its page. Those made good (at a close)
// still find damage after a kill; those of the chunks written since are
// forgotten at the next open, so none is taken for damage.
TEST_F(PageChecksums, ChecksumsACutMayHaveLostAreForgottenAndTheOthersKept) {
  make_volume();
  ASSERT_FALSE(HasFatalFailure());
  ts_table_close(msg_, table_);
  table_ = -1;
  ts_sys_finalize();
  restart();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<int> pages = record_pages();
  ASSERT_FALSE(pages.empty());
  // Killed with a record page changed: the change is found.
  const std::string closed = dir_ + "/closed", cut = dir_ + "/cut";
  keep_files(closed);
  keep_files(cut);
  std::string data = read_file(cut + "/v/ts00001.vdf");
  size_t at = data.find("title-", (size_t)pages[0] * 4096);
  ASSERT_NE(at, std::string::npos);
  put(cut + "/v/ts00001.vdf", (int64_t)at, "TITLE-");
  killed_as(cut);
  restart();
  ASSERT_FALSE(HasFatalFailure());
  std::string failure;
  EXPECT_GT(read_all(&failure), 0);
  EXPECT_NE(failure.find("cannot read disk page"), std::string::npos) << failure;
  EXPECT_EQ(consistent(), 0) << "a page changed after a kill, the volume consistent";

  // Put back, a record added and killed right after its commit, each
  // record page's checksum lost (another in its place).
  killed_as(closed);
  restart();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  std::string id = std::to_string(kRecords), title = title_of(kRecords);
  char* values[] = {id.data(), title.data()};
  int lengths[] = {(int)id.size(), (int)title.size()};
  ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  pages = record_pages();
  ASSERT_FALSE(pages.empty());
  keep_files(cut);
  for (int p : pages) change_bytes(cut + "/v/ts00001.pcs", (int64_t)p * 4);
  killed_as(cut);
  restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(read_all(&failure), 0) << failure;
  EXPECT_EQ(consistent(), 1) << msg_;
}

}  // namespace
