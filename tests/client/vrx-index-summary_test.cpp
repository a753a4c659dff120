// PUT INDEX SUMMARY: every key of an index with its posting count, a chunk
// of consecutive key numbers at a time sorted by count (largest first), in
// a file continued as "<name>.001", ... before it would pass its size.
// The 200,000 keys of the statement's case are posted straight into the
// index (no records), so that the case stays cheap; the chunk and file
// limits are tried small on the writer itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/exec/vrx-exec-index.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

struct Line {
  std::string key;
  int count;
};

std::vector<Line> read_lines(const std::string& path, size_t* bytes = nullptr) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Line> out;
  std::string l;
  size_t total = 0;
  while (std::getline(in, l)) {
    total += l.size() + 1;
    size_t blank = l.rfind(' ');
    out.push_back({l.substr(0, blank), std::stoi(l.substr(blank + 1))});
  }
  if (bytes) *bytes = total;
  return out;
}

// Key i of the model: posted once, again when i is a multiple of a, and
// again when of b.
struct Model {
  int a, b;
  int count(int i) const { return 1 + (i % a == 0) + (i % b == 0); }
};
// Counts that differ between neighbours, for small chunks.
const Model kDense = {3, 7};
// Few keys posted more than once, so that 200,000 keys cost little more
// than their first posts; every chunk of 131,072 still holds all three
// counts.
const Model kSparse = {97, 1009};
std::string model_key(int i) {
  char k[16];
  snprintf(k, sizeof k, "k%06d", i);
  return k;
}

class IndexSummary : public LocalLink {
 protected:
  void SetUp() override {
    LocalLink::SetUp();
    if (HasFatalFailure()) return;
    make_table("DOC", {{"TAG", "STRING NULL"}, {"OTHER", "STRING NULL"}}, {"TAG"});
    // The posts name records 0 to 2, which must exist.
    char volume[64] = "";
    ASSERT_EQ(VRXC_Query(err_, link_, "", volume,
                         "use volume DOCS ;insert into DOC set OTHER = 'r' ;insert into DOC set OTHER = 'r' ;"
                         "insert into DOC set OTHER = 'r' ;",
                         nullptr, nullptr),
              0)
        << err_;
  }
  // Posts the model's keys 0..n-1 in a write transaction that stays open
  // (the caller ends it).
  void post(int n, const Model& m) {
    model_ = m;
    char docs[] = "DOCS", doc[] = "DOC", tag[] = "TAG";
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, docs, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    int fields = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, doc, &table_, &fields), 0) << msg_;
    for (int rowid = 0; rowid < 3; rowid++)
      for (int i = 0; i < n; i++) {
        if ((rowid == 1 && i % m.a != 0) || (rowid == 2 && i % m.b != 0)) continue;
        std::string key = model_key(i);
        ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, tag, key.data(), rowid, nullptr, 0), 0) << msg_;
      }
  }
  void end() {
    ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    ASSERT_EQ(ts_session_disconnect(msg_, session_), 0) << msg_;
  }
  // Every line of a chunk: counts largest first, each key's count the
  // model's, the keys those of the chunk's key numbers, each once.
  void check_chunk(const std::vector<Line>& lines, size_t from, size_t to, int first_key) {
    std::vector<char> seen(to - from, 0);
    for (size_t i = from; i < to; i++) {
      if (i > from) {
        ASSERT_LE(lines[i].count, lines[i - 1].count) << "line " << i;
      }
      int k = atoi(lines[i].key.c_str() + 1);
      ASSERT_EQ(lines[i].key, model_key(k)) << "line " << i;
      ASSERT_TRUE(k >= first_key && k < first_key + (int)(to - from)) << "line " << i;
      ASSERT_FALSE(seen[(size_t)(k - first_key)]) << "line " << i;
      seen[(size_t)(k - first_key)] = 1;
      ASSERT_EQ(lines[i].count, model_.count(k)) << "line " << i;
    }
  }
  int session_ = 0, volume_ = 0, table_ = 0;
  Model model_ = kDense;
};

TEST_F(IndexSummary, TwoHundredThousandKeysInTwoSortedChunks) {
  const int n = 200000;
  post(n, kSparse);
  end();
  std::string file = dir_ + "/summary.txt";
  char volume[64] = "";
  ASSERT_EQ(VRXC_Query(err_, link_, "", volume,
                       ("use volume DOCS ;put index summary of DOC.TAG to " + file + " ;").c_str(), nullptr, nullptr),
            0)
      << err_;
  std::vector<Line> lines = read_lines(file);
  ASSERT_EQ(lines.size(), (size_t)n);
  ASSERT_EQ(VRX_SUMMARY_CHUNK_KEYS, 131072);
  check_chunk(lines, 0, 131072, 0);
  check_chunk(lines, 131072, n, 131072);
  // The second chunk starts again at the largest count.
  EXPECT_EQ(lines[131071].count, 1);
  EXPECT_EQ(lines[131072].count, 3);
  EXPECT_FALSE(std::filesystem::exists(file + ".001"));
}

TEST_F(IndexSummary, ChunksAndContinuationFilesAtTheirLimits) {
  post(10, kDense);
  std::string file = dir_ + "/small.txt";
  // Lines "k000000 3\n" are ten bytes: three to a file of 30 bytes.
  ASSERT_EQ(vrx_write_index_summary(err_, table_, "TAG", file.c_str(), 4, 30), 0) << err_;
  end();
  std::vector<Line> all;
  for (const char* suffix : {"", ".001", ".002"}) {
    size_t bytes = 0;
    std::vector<Line> part = read_lines(file + suffix, &bytes);
    EXPECT_LE(bytes, 30u) << suffix;
    EXPECT_EQ(part.size(), 3u) << suffix;
    all.insert(all.end(), part.begin(), part.end());
  }
  std::vector<Line> last = read_lines(file + ".003");
  ASSERT_EQ(last.size(), 1u);
  all.push_back(last[0]);
  EXPECT_FALSE(std::filesystem::exists(file + ".004"));
  // Chunks of four keys: 0..3, 4..7, 8..9.
  check_chunk(all, 0, 4, 0);
  check_chunk(all, 4, 8, 4);
  check_chunk(all, 8, 10, 8);
  // Keys 8 (k000008: 1) and 9 (k000009: 2) come out largest first.
  EXPECT_EQ(all[8].key, "k000009");
  // A file that cannot be made.
  EXPECT_LT(vrx_write_index_summary(err_, 0, "TAG", (dir_ + "/no/such/folder.txt").c_str(), 4, 30), 0);
  EXPECT_NE(strstr(err_, "cannot open file '"), nullptr) << err_;
}

TEST_F(IndexSummary, RefusesALinkInThePlaceOfTheFile) {
  post(3, kDense);
  end();
  std::string target = dir_ + "/elsewhere.txt", link = dir_ + "/link.txt";
  write(target, "kept\n");
  std::filesystem::create_symlink(target, link);
  char volume[64] = "";
  EXPECT_LT(VRXC_Query(err_, link_, "", volume,
                       ("use volume DOCS ;put index summary of DOC.TAG to " + link + " ;").c_str(), nullptr, nullptr),
            0);
  EXPECT_NE(strstr(err_, "cannot open file '"), nullptr) << err_;
  std::ifstream in(target);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "kept");
}

}  // namespace
