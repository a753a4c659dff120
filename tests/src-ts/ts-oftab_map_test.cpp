// The open-file table's reads through read-only mappings: a page written
// through the table reads back new, a file cut short under the mapping by
// another process gives the read error pread gives (never a crash), a
// grown file is mapped further only after a look at its size, which not
// every read makes, the address space bounds hold, and eviction and
// closing drop what they map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src-ts/ts-oftab-map.h"
#include "src-ts/ts-oftab.h"
#include "tests/src-ts/ts-oftab_fixture.h"

namespace {

constexpr int kPage = 4096;

std::string page_of(char c) { return std::string(kPage, c); }

class MappedSegFiles : public SegFiles {
 protected:
  // Registers file f with the given bytes and opens it, so that it is mapped.
  void add(int f, const std::string& bytes) {
    char name[16];
    write_file(dir_ + "/" + segfiles_file_name(&set_, name, f), bytes);
    ASSERT_EQ(segfiles_register(msg_, &set_, f), 0) << msg_;
  }
  int read_at(int f, int64_t pos, std::string* out, int n = kPage) {
    int h;
    EXPECT_EQ(segfiles_acquire(msg_, &set_, 0, f, &h), 0) << msg_;
    out->assign((size_t)n, '\0');
    int r = segfiles_read(msg_, &set_, h, pos, out->data(), n);
    segfiles_release(&set_, h);
    return r;
  }
  void write_at(int f, int64_t pos, const std::string& bytes) {
    int h;
    ASSERT_EQ(segfiles_acquire(msg_, &set_, 0, f, &h), 0) << msg_;
    EXPECT_EQ(segfiles_write(msg_, &set_, h, pos, bytes.data(), (int)bytes.size()), 0) << msg_;
    segfiles_release(&set_, h);
  }
  const T_OFTAB_MAP& map_of(int f) const { return tab_.entries[set_.cells[f]].map; }
  std::string path_of(int f) const { return segfiles_path(&set_, f); }
};

TEST_F(MappedSegFiles, APageWrittenThroughTheTableReadsBackNewThroughTheMapping) {
  open_set(2, 2);
  add(0, page_of('a') + page_of('b') + page_of('c'));
  std::string got;
  ASSERT_EQ(read_at(0, kPage, &got), 0) << msg_;
  EXPECT_EQ(got, page_of('b'));
  ASSERT_NE(map_of(0).base, nullptr);
  ASSERT_EQ(map_of(0).length, 3 * kPage);
  write_at(0, kPage, page_of('n'));
  ASSERT_EQ(read_at(0, kPage, &got), 0) << msg_;
  EXPECT_EQ(got, page_of('n'));
  // A few bytes written in the middle of a page, and a read that is not a
  // whole page, come through as well.
  write_at(0, 2 * kPage + 100, "xyz");
  ASSERT_EQ(read_at(0, 2 * kPage + 99, &got, 5), 0) << msg_;
  EXPECT_EQ(got, "cxyzc");
}

TEST_F(MappedSegFiles, ReadOnlyFilesAreMappedAndReadAsWell) {
  open_set(2, 2);
  add(0, page_of('a') + page_of('b'));
  ReadOnlyScope ro(1);
  std::string got;
  ASSERT_EQ(read_at(0, kPage, &got), 0) << msg_;
  EXPECT_EQ(got, page_of('b'));
  EXPECT_EQ(map_of(0).length, 2 * kPage);
}

TEST_F(MappedSegFiles, AFileCutByAnotherProcessGivesTheReadErrorNotACrash) {
  open_set(2, 2);
  add(0, page_of('a') + page_of('b') + page_of('c'));
  std::string got;
  ASSERT_EQ(read_at(0, 0, &got), 0) << msg_;
  ASSERT_EQ(map_of(0).length, 3 * kPage);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(path_of(0).c_str(), kPage) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_at(0, 2 * kPage, &got), -1);
  EXPECT_NE(strstr(msg_, "(C3728)"), nullptr) << msg_;
  // The mapping is given up; what is left of the file still reads.
  EXPECT_EQ(map_of(0).base, nullptr);
  ASSERT_EQ(read_at(0, 0, &got), 0) << msg_;
  EXPECT_EQ(got, page_of('a'));
}

