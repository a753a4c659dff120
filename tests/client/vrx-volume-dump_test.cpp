// MONITOR VOLUME's dumps of one segment, page usage and page ages, on a
// data segment of the largest size (400 MB, 1600 extents) whose extents
// are all taken, so that the age dump lists every one of its 102400 pages:
// the kernel's formatters write all they have into the monitor's room, and
// the sanitized build reports any write past it. The segment's files are
// sparse and its extents are taken by index files (one extent each) in a
// few transactions, so the test writes little.
#include <gtest/gtest.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

void keep(const char*, const char*, const char* output, int length, int*, void* user) {
  ((std::vector<std::string>*)user)->push_back(std::string(output, (size_t)length));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class VolumeDump : public LocalLink {
 protected:
  std::string more_conf() override { return volume_conf("big"); }
  int run(const std::string& text) {
    seen_.clear();
    return VRXC_Query(err_, link_, "", volume_name_, text.c_str(), keep, &seen_);
  }
  std::string output() { return seen_.empty() ? "" : seen_.back(); }
  // Tables of many indexed fields in one transaction: an extent for each
  // index.
  void add_tables(int volume, int first, int count) {
    constexpr int kFields = 40;
    char msg[1024] = "";
    std::vector<std::string> names, types(kFields, "int32 null");
    for (int i = 0; i < kFields; i++) names.push_back("F" + std::to_string(i));
    std::vector<char*> np, tp;
    for (int i = 0; i < kFields; i++) {
      np.push_back(names[(size_t)i].data());
      tp.push_back(types[(size_t)i].data());
    }
    ASSERT_EQ(ts_volume_bot(msg, volume, 1, 0, 0), 0) << msg;
    for (int n = first; n < first + count; n++) {
      std::string table = "T" + std::to_string(n);
      ASSERT_EQ(ts_volume_create_table(msg, volume, table.data(), np.data(), tp.data(), kFields, nullptr, 0), 0)
          << msg;
      int handle = 0, fields = 0;
      ASSERT_EQ(ts_table_open(msg, volume, table.data(), &handle, &fields), 0) << msg;
      for (int i = 0; i < kFields; i++) {
        std::string index = "ix" + std::to_string(i);
        char* members[] = {np[(size_t)i]};
        ASSERT_EQ(ts_table_create_index(msg, handle, index.data(), members, 1), 0) << msg;
      }
      ASSERT_EQ(ts_table_close(msg, handle), 0) << msg;
    }
    ASSERT_EQ(ts_volume_eot(msg, volume), 0) << msg;
  }
  char volume_name_[64] = "";
  std::vector<std::string> seen_;
};

TEST_F(VolumeDump, AFullSizeSegmentFitsTheMonitorsRoom) {
  ASSERT_EQ(run("create volume by force big initial size = 800 MB ;"), 0) << err_;
  char msg[1024] = "", big[] = "big";
  int session = 0, volume = 0;
  ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
  ASSERT_EQ(ts_volume_open(msg, session, big, 0, &volume), 0) << msg;
  // Until no extent of segment 1 is free, in ten or more transactions: the
  // volume's age, which each one advances, takes two digits, and so does
  // each page's age in the dump (about 330 KB).
  bool taken = false;
  for (int round = 0; round < 16 && !taken && !HasFatalFailure(); round++) {
    add_tables(volume, round * 4, 4);
    ASSERT_EQ(run("monitor volume big ;"), 0) << err_;
    size_t row = output().find("SEGMENT 1 |");
    ASSERT_NE(row, std::string::npos) << output();
    taken = output().compare(output().find(" Free (", row), 10, " Free (0, ") == 0;
  }
  ts_volume_close(msg, volume);
  ts_session_disconnect(msg, session);
  ASSERT_TRUE(taken) << output();

  // Page usage: every extent, four to a line, with its owner and a mark
  // per page, then the two lines of free extents.
  ASSERT_EQ(run("monitor volume big 1 ;"), 0) << err_;
  std::vector<std::string> l = lines(output());
  ASSERT_EQ(l.size(), 1600 / 4 + 2u) << output().substr(0, 2000);
  EXPECT_EQ(l[0].rfind("0000 (00000):", 0), 0u) << l[0];
  EXPECT_EQ(l[399].rfind("1596 (102144):", 0), 0u) << l[399];
  size_t marks = 0;
  for (size_t i = 0; i < 400; i++) {
    std::istringstream words(l[i].substr(l[i].find(':') + 1));
    std::string owner, map;
    for (int e = 0; e < 4; e++) {
      ASSERT_TRUE(words >> owner >> map) << i << ": " << l[i];
      ASSERT_EQ(map.size(), 64u) << i << ": " << l[i];
      marks += map.size();
    }
  }
  EXPECT_EQ(marks, 102400u);
  EXPECT_EQ(l[400].rfind("Free Ext Count= 0 ", 0), 0u) << l[400];

  // Page ages: one age for each page of the segment.
  ASSERT_EQ(run("monitor volume big 1 age ;"), 0) << err_;
  size_t ages = 0;
  for (const std::string& line : lines(output())) {
    if (line.empty()) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) ages++;
  }
  EXPECT_EQ(ages, 102400u) << output().size();
}

}  // namespace
