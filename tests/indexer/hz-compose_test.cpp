// The query composer on its own: words, filters and ordering in, the
// engine's where and order texts out, with every caller value escaped.
#include <gtest/gtest.h>

#include <string>

#include "indexer/hz-compose.h"

namespace {

// Everything one composeQuery call gives back, gathered so that a test can check result and texts
// together.
struct Composed {
  int result;
  std::string where, order, err;
};

// Stands in for the label table: only "work" is known, as number 12. Any other name fails with 1
// and a text, which lets the tests see whether composeQuery passes a lookup failure on.
Composed compose(const QueryRequest& r) {
  Composed c;
  LabelLookup labels = [](const std::string& name, std::string& number, std::string& err) {
    if (name == "work") {
      number = "12";
      return 0;
    }
    err = "doesnot exist";
    return 1;
  };
  c.result = composeQuery(r, labels, c.where, c.order, c.err);
  return c;
}

// Wanted words must all occur, while one excluded word is enough to drop a record, and both share
// one bracket. The extension list is split at the comma, turned to upper case and joined with OR.
TEST(Composer, TheReportExample) {
  QueryRequest r;
  r.words = "report";
  r.excludedWords = "memo";
  r.extensions = "doc,hwp";
  r.orderField = "TIME";
  r.descending = true;
  Composed c = compose(r);
  ASSERT_EQ(c.result, 0) << c.err;
  EXPECT_EQ(c.where,
            "[DOC_TEXT_INDEX = 'report' ALLWORDTHRUINDEX AND NOT DOC_TEXT_INDEX = 'memo' ANYWORD] AND "
            "[(EXT = 'DOC' OR EXT = 'HWP')]");
  EXPECT_EQ(c.order, " ORDER BY TIME DESC");
}

TEST(Composer, WordsFiltersAndOrdering) {
  // Conditions are read by position, and the volume decides their meaning. On mail the second is
  // the sender and the fifth the kind; on files the three are type, chatter and label. Null and
  // empty entries add nothing to the query.
  QueryFieldConditions mailKindE{{nullptr, nullptr, nullptr, nullptr, "E"}};
  QueryFieldConditions mailKindX{{nullptr, "kim", "", nullptr, "X"}};
  // The third entry is a label name, not a number: "work" goes through the lookup and appears in
  // the query as '12'.
  QueryFieldConditions fileLabel{{"1", "lee", "work"}};
  QueryFieldConditions emptyForFile{{"", nullptr, "", "ignored", "ignored"}};  // 4 and 5 are not file positions
  struct Case {
    const char* name;
    QueryRequest r;
    const char* where;
    const char* order;
  };
  // Starts each request from the defaults, so a case names just the fields it is about.
  auto req = [](auto&& fill) {
    QueryRequest r;
    fill(r);
    return r;
  };
  const Case cases[] = {
      {"blank words, no filter", req([](QueryRequest& r) { r.words = " \t "; }), "", " weight by TITLE = 600"},
      {"apostrophe and asterisk escaped", req([](QueryRequest& r) { r.words = "it's a*"; }),
       "[DOC_TEXT_INDEX = 'it\\'s a\\*' ALLWORDTHRUINDEX]", " weight by TITLE = 600"},
      {"title only, table 3", req([](QueryRequest& r) { r.words = "x"; r.tableId = 3; r.titleOnly = true; }),
       "[TITLE = 'x' ALLWORDTHRUINDEX]", " weight by TITLE = 600"},
      {"history mode", req([](QueryRequest& r) { r.words = "x"; r.volumeId = 2; r.tableId = 4; r.historyCacheCountLimit = 2; }),
       "[URL IN HIST.{URL|<HIST_TEXT_INDEX = 'x' ALLWORDTHRUINDEX>}]", " weight by TITLE = 600"},
      {"history limit 1 is no history mode",
       req([](QueryRequest& r) { r.words = "x"; r.volumeId = 2; r.tableId = 4; r.historyCacheCountLimit = 1; }),
       "[HIST_TEXT_INDEX = 'x' ALLWORDTHRUINDEX]", " weight by TITLE = 600"},
      {"blank words on history never use history mode",
       req([](QueryRequest& r) { r.volumeId = 2; r.tableId = 4; r.historyCacheCountLimit = 9; r.dateFrom = "20070101"; }),
       "TIME >= 20070101000000", " weight by TITLE = 600"},
      {"separators only add nothing", req([](QueryRequest& r) { r.words = "x"; r.extensions = " ,;|"; r.folders = ";;"; }),
       "[DOC_TEXT_INDEX = 'x' ALLWORDTHRUINDEX]", " weight by TITLE = 600"},
      {"file folders: one trailing slash, POSIX form",
       req([](QueryRequest& r) { r.folders = "/home/a/;/srv/b*//"; }),
       "(KEY = '/home/a/*' BOOLEAN OR KEY = '/srv/b\\*//*' BOOLEAN)", " weight by TITLE = 600"},
      {"mail folders: files by path, store folders with a backslash",
       req([](QueryRequest& r) { r.volumeId = 1; r.tableId = 3; r.folders = "/mail/box/;Inbox\\Work\\"; }),
       "(KEY = '/mail/box/*' BOOLEAN OR KEY = 'Inbox\\\\Work\\\\*' BOOLEAN)", " weight by TITLE = 600"},
      {"history folders match inside the URL", req([](QueryRequest& r) { r.volumeId = 2; r.folders = "example.com/a/"; }),
       "(KEY = '*example.com/a*' BOOLEAN)", " weight by TITLE = 600"},
      {"dates need digits", req([](QueryRequest& r) { r.dateFrom = "2007-01-01"; r.dateTo = "20071231"; }),
       "TIME <= 20071231235959", " weight by TITLE = 600"},
      {"file type on mail is the attachment's",
       req([](QueryRequest& r) { r.volumeId = 1; r.fileType = "0"; r.extensions = "pdf"; }),
       "A_FILE_TYPE = '0' AND (A_EXT = 'PDF')", " weight by TITLE = 600"},
      {"group replaces order, with the direction",
       req([](QueryRequest& r) { r.orderField = "TIME"; r.groupField = "EXT"; }), "", " GROUP BY EXT ASC"},
      {"a field name with other characters is not given",
       req([](QueryRequest& r) { r.orderField = "TIME; DROP"; r.groupField = "A B"; }), "", " weight by TITLE = 600"},
      {"mail kind E also matches L", req([&](QueryRequest& r) { r.volumeId = 1; r.conditions = &mailKindE; }),
       " ( M_TYPE = 'E' OR M_TYPE = 'L' ) ", " weight by TITLE = 600"},
      {"another kind matches itself, sender words",
       req([&](QueryRequest& r) { r.volumeId = 1; r.conditions = &mailKindX; }),
       "SENDER = 'kim' ALLWORDTHRUINDEX AND  ( M_TYPE = 'X' ) ", " weight by TITLE = 600"},
      {"file conditions with a label number",
       req([&](QueryRequest& r) { r.words = "x"; r.conditions = &fileLabel; }),
       "[DOC_TEXT_INDEX = 'x' ALLWORDTHRUINDEX] AND [TYPE = '1' AND CHATTER = 'lee' ALLWORD AND LABEL = '12']",
       " weight by TITLE = 600"},
      {"positions beyond the volume's count are not read",
       req([&](QueryRequest& r) { r.conditions = &emptyForFile; }), "", " weight by TITLE = 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Composed got = compose(c.r);
    // Odd input such as separators alone or a malformed date is skipped, so every case must
    // succeed; a failure shows the composer's own text.
    ASSERT_EQ(got.result, 0) << got.err;
    // The comparison is exact, spaces included. The mail kind part brings its own surrounding
    // spaces, which is why two stand between AND and its parenthesis.
    EXPECT_EQ(got.where, c.where);
    // A group field takes the place of the order field. Field names go into the text unquoted, so
    // one with a blank or semicolon is discarded, and without a usable field the order falls back
    // to the title weight.
    EXPECT_EQ(got.order, c.order);
  }
}

TEST(Composer, Refusals) {
  QueryRequest noTextField;
  noTextField.words = "x";
  // Table 8 has no text index to search, so words are refused unless the search is limited to the
  // title.
  noTextField.tableId = 8;
  Composed c = compose(noTextField);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.err, "no such table ID");
  noTextField.titleOnly = true;  // TITLE serves any table
  EXPECT_EQ(compose(noTextField).result, 0);

  // A label that cannot be resolved stops the whole query with the lookup's text; dropping the
  // condition instead would return records the caller had filtered out.
  QueryFieldConditions missing{{nullptr, nullptr, "nolabel"}};
  QueryRequest r;
  r.conditions = &missing;
  c = compose(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.err, "doesnot exist");
}

}  // namespace