TEST_F(MappedSegFiles, AGrownFileIsMappedFurtherOnlyAfterALookAtItsSize) {
  open_set(2, 2);
  add(0, page_of('a'));
  std::string got;
  ASSERT_EQ(read_at(0, 0, &got), 0) << msg_;
  ASSERT_EQ(map_of(0).length, kPage);
  const int64_t step_page = OFTAB_MAP_REMAP_STEP / kPage;
  struct {
    const char* what;
    int64_t page;    // written, then read
    int reads;       // times
    int64_t mapped;  // the mapped length after the reads
  } cases[] = {
      {"the next page, once: pread", 1, 1, kPage},
      {"the same page up to the last read before a look: pread", 1, OFTAB_MAP_TAIL_READS - 2, kPage},
      {"the read that looks: mapped further", 1, 1, 2 * kPage},
      {"a step beyond the last look: mapped further at once", step_page + 2, 1, (step_page + 3) * kPage},
      {"a page more, once: pread", step_page + 3, 1, (step_page + 3) * kPage},
  };
  for (const auto& c : cases) {
    const std::string bytes = page_of((char)('b' + c.page % 20));
    write_at(0, c.page * kPage, bytes);
    for (int r = 0; r < c.reads; r++) {
      ASSERT_EQ(read_at(0, c.page * kPage, &got), 0) << c.what << ": " << msg_;
      EXPECT_EQ(got, bytes) << c.what;
    }
    EXPECT_EQ(map_of(0).length, c.mapped) << c.what;
    // What was mapped before still reads right wherever the mapping moved.
    ASSERT_EQ(read_at(0, 0, &got), 0) << msg_;
    EXPECT_EQ(got, page_of('a')) << c.what;
  }
}

TEST_F(MappedSegFiles, AFileOverTheBoundIsReadByPread) {
  open_set(2, 2);
  add(0, page_of('a'));
  ASSERT_EQ(truncate(path_of(0).c_str(), OFTAB_MAP_MOST_FILE_BYTES + kPage), 0);  // sparse
  ASSERT_EQ(segfiles_register(msg_, &set_, 0), 0) << msg_;
  std::string got;
  ASSERT_EQ(read_at(0, 0, &got), 0) << msg_;
  EXPECT_EQ(got, page_of('a'));
  EXPECT_EQ(map_of(0).base, nullptr);
  EXPECT_EQ(map_of(0).length, 0);
}

TEST_F(MappedSegFiles, TheProcessMapsNoMoreThanItsBoundAndDropsWhatItMaps) {
  const int64_t before = oftab_map_total_bytes();
  const int most = (int)((OFTAB_MAP_MOST_TOTAL_BYTES - before) / OFTAB_MAP_MOST_FILE_BYTES);
  const int files = most + 1;
  open_set(files, files);
  for (int f = 0; f < files; f++) {
    add(f, page_of((char)('a' + f % 26)));
    ASSERT_EQ(truncate(path_of(f).c_str(), OFTAB_MAP_MOST_FILE_BYTES), 0);  // sparse
    ASSERT_EQ(segfiles_register(msg_, &set_, f), 0) << msg_;
  }
  std::string got;
  int mapped = 0;
  for (int f = 0; f < files; f++) {
    ASSERT_EQ(read_at(f, 0, &got), 0) << msg_;
    EXPECT_EQ(got, page_of((char)('a' + f % 26))) << f;
    if (map_of(f).base) mapped++;
  }
  EXPECT_EQ(mapped, most);
  EXPECT_LE(oftab_map_total_bytes(), OFTAB_MAP_MOST_TOTAL_BYTES);
  segfiles_close_all(&set_);
  EXPECT_EQ(oftab_map_total_bytes(), before);
}

TEST_F(MappedSegFiles, AnEvictedEntryDropsItsMappingWithItsFile) {
  open_set(2, 3);
  const int64_t before = oftab_map_total_bytes();
  for (int f = 0; f < 3; f++) add(f, std::string((size_t)(f + 1) * kPage, (char)('a' + f)));
  std::string got;
  for (int f = 0; f < 3; f++) ASSERT_EQ(read_at(f, 0, &got), 0) << msg_;
  // File 0's entry now holds file 2: only files 1 and 2 are mapped.
  EXPECT_EQ(oftab_map_total_bytes() - before, (2 + 3) * kPage);
  EXPECT_EQ(map_of(2).length, 3 * kPage);
  ASSERT_EQ(read_at(0, 0, &got), 0) << msg_;  // evicts file 1
  EXPECT_EQ(got, page_of('a'));
  EXPECT_EQ(oftab_map_total_bytes() - before, (1 + 3) * kPage);
  oftab_close_all(&tab_);
  EXPECT_EQ(oftab_map_total_bytes(), before);
}

}  // namespace
