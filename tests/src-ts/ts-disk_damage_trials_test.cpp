// Damage after a kill: a volume left by a writer killed while committing
// without pause, attached once by a process that is killed too (no clean
// close ever made its checksums good), then bytes changed in its files,
// each trial on the files as the kills left them. Every trial must end in
// a clear refusal (at the start, the check or a read, with a text) or in
// a volume whose every committed record reads back exactly and is found by
// its number and by its word; never in an answer that is wrong. A volume
// whose recovery failed says so when it is opened (not consistent) and is
// not held to its answers: the product does not serve it.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>

#include "tests/src-ts/ts-killed_writer.h"

namespace {

const int kPage = 4096, kSumBytes = 409600;

class DamageTrials : public KilledWriterFolder {
 protected:
  void SetUp() override {
    KilledWriterFolder::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run_writer(0, 30));
    ASSERT_TRUE(run_reader());
    keep_base();
  }

  void keep_base() {
    base_.clear();
    for (const char* sub : {"/v", "/l"})
      for (const auto& e : std::filesystem::directory_iterator(dir_ + sub))
        base_[e.path().string()] = read_file(e.path().string());
  }
  // The files as the kills left them.
  void restore() {
    for (const char* sub : {"/v", "/l"})
      for (const auto& e : std::filesystem::directory_iterator(dir_ + sub))
        if (!base_.count(e.path().string())) std::filesystem::remove(e.path());
    for (const auto& [path, bytes] : base_)
      if (read_file(path) != bytes) write_file(path, bytes);
  }
  const std::string& segment(int s) const { return base_.at(dir_ + "/v/ts0000" + std::to_string(s) + ".vdf"); }
  // The pages of segment s that hold a checksum.
  std::vector<int> checked_pages(int s) const {
    const std::string& sums = base_.at(dir_ + "/v/ts0000" + std::to_string(s) + ".pcs");
    const size_t size = segment(s).size();
    std::vector<int> pages;
    for (int p = 0; (size_t)(p + 1) * kPage <= size && (p + 1) * 4 <= kSumBytes; p++)
      if ((size_t)(p + 1) * 4 <= sums.size() && sums.compare((size_t)p * 4, 4, std::string(4, '\0')) != 0)
        pages.push_back(p);
    return pages;
  }
  // The record pages of segment 1 whose first record is a plain record of
  // the table (type word 1, a body in it).
  std::vector<int> record_pages() const {
    const std::string& data = segment(1);
    std::vector<int> pages;
    for (int p : checked_pages(1)) {
      std::string page = data.substr((size_t)p * kPage, kPage);
      if (page.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0 && page.find("body of ") < 1024) pages.push_back(p);
    }
    return pages;
  }

  // One trial: the bytes at `at` of the file changed (or the file cut
  // there when cut is set), read back by a kernel started over them, put
  // back. Counts the outcome.
  void trial(const std::string& what, const std::string& file, int64_t at, const std::string& bytes, bool cut = false) {
    std::string path = dir_ + file, data = base_.at(path);
    if (cut) {
      data.resize((size_t)at);
    } else {
      ASSERT_LE((size_t)at + bytes.size(), data.size()) << what;
      if (data.compare((size_t)at, bytes.size(), bytes) == 0) return;
      data.replace((size_t)at, bytes.size(), bytes);
    }
    write_file(path, data);
    count(what, read_back());
    restore();
  }
  // Page trials on a kernel started once: each change made in place, the
  // buffer cache emptied, every record read back and the volume checked,
  // the bytes put back. Every answer is judged, whatever the volume says
  // of itself after the first damage it met.
  struct Change {
    std::string what, file;
    int64_t at;
    char byte;
  };
  void warm_trials(const std::vector<Change>& changes) {
    ReadBack opened;
    int table = -1;
    ASSERT_TRUE(open_table(&opened, &table)) << opened.first_refusal;
    ASSERT_EQ(opened.consistent, 1);
    for (const Change& c : changes) {
      const std::string path = dir_ + c.file;
      const char before = base_.at(path)[(size_t)c.at];
      if (before == c.byte) continue;
      poke(path, c.at, c.byte);
      ts_sys_invalidate_buffer_cache();
      ReadBack back;
      char msg[1024] = "";
      // The volume stays not consistent once a read met damage: what
      // counts here is whether the check found this trial's page.
      if (ts_volume_check_consistency(msg, volume_, &back.consistent) < 0) back.consistent = -1;
      if (back.consistent == 0 && strstr(msg, "damaged page") == nullptr) back.consistent = 1;
      back.state = 0;
      judge_reads(table, true, &back);
      count(c.what, back);
      poke(path, c.at, before);
      if (HasFailure()) break;
    }
    char msg[1024] = "";
    ts_table_close(msg, table);
    ts_sys_finalize();
  }
  static void poke(const std::string& path, int64_t at, char byte) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, &byte, 1, at), 1);
    close(fd);
  }
  void count(const std::string& what, const ReadBack& back) {
    trials_++;
    if (back.wrong) {
      silent_++;
      ADD_FAILURE() << what << ": " << back.first_wrong;
    } else if (back.refused || back.state != 0 || back.consistent != 1) {
      refused_++;
    }
  }

  std::map<std::string, std::string> base_;
  int trials_ = 0, silent_ = 0, refused_ = 0;
};

