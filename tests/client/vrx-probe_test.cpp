// The probes of the current volume and AGE TABLE through VRXC_Query on a
// local link: the dump lines of PROBE PAGE and its bounds (an offset at or
// past the page is refused, a length cut to the page), the texts the
// kernel formats for a table's CLOB chains, free pages and records, the
// refusal of an aggregated volume, the monitors of free pages and of
// working memory, and the dumps of a segment of the largest size.
#include <gtest/gtest.h>
#include <string.h>

#include <regex>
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

class Probe : public LocalLink {
 protected:
  std::string more_conf() override { return "VOLUME = web, { //127.0.0.1:1/docs }\n"; }
  void SetUp() override {
    LocalLink::SetUp();
    ASSERT_EQ(run("create volume by force DOCS ;use volume DOCS ;create table T(K\tint32 null, S\tstring null) ;"
                  "create index T_K on T (K) ;insert into T set K = 1, S = 'one' ;"
                  "insert into T set K = 2, S = 'two' ;"),
              0)
        << err_;
  }
  int run(const std::string& text) {
    seen_.clear();
    return VRXC_Query(err_, link_, "", volume_name_, text.c_str(), keep, &seen_);
  }
  std::string output() { return seen_.empty() ? "" : seen_.back(); }
  char volume_name_[64] = "";
  std::vector<std::string> seen_;
};

TEST_F(Probe, PageDumpsItsBytesInLinesOfSixteen) {
  ASSERT_EQ(run("probe page 0 pageoffset = 8 pagelength = 20 ;"), 0) << err_;
  std::vector<std::string> l = lines(output());
  ASSERT_EQ(l.size(), 3u) << output();
  EXPECT_EQ(l[0].rfind("page ", 0), 0u) << l[0];
  EXPECT_EQ(l[1].rfind("00008: ", 0), 0u) << l[1];
  EXPECT_EQ(l[2].rfind("00024: ", 0), 0u) << l[2];
  // "%05d: ", the bytes as "%02X ", then the characters between brackets.
  EXPECT_EQ(l[1].size(), 7 + 16 * 3 + 1 + 16 + 1);
  EXPECT_EQ(l[2].size(), 7 + 4 * 3 + 1 + 4 + 1);
  // The whole page: one line per 16 bytes; control bytes show as blanks.
  int page = ts_sys_conf_get_page_size();
  ASSERT_EQ(run("probe page 0 ;"), 0) << err_;
  l = lines(output());
  ASSERT_EQ(l.size(), (size_t)page / 16 + 1);
  char last[16];
  snprintf(last, sizeof last, "%05d: ", page - 16);
  EXPECT_EQ(l.back().rfind(last, 0), 0u) << l.back();
  for (size_t i = 1; i < l.size(); i++) {
    size_t open = l[i].find('[');
    ASSERT_NE(open, std::string::npos);
    for (size_t j = open + 1; j + 1 < l[i].size(); j++) {
      unsigned char c = (unsigned char)l[i][j];
      ASSERT_TRUE(c >= 32 && c != 127 && c != 255) << "line " << i;
    }
  }
  // The segment form reads the same page.
  ASSERT_EQ(run("probe page 0, 0 pagelength = 16 ;"), 0) << err_;
  EXPECT_EQ(lines(output()).size(), 2u);
}

TEST_F(Probe, PageBoundsAreThePagesOwn) {
  int page = ts_sys_conf_get_page_size();
  EXPECT_EQ(run("probe page 0 pageoffset = " + std::to_string(page) + " ;"), -1);
  EXPECT_EQ(std::string(err_), "page offset " + std::to_string(page) + " out of range (0.." +
                                   std::to_string(page - 1) + ").");
  // Past the end the length is cut: the last four bytes.
  ASSERT_EQ(run("probe page 0 pageoffset = " + std::to_string(page - 4) + " pagelength = 20 ;"), 0) << err_;
  std::vector<std::string> l = lines(output());
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1].size(), 7 + 4 * 3 + 1 + 4 + 1);
  ASSERT_EQ(run("probe page 0 pagelength = 0 ;"), 0) << err_;
  EXPECT_EQ(lines(output()).size(), 1u);
}

