// The probes of the current volume and AGE TABLE through VRXC_Query on a
// local link: the dump lines of PROBE PAGE and its bounds (an offset at or
// past the page is refused, a length cut to the page), the texts the
// kernel formats for a table's CLOB chains, free pages and records, the
// refusal of an aggregated volume, and the monitors of free pages and of
// working memory.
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

}  // namespace