TEST_F(DamageTrials, ChangedPagesAreRefusedNeverReadAsRecords) {
  std::vector<int> records = record_pages();
  ASSERT_FALSE(records.empty());
  const int64_t first = (int64_t)records[0] * kPage;
  const std::string& data = segment(1);
  std::vector<Change> changes;
  for (int bit = 0; bit < 64 * 8; bit++)
    changes.push_back({"bit " + std::to_string(bit) + " of page " + std::to_string(records[0]), "/v/ts00001.vdf",
                       first + bit / 8, (char)(data[(size_t)(first + bit / 8)] ^ (1 << (bit % 8)))});
  // Any byte of any used page, of the header segment (catalog, file table,
  // volume header) or of the data segment (records, keys, postings).
  std::mt19937 random(81);
  std::vector<int> used[2] = {checked_pages(0), checked_pages(1)};
  ASSERT_FALSE(used[0].empty());
  ASSERT_FALSE(used[1].empty());
  auto any_byte = [&](int s) {
    int page = used[s][random() % used[s].size()], offset = (int)(random() % kPage);
    int64_t at = (int64_t)page * kPage + offset;
    return Change{"byte " + std::to_string(offset) + " of page " + std::to_string(page) + " of segment " +
                      std::to_string(s),
                  "/v/ts0000" + std::to_string(s) + ".vdf", at, (char)(segment(s)[(size_t)at] ^ (char)(1 + random() % 255))};
  };
  for (int t = 0; t < 200; t++) changes.push_back(any_byte((int)(random() % 2)));
  warm_trials(changes);
  // Pages read once at the start (the volume header, the file table, the
  // catalog) meet a kernel that starts over them.
  for (int t = 0; t < 16 && !HasFailure(); t++) {
    Change c = any_byte(0);
    trial(c.what + " at the start", c.file, c.at, std::string(1, c.byte));
  }
  // The record type of a plain record made that of a CLOB head.
  trial("record type", "/v/ts00001.vdf", first, std::string(1, '\x03'));
  printf("%d trials: %d refused, %d silent\n", trials_, refused_, silent_);
  EXPECT_EQ(silent_, 0);
  EXPECT_EQ(refused_, trials_) << "a page changed and nothing said so";
}

// The table's name changed on the catalog page: never "no such table" (a
// program that makes its tables when they are missing would make a new,
// empty one beside the damaged one).
TEST_F(DamageTrials, AChangedCatalogNameIsNotAMissingTable) {
  const std::string& header = segment(0);
  int64_t at = -1;
  for (int p = 144; p < 215 && at < 0; p++)
    for (int slot = 0; slot < 113 && at < 0; slot++) {
      int64_t s = (int64_t)p * kPage + 8 + slot * 36;
      if (header.compare((size_t)s, 2, std::string("T\0", 2)) == 0) at = s;
    }
  ASSERT_GE(at, 0) << "the name of table T not found on the catalog pages";
  trial("catalog name", "/v/ts00000.vdf", at, "U");
  EXPECT_EQ(silent_, 0);
  EXPECT_EQ(refused_, 1);
}

// Without checksums (the volume setting off) the decoders alone stand
// between a changed page and its reader: a record type changed from a
// plain record's to a CLOB head's gives a piece count read from the
// record's own bytes, far out of range, and must be refused as such.
TEST_F(DamageTrials, WithoutChecksumsACountOutOfRangeIsRefused) {
  std::vector<int> records = record_pages();
  ASSERT_FALSE(records.empty());
  set_volume_settings("PAGE_CHECKSUM = NO");
  std::string refusal;
  trial("record type", "/v/ts00001.vdf", (int64_t)records[0] * kPage, std::string(1, '\x03'));
  EXPECT_EQ(silent_, 0);
  EXPECT_EQ(refused_, 1);
}

// The undo log of a process killed in its transaction, changed or cut:
// recovery either restores the last committed state exactly or fails and
// leaves the volume not consistent; it never writes a changed record back
// nor reports success with records missing.
TEST_F(DamageTrials, AChangedOrCutUndoLogIsRefusedOrRecoveredExactly) {
  ASSERT_TRUE(run_unfinished(99, 11));
  keep_base();
  const std::string undo = "/l/ts00000.puf";
  const std::string log = base_.at(dir_ + undo);
  const int header = 40, record = 4112;
  const int records = ((int)log.size() - header) / record;
  ASSERT_GE(records, 2) << "the transaction wrote no before-image";
  // Cut at every record boundary, and inside the header; a bit flipped at
  // every record boundary (the first byte of its image) and in the
  // header's fields (status, stamps, counts, check, forced count).
  trial("cut in the header", undo, header / 2, "", true);
  for (int k = 0; k < records && !HasFailure(); k++) {
    const int64_t at = header + (int64_t)k * record;
    trial("cut after " + std::to_string(k) + " records", undo, at, "", true);
    trial("record " + std::to_string(k) + " flipped", undo, at, std::string(1, (char)(log[(size_t)at] ^ 0x10)));
  }
  for (int b : {0, 2, 4, 12, 20, 24, 28, 32, 36})
    trial("header byte " + std::to_string(b), undo, b, std::string(1, (char)(log[(size_t)b] ^ (1 << (b % 8)))));
  printf("%d trials: %d refused, %d silent\n", trials_, refused_, silent_);
  EXPECT_EQ(silent_, 0);
}

}  // namespace