TEST_F(Probe, KernelTextsOfATable) {
  ASSERT_EQ(run("probe clob for T ;"), 0) << err_;
  EXPECT_NE(output().find("0/"), std::string::npos) << output();
  EXPECT_NE(output().find("1/"), std::string::npos) << output();
  ASSERT_EQ(run("probe clob for T pageoffset = 1 pagelength = 1 ;"), 0) << err_;
  EXPECT_EQ(output().find("0/"), std::string::npos) << output();
  ASSERT_EQ(run("probe free pages for T ;"), 0) << err_;
  ASSERT_EQ(run("probe free pages for T.K ;"), 0) << err_;
  ASSERT_EQ(run("probe post chain for key 0 in T.K ;"), 0) << err_;
  EXPECT_LT(run("probe clob for NOPE ;"), 0);
  EXPECT_STRNE(err_, "");
  ASSERT_EQ(run("age table T for * ;age table T for K skipping 2 ;age table T ;"), 0) << err_;
  // The kernel's checks of postings and of the CLOB store.
  ASSERT_EQ(run("verify post for T.K ;verify post for T offset = 0 limit 10 verbose ;verify clob for T limit 5 ;"), 0)
      << err_;
  EXPECT_LT(run("verify post for T.NOPE ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_LT(run("verify clob for NOPE ;"), 0);
  EXPECT_LT(run("age table T for NOPE ;"), 0);
  EXPECT_STRNE(err_, "");
  // On an aggregated volume: refused first.
  for (const char* text :
       {"probe page 0 ;", "probe clob for T ;", "probe undo log 0 ;", "age table T ;", "verify clob for T ;"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(run(std::string("use volume web ;") + text), -1);
    EXPECT_STREQ(err_, "not applicable to aggregated tables.");
  }
}

TEST_F(Probe, FreePagesInTheKernelsFourClassesAndWorkingMemory) {
  ASSERT_EQ(run("monitor free page for T ;"), 0) << err_;
  std::vector<std::string> l = lines(output());
  ASSERT_EQ(l.size(), 8u) << output();
  const char* starts[] = {"start page = ", "page count = ",  "free page count = ", "total free size = ",
                          "under  1 KB = ", "under  2 KB = ", "under  3 KB = ",     "3 KB and more = "};
  for (size_t i = 0; i < l.size(); i++) EXPECT_EQ(l[i].rfind(starts[i], 0), 0u) << l[i];
  EXPECT_NE(l[3].find(" MB"), std::string::npos) << l[3];
  // A named volume stands for the current one; a field's own files.
  volume_name_[0] = 0;
  ASSERT_EQ(run("monitor free page for /DOCS/T.K ;"), 0) << err_;
  EXPECT_EQ(lines(output()).size(), 8u);
  EXPECT_EQ(run("monitor free page for T ;"), -1);
  EXPECT_STREQ(err_, "volume not selected.");
  EXPECT_LT(run("monitor free page for /DOCS/NOPE ;"), 0);

  ASSERT_EQ(run("monitor working memory ;"), 0) << err_;
  const std::regex date("\\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\\]");
  l = lines(output());
  ASSERT_GE(l.size(), 2u) << output();
  EXPECT_TRUE(std::regex_match(l[0], date)) << l[0];
}

TEST_F(Probe, VolumeAndBufferCacheTables) {
  ASSERT_EQ(run("monitor volume DOCS ;"), 0) << err_;
  std::string t = output();
  // Labels and values right-aligned; every property value ends in ten
  // blanks.
  for (const char* label : {" NAME |", " STATUS |", " PAGE SIZE |", " SEGMENT COUNT |", " SEGMENT 0 |"})
    EXPECT_NE(t.find(label), std::string::npos) << label << "\n" << t;
  EXPECT_NE(t.find(" 4 KB           |"), std::string::npos) << t;
  std::vector<std::string> l = lines(t);
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l.front()[0], '+');
  EXPECT_EQ(l.back(), l.front());
  for (const std::string& row : l) EXPECT_EQ(row.size(), l.front().size()) << row;
  // A segment's page usage and page ages are the kernel's texts.
  ASSERT_EQ(run("monitor volume DOCS 1 ;"), 0) << err_;
  EXPECT_FALSE(output().empty());
  ASSERT_EQ(run("monitor volume DOCS 1 age ;"), 0) << err_;
  EXPECT_FALSE(output().empty());
  EXPECT_EQ(run("monitor volume web ;"), -1);
  EXPECT_STREQ(err_, "volume 'web' virtual.");
  EXPECT_LT(run("monitor volume nosuch ;"), 0);
  EXPECT_STRNE(err_, "");

  ASSERT_EQ(run("monitor buffer cache ;"), 0) << err_;
  l = lines(output());
  ASSERT_EQ(l.size(), 1 + 8 + 19u) << output();
  EXPECT_EQ(l[0][0], '[');
  int borders = 0;
  for (size_t i = 1; i < l.size(); i++) {
    borders += l[i][0] == '+';
    EXPECT_EQ(l[i].size(), l[1].size()) << l[i];
  }
  EXPECT_EQ(borders, 8);
  EXPECT_NE(output().find(" Page Size | 4 KB "), std::string::npos) << output();
  EXPECT_NE(output().find(" %) |"), std::string::npos) << output();
  EXPECT_NE(output().find(" RF) |"), std::string::npos) << output();
}

// MONITOR VOLUME's dumps of one segment, page usage and page ages, on a
// data segment of the largest size (400 MB, 1600 extents) whose extents
// are all taken, so that the age dump lists every one of its 102400 pages:
// the kernel's formatters write all they have into the monitor's room, and
// the sanitized build reports any write past it. The segment's files are
// sparse and its extents are taken by index files (one extent each) in a
// few transactions, so the test writes little.
class VolumeDump : public Probe {
 protected:
  std::string more_conf() override { return Probe::more_conf() + volume_conf("big"); }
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
