// Korean words of the end-to-end tests: the KEYs a word finds in a table
// through the engine's own query cooking and ranked retrieval, as a
// search does; and the text of a web page that a reader sees, where a
// test looks for the word to know which pages must be found. A word that
// appears only inside a tag (a link's title attribute) is no text of the
// page, and no search finds the page by it.
#ifndef TESTS_INDEXER_PIPELINE_IX_WORDS_H
#define TESTS_INDEXER_PIPELINE_IX_WORDS_H

#include <gtest/gtest.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <string>

#include "indexer/ts-manager.h"

namespace ixtest {

// The page less its tags, comments, scripts and styles; each removed part
// leaves a blank, so that words on both sides stay apart.
inline std::string visibleText(const std::string& html) {
  std::string out;
  size_t at = 0;
  while (at < html.size()) {
    size_t open = html.find('<', at);
    if (open == std::string::npos) open = html.size();
    out.append(html, at, open - at);
    if (open == html.size()) break;
    size_t close;
    if (html.compare(open, 4, "<!--") == 0) {
      close = html.find("-->", open);
      close = close == std::string::npos ? html.size() : close + 3;
    } else {
      close = html.find('>', open);
      close = close == std::string::npos ? html.size() : close + 1;
      for (const char* block : {"script", "style"}) {
        size_t n = strlen(block);
        if (strncasecmp(html.c_str() + open + 1, block, n) == 0) {
          std::string end = std::string("</") + block;
          size_t e = close;
          while (e < html.size() && strncasecmp(html.c_str() + e, end.c_str(), end.size()) != 0) ++e;
          close = e < html.size() ? html.find('>', e) : std::string::npos;
          close = close == std::string::npos ? html.size() : close + 1;
        }
      }
    }
    out += ' ';
    at = close;
  }
  return out;
}

// The KEYs of the table's records that the word (code page 949) finds in
// the field (a text field or a table's text index).
inline std::set<std::string> keysFinding(TS_Manager* table, const std::string& word,
                                         const std::string& field = "BODY") {
  std::set<std::string> keys;
  char cooked[512];
  int length = 0;
  EXPECT_EQ(table->CookUserQuery(cooked, &length, word.c_str(), sizeof cooked), 0) << table->GetErrorText();
  int ids[64], matches[64], filled = 0, total = 0, keywordCount = 0;
  unsigned ranks[64];
  char keywordText[4][64];
  char* keywords[4] = {keywordText[0], keywordText[1], keywordText[2], keywordText[3]};
  int keywordLengths[4] = {};
  std::string where = field + " = '" + std::string(cooked, static_cast<size_t>(length)) + "'";
  EXPECT_EQ(table->QXRetrieve(ids, ranks, matches, &filled, &total, 0, 64, 4, keywords, keywordLengths,
                              &keywordCount, 64, where.c_str(), ""),
            0)
      << table->GetErrorText() << " " << where;
  EXPECT_EQ(filled, total) << "more hits than one page holds";
  table->BindField("KEY");
  for (int i = 0; i < filled; i++) {
    char* v[1] = {nullptr};
    int n[1] = {0};
    if (table->GetByID(ids[i], v, n) == 0) keys.insert(std::string(v[0], static_cast<size_t>(n[0])));
  }
  return keys;
}

}  // namespace ixtest

#endif
