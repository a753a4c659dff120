// VIEW INDEX and EDIT INDEX through VRXC_Query on a local link, on a table
// of the Korean GIMP manual's page titles (gimp-help-ko, the titles that
// hold Hangul, in CP949) and on small tables whose keys the test chooses:
// - the key listing pages 30/60/90/95 on 95 keys;
// - the keys of a pattern, paged without a total until the end;
// - COUNT('ab*') lists the sub-patterns in code order, double-byte CP949
//   characters after the single bytes, "*" where two or more keys share
//   one; terms that are not right-truncated are refused;
// - the posts of a key by term and by key number, paged, with the page
//   offset and the bracketed key text;
// - EDIT INDEX INSERT stores the positions ascending; DELETE removes the
//   listed posts, and without a list every post of the keyword;
// - each statement on an aggregated volume is refused.
#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

const char* kManual = "/usr/share/gimp/2.0/help/ko";

bool has_hangul(const std::string& utf8) {
  // U+AC00..U+D7A3 are EA B0 80 .. ED 9E A3 in UTF-8.
  for (size_t i = 0; i + 2 < utf8.size(); i++) {
    unsigned char c = (unsigned char)utf8[i];
    if (c >= 0xEA && c <= 0xED) return true;
  }
  return false;
}

// The first n distinct titles of the manual's pages (by file name) that
// hold Hangul and no quote, in CP949.
std::vector<std::string> manual_titles(size_t n) {
  std::vector<std::string> files;
  if (DIR* d = opendir(kManual)) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) files.push_back(name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> titles;
  std::set<std::string> seen;
  for (const std::string& f : files) {
    if (titles.size() == n) break;
    std::ifstream in(std::string(kManual) + "/" + f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string html = s.str();
    size_t open = html.find("<title>"), close = html.find("</title>");
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string title = html.substr(open + 7, close - open - 7);
    if (!has_hangul(title) || title.find_first_of("'\\\n&<") != std::string::npos) continue;
    std::string cp = vrx_to_cp949(title, true);
    if (cp.empty() || !seen.insert(cp).second) continue;
    titles.push_back(cp);
  }
  return titles;
}

class ViewIndex : public LocalLink {
 protected:
  std::string more_conf() override { return "VOLUME = web, { //127.0.0.1:1/docs }\n"; }
  void SetUp() override {
    LocalLink::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(run("create volume by force DOCS ;use volume DOCS ;"
                  "create table DOC(TITLE\tstring verbatim null, BODY\ttext null) ;"
                  "create index DOC_TITLE on DOC (TITLE) ;create index DOC_BODY on DOC (BODY) ;"
                  "create table K(S\tstring verbatim null) ;create index K_S on K (S) ;"),
              0)
        << err_;
  }
  int run(const std::string& text, int stop_after = 0) {
    collected_ = VrxPages();
    collected_.stop_after = stop_after;
    int rc = VRXC_Query(err_, link_, "", volume_name_, text.c_str(), vrx_keep_page, &collected_);
    pages_ = collected_.seen;
    return rc;
  }
  // Inserts one record per value into table.field, in one compound.
  void insert(const char* table, const char* field, const std::vector<std::string>& values) {
    std::string text = "(";
    for (const std::string& v : values)
      text += std::string("insert into ") + table + " set " + field + " = '" + v + "' ;";
    ASSERT_EQ(run(text + ")"), 0) << err_;
  }
  // The key number that a key listing's line shows for the key text.
  int key_no_of(const std::string& listing, const std::string& key) {
    std::regex line("^\\d+th: key (\\d+) = +\\d+ \\[(.*)\\]$");
    for (const std::string& l : vrx_lines(listing)) {
      std::smatch m;
      if (std::regex_match(l, m, line) && m[2] == key) return std::stoi(m[1]);
    }
    return -1;
  }
  char volume_name_[64] = "";
  VrxPages collected_;
  std::vector<VrxPage> pages_;
};

TEST_F(ViewIndex, KeysOfTheManualsTitlesPageBy30) {
  std::vector<std::string> titles = manual_titles(95);
  ASSERT_EQ(titles.size(), 95u) << "gimp-help-ko is installed by tools/deps.sh";
  insert("DOC", "TITLE", titles);
  ASSERT_EQ(run("view index to DOC.TITLE ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 4u) << pages_[0].output << "\n----\n" << pages_.back().output;
  const char* prompts[] = {"30 of 95 keywords displayed. Continue(Y/n)? ",
                           "60 of 95 keywords displayed. Continue(Y/n)? ",
                           "90 of 95 keywords displayed. Continue(Y/n)? "};
  std::set<std::string> keys;
  std::regex line("^(\\d+)th: key (\\d+) = ( \\d) \\[(.*)\\]$");
  for (size_t p = 0; p < 4; p++) {
    SCOPED_TRACE(p);
    std::vector<std::string> l = vrx_lines(pages_[p].output);
    size_t expected = p < 3 ? 30 : 5;
    ASSERT_EQ(l.size(), expected + (p < 3 ? 1 : 1));
    for (size_t i = 0; i < expected; i++) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l[i], m, line)) << l[i];
      // Ordinal and key number run together; the count of each title is
      // one, padded to the width of the record count (95: two).
      EXPECT_EQ(std::stoi(m[1]), (int)(p * 30 + i));
      EXPECT_EQ(std::stoi(m[2]), (int)(p * 30 + i));
      EXPECT_EQ(m[3], " 1");
      keys.insert(m[4]);
    }
    if (p < 3) {
      EXPECT_EQ(l.back(), prompts[p]);
      EXPECT_NE(pages_[p].more, 0);
    } else {
      EXPECT_EQ(l.back(), "Total 95 keywords.");
      EXPECT_EQ(pages_[p].more, 0);
    }
  }
  EXPECT_EQ(keys, std::set<std::string>(titles.begin(), titles.end()));
  // PAGEOFFSET does not move a key listing; the page length does.
  ASSERT_EQ(run("view index to DOC.TITLE pageoffset = 50 pagelength = 90 ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(vrx_lines(pages_[0].output)[0].rfind("0th: key 0 = ", 0), 0u);
  EXPECT_EQ(vrx_lines(pages_[0].output).back(), "90 of 95 keywords displayed. Continue(Y/n)? ");
  // A page length below one shows one key a page; a caller may stop.
  ASSERT_EQ(run("view index to DOC.TITLE pagelength = 0 ;", 2), 0) << err_;
  EXPECT_EQ(vrx_lines(pages_[0].output).size(), 2u);
}

TEST_F(ViewIndex, SubPatternsOfTheManualsTitlesInCodeOrder) {
  std::vector<std::string> titles = manual_titles(95);
  ASSERT_EQ(titles.size(), 95u);
  insert("DOC", "TITLE", titles);
  // The prefix: the numbering "N. " that most titles share; after it come
  // Hangul syllables and CP949 symbols, both double-byte.
  std::map<std::string, int> numbered;
  for (const std::string& t : titles) {
    size_t dot = t.find(". ");
    if (dot != std::string::npos && dot > 0 && t.find_first_not_of("0123456789.") == dot + 1)
      numbered[t.substr(0, dot + 2)]++;
  }
  ASSERT_FALSE(numbered.empty());
  std::string prefix =
      std::max_element(numbered.begin(), numbered.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  // The model: titles of the prefix grouped by the (double-byte) code after it.
  std::map<unsigned, std::vector<std::string>> groups;
  for (const std::string& t : titles) {
    if (t.compare(0, prefix.size(), prefix) != 0) continue;
    unsigned code = 0;
    if (t.size() > prefix.size()) {
      unsigned char c = (unsigned char)t[prefix.size()];
      code = c < 0x80 ? c : (c << 8) | (unsigned char)t[prefix.size() + 1];
    }
    groups[code].push_back(t);
  }
  ASSERT_GE(groups.size(), 2u) << prefix;
  ASSERT_EQ(run("view index to DOC.TITLE count ('" + prefix + "*') ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].more, 0);
  std::string want;
  int ordinal = 0;
  for (const auto& [code, members] : groups) {
    std::string pattern = prefix;
    if (code >= 0x80) pattern += (char)(code >> 8);
    if (code != 0) pattern += (char)(code & 0xFF);
    if (members.size() >= 2) pattern += "*";
    char head[32];
    snprintf(head, sizeof head, "%4d %5d [", ordinal++, (int)members.size());
    want += head + pattern + "]\n";
  }
  want += "Total " + std::to_string(groups.size()) + " sub-patterns.\n";
  EXPECT_EQ(pages_[0].output, want);
}

TEST_F(ViewIndex, SubPatternsAndPatternKeys) {
  const std::string ga = "\xB0\xA1";  // 가 in CP949
  insert("K", "S", {"abd", "b", "ab" + ga, "abc", "ab", "abdx", "xab"});
  ASSERT_EQ(run("view index to K.S count ('ab*') ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].output,
            "   0     1 [ab]\n   1     1 [abc]\n   2     2 [abd*]\n   3     1 [ab" + ga + "]\nTotal 4 sub-patterns.\n");
  ASSERT_EQ(run("view index to K.S count ('x*') pageoffset = 3 ;"), 0) << err_;
  EXPECT_EQ(pages_[0].output, "   0     1 [xa]\nTotal 1 sub-pattern.\n");
  ASSERT_EQ(run("view index to K.S count ('q*') ;"), 0) << err_;
  EXPECT_EQ(pages_[0].output, "Total 0 sub-pattern.\n");
  for (const char* term : {"ab", "a*b", "*ab*", ""}) {
    SCOPED_TRACE(term);
    EXPECT_EQ(run(std::string("view index to K.S count ('") + term + "') ;"), -1);
    EXPECT_STREQ(err_, "use right-truncated term spec.");
  }
  // The keys of a pattern, two a page: a page that fills asks to go on
  // without a total, even when it ends on the last key.
  ASSERT_EQ(run("view index to K.S pattern = 'ab*' pageoffset = 9 pagelength = 2 ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 3u);
  std::vector<std::vector<std::string>> keys;
  std::regex line("^(\\d+)th: key \\d+ = 1 \\[(.*)\\]$");
  for (const VrxPage& p : pages_) {
    keys.emplace_back();
    for (const std::string& l : vrx_lines(p.output)) {
      std::smatch m;
      if (std::regex_match(l, m, line)) keys.back().push_back(m[1].str() + ":" + m[2].str());
    }
  }
  EXPECT_EQ(keys, (std::vector<std::vector<std::string>>{{"0:ab", "1:abc"}, {"2:abd", "3:abdx"}, {"4:ab" + ga}}));
  EXPECT_EQ(vrx_lines(pages_[0].output).back(), "2 keywords displayed. Continue(Y/n)? ");
  EXPECT_EQ(vrx_lines(pages_[1].output).back(), "4 keywords displayed. Continue(Y/n)? ");
  EXPECT_EQ(vrx_lines(pages_[2].output).back(), "Total 5 keywords.");
  ASSERT_EQ(run("view index to K.S pattern = 'ab*' pagelength = 5 ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(pages_[1].output, "Total 5 keywords.\n");
  ASSERT_EQ(run("view index to K.S pattern = 'zz*' ;"), 0) << err_;
  EXPECT_EQ(pages_[0].output, "Total 0 keyword.\n");
}

TEST_F(ViewIndex, PostsOfAKeyPaged) {
  insert("K", "S", std::vector<std::string>(250, "same"));
  ASSERT_EQ(run("view index to K.S ;"), 0) << err_;
  int key = key_no_of(pages_[0].output, "same");
  ASSERT_GE(key, 0) << pages_[0].output;
  ASSERT_EQ(run("view index to K.S keyno = " + std::to_string(key) + " ;"), 0) << err_;
  // Thirty a page by default.
  EXPECT_EQ(pages_.size(), 9u);
  ASSERT_EQ(run("view index to K.S keyword = 'same' pagelength = 100 ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 3u);
  const char* ends[] = {"[same] 100 of total 250 posts displayed. Continue(Y/n)? ",
                        "[same] 200 of total 250 posts displayed. Continue(Y/n)? ", "[same] Total 250 posts."};
  int next = 0;
  for (size_t p = 0; p < 3; p++) {
    std::vector<std::string> l = vrx_lines(pages_[p].output);
    ASSERT_EQ(l.size(), p < 2 ? 101u : 51u);
    EXPECT_EQ(l.back(), ends[p]);
    for (size_t i = 0; i + 1 < l.size(); i++, next++)
      EXPECT_EQ(l[i], std::to_string(next) + "th: rowid " + std::to_string(next));
  }
  // The offset applies to the first page only.
  ASSERT_EQ(run("view index to K.S keyword = 'same' pageoffset = 40 pagelength = 200 ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(vrx_lines(pages_[0].output)[0], "40th: rowid 40");
  EXPECT_EQ(vrx_lines(pages_[0].output).back(), "[same] 240 of total 250 posts displayed. Continue(Y/n)? ");
  EXPECT_EQ(vrx_lines(pages_[1].output)[0], "240th: rowid 240");
  ASSERT_EQ(run("view index to K.S keyword = 'same' pageoffset = 900 ;"), 0) << err_;
  EXPECT_EQ(pages_[0].output, "[same] Total 250 posts.\n");
  // A term without a key.
  ASSERT_EQ(run("view index to K.S keyword = 'other' ;"), 0) << err_;
  EXPECT_EQ(pages_[0].output, "[other] Total 0 post.\n");
}

TEST_F(ViewIndex, EditIndexInsertStoresPositionsAscending) {
  std::vector<std::string> titles = manual_titles(95);
  ASSERT_EQ(titles.size(), 95u);
  insert("DOC", "TITLE", titles);
  // The kernel refuses positions out of order; sorted as signed numbers,
  // 65535 (-1) and 32768 would come first.
  ASSERT_EQ(run("edit index to DOC.BODY keyword = 'zzedit' insert 7 9, 65535, 3, 32768 ;"
                "edit index to DOC.BODY keyword = 'zzedit' insert, 12 5 ;"
                "edit index to DOC.BODY keyword = 'zzthree' insert 7 9, 3, 65535 ;"),
            0)
      << err_;
  ASSERT_EQ(run("view index to DOC.BODY pattern = 'zzedit' ;"), 0) << err_;
  int key = key_no_of(pages_[0].output, "zzedit");
  ASSERT_GE(key, 0) << pages_[0].output;
  ASSERT_EQ(run("view index to DOC.BODY keyno = " + std::to_string(key) + " ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 1u);
  std::vector<std::string> l = vrx_lines(pages_[0].output);
  ASSERT_EQ(l.size(), 3u) << pages_[0].output;
  // The row ids right-aligned to the page's widest.
  EXPECT_TRUE(std::regex_match(l[0], std::regex("^0th: rowid  7 = \\[\\d+\\]  4 \\(3 9 32768 65535\\)$"))) << l[0];
  EXPECT_TRUE(std::regex_match(l[1], std::regex("^1th: rowid 12 = \\[\\d+\\]  1 \\(5\\)$"))) << l[1];
  EXPECT_EQ(l[2], "[zzedit] Total 2 posts.");
  // 3, 9 and 65535 reach the kernel in this order; its posts keep the
  // positions whose distance to the one before fits 15 bits, so 65535
  // after 9 is not kept.
  ASSERT_EQ(run("view index to DOC.BODY keyword = 'zzthree' ;"), 0) << err_;
  EXPECT_TRUE(std::regex_match(vrx_lines(pages_[0].output)[0], std::regex("^0th: rowid 7 = \\[\\d+\\]  2 \\(3 9\\)$")))
      << pages_[0].output;
  // Refusals of the kernel come back with its message, and are traced.
  EXPECT_LT(run("edit index to DOC.NOPE keyword = 'x' insert 1 ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_NE(log_text().find("EDIT INDEX/ "), std::string::npos) << log_text();
  EXPECT_LT(run("view index to NOPE.TITLE ;"), 0);
  EXPECT_NE(log_text().find("VIEW INDEX/ "), std::string::npos) << log_text();
}

TEST_F(ViewIndex, EditIndexDelete) {
  insert("K", "S", std::vector<std::string>(6, "same"));
  ASSERT_EQ(run("edit index to K.S keyword = 'same' delete 1, 4 ;view index to K.S keyword = 'same' ;"), 0) << err_;
  std::vector<std::string> l = vrx_lines(pages_.back().output);
  EXPECT_EQ(l, (std::vector<std::string>{"0th: rowid 0", "1th: rowid 2", "2th: rowid 3", "3th: rowid 5",
                                         "[same] Total 4 posts."}));
  // Without a list: every post of the keyword.
  ASSERT_EQ(run("edit index to K.S keyword = 'same' delete ;view index to K.S keyword = 'same' ;"), 0) << err_;
  EXPECT_EQ(pages_.back().output, "[same] Total 0 post.\n");
  ASSERT_EQ(run("edit index to K.S keyword = 'never' delete ;"), 0) << err_;
}

TEST_F(ViewIndex, RefusedOnAnAggregatedVolume) {
  for (const char* text :
       {"view index to K.S ;", "edit index to K.S keyword = 'x' delete ;", "put index summary of K.S to x.txt ;"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(run(std::string("use volume web ;") + text), -1);
    EXPECT_STREQ(err_, "not applicable to aggregated tables.");
  }
}

}  // namespace
