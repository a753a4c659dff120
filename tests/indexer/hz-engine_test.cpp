// The indexing interface in process on a small installation with a real
// local engine: documents stored by key, searched with words and filters,
// read back with highlights, labelled, and bad sizes refused before
// anything is allocated.
#include <gtest/gtest.h>
#include <string.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "tests/indexer/hz-install.h"

namespace {

// Checks the exported calls against one running engine that the tests of the suite share, each
// through a handle of its own. Before each test the three documents below are stored in volume 0,
// table 0, so searches, reads and counts start from known rows. Rows outlive a test: the column
// test leaves two shared-information records in other tables, while the label test deletes its
// labels at the end. Answers come back through out-parameters, and err_ holds the text of a
// refused call.
const Doc kDocs[] = {
    {"/home/u/a.doc", "quarterly report", "the report of sales", "DOC", "20070105120000"},
    {"/home/u/b.hwp", "report draft", "a report with a memo", "HWP", "20070210120000"},
    {"/home/u/work/c.txt", "notes", "report notes", "TXT", "20070301120000"},
};

class Interface : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so without this
    // check the documents would be stored through a handle that was not made.
    if (HasFatalFailure()) return;
    // The keys are the same for each test, so from the second test on this updates the rows in
    // place. It also puts back a changed field: a title left as "renamed" becomes "quarterly
    // report" again.
    for (const Doc& d : kDocs) storeDoc(d);
  }

  struct Hits {
    int result, filled, total;
    std::vector<std::string> keys;
    std::string terms;
  };
  // Runs one query and turns the row ids into keys, so that a case can name its documents instead
  // of ids chosen by the engine. The count may be at most 10, the size of ids and ranks.
  Hits search(const char* words, const char* excluded, const char* extensions, const char* folders, const char* from,
              const char* to, const char* orderField, int count = 10) {
    Hits h{};
    int ids[10] = {};
    unsigned int ranks[10] = {};
    char terms[255] = "";
    h.result = HWZI_SubmitQuery2(err_, handle_, 0, 0, ids, ranks, &h.filled, &h.total, terms, sizeof terms, 0, count,
                                 0, 0, nullptr, extensions, folders, from, to, nullptr, orderField, 1, nullptr, words,
                                 excluded);
    h.terms = terms;
    for (int i = 0; i < h.filled && h.result == 0; ++i) {
      char* values[1] = {};
      int lengths[1] = {};
      if (HWZI_GetByID(err_, handle_, 0, 0, ids[i], "KEY", values, lengths) == 0) h.keys.push_back(values[0]);
    }
    return h;
  }
};

TEST_F(Interface, WordsAndFiltersFindTheirDocuments) {
  struct Case {
    const char* name;
    const char *words, *excluded, *extensions, *folders, *from, *to, *order;
    std::vector<std::string> keys;  // in answer order when an order field is given
    int total;
  };
  // All three documents contain "report", so each case with words shows what its filter takes
  // away. In the first, "memo" removes b.hwp and the extension list removes c.txt, which leaves
  // a.doc; the list is in small letters though the stored values are capitals. In the last, only
  // 20070210120000 lies from 20070201 to 20070228.
  const Case cases[] = {
      {"excluded words and extensions", "report", "memo", "doc,hwp", nullptr, nullptr, nullptr, "TIME",
       {"/home/u/a.doc"}, 1},
      {"ordered by time, newest first", "report", nullptr, nullptr, nullptr, nullptr, nullptr, "TIME",
       {"/home/u/work/c.txt", "/home/u/b.hwp", "/home/u/a.doc"}, 3},
      {"a folder and below", "report", nullptr, nullptr, "/home/u/work/", nullptr, nullptr, "TIME",
       {"/home/u/work/c.txt"}, 1},
      {"a date range without words", "", nullptr, nullptr, nullptr, "20070201", "20070228", "TIME",
       {"/home/u/b.hwp"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hits h = search(c.words, c.excluded, c.extensions, c.folders, c.from, c.to, c.order);
    ASSERT_EQ(h.result, 0) << err_;
    EXPECT_EQ(h.total, c.total);
    EXPECT_EQ(h.keys, c.keys);
    if (*c.words != '\0') {
      EXPECT_NE(h.terms.find("report"), std::string::npos) << h.terms;
    } else {
      EXPECT_EQ(h.terms, "");  // blank words empty the highlight terms
    }
  }
  // One page of two out of three.
  Hits page = search("report", nullptr, nullptr, nullptr, nullptr, nullptr, "TIME", 2);
  ASSERT_EQ(page.result, 0) << err_;
  // The count of 2 limits the rows filled in, while the total still counts all matches.
  EXPECT_EQ(page.filled, 2);
  EXPECT_EQ(page.total, 3);
}

TEST_F(Interface, ReadsCopyValuesMarkHighlightsAnswerColumnsAndStoreSharing) {
  int id = rowOf(0, 0, "/home/u/a.doc");
  ASSERT_GE(id, 0) << err_;
  ASSERT_EQ(HWZI_SetHighlightSchemeKeyword(err_, handle_, 0, 0, "report", "<<", ">>"), 0);
  int sizes[] = {0};
  ASSERT_EQ(HWZI_SetHighlightSchemeField(err_, handle_, 0, 0, "BODY", sizes), 0);
  char* values[2] = {};
  int lengths[2] = {};
  ASSERT_EQ(HWZI_GetByID(err_, handle_, 0, 0, id, "TITLE BODY", values, lengths), 0) << err_;
  // The title contains the keyword too, but only BODY was given to the scheme, so it comes back
  // without markers.
  EXPECT_EQ(std::string(values[0], static_cast<size_t>(lengths[0])), "quarterly report");
  std::string body(values[1], static_cast<size_t>(lengths[1]));
  EXPECT_NE(body.find("<<report>>"), std::string::npos) << body;
  // The length counts the inserted markers as well, and the terminating zero stands right after
  // it.
  EXPECT_EQ(strlen(values[1]), static_cast<size_t>(lengths[1]));
  // After unsetting, the stored value comes back.
  ASSERT_EQ(HWZI_UnsetHighlightScheme(err_, handle_, 0, 0), 0);
  ASSERT_EQ(HWZI_GetByKey(err_, handle_, 0, 0, "/home/u/a.doc", "TITLE BODY", values, lengths), 0) << err_;
  EXPECT_STREQ(values[1], "the report of sales");

  EXPECT_EQ(HWZI_GetByKey(err_, handle_, 0, 0, "/home/u/none", "TITLE", values, lengths), 1);
  EXPECT_STREQ(err_, "doesnot exist");
  // An existing key updates only the listed fields.
  store(0, 0, "/home/u/a.doc", "TITLE", {"renamed"});
  ASSERT_EQ(HWZI_GetByKey(err_, handle_, 0, 0, "/home/u/a.doc", "TITLE BODY", values, lengths), 0) << err_;
  EXPECT_STREQ(values[0], "renamed");
  EXPECT_STREQ(values[1], "the report of sales");
  int count = 0;
  ASSERT_EQ(HWZI_GetItemCount(err_, handle_, 0, 0, &count), 0) << err_;
  EXPECT_EQ(count, 3);

  EXPECT_EQ(HWZI_DeleteItemByKey(err_, handle_, 7, 1, "/home/u/a.doc"), 1);
  EXPECT_STREQ(err_, "no such volume ID");
  EXPECT_EQ(HWZI_DeleteItemByKey(err_, handle_, 0, 64, "/home/u/a.doc"), 1);
  EXPECT_STREQ(err_, "no such table ID");
  {
    SCOPED_TRACE("columns");
    int ids[10];
    for (int i = 0; i < 10; ++i) ids[i] = 900000 + i;  // none exists
    ids[0] = rowOf(0, 0, "/home/u/a.doc");
    ids[1] = rowOf(0, 0, "/home/u/b.hwp");
    ids[2] = rowOf(0, 0, "/home/u/work/c.txt");
    // Hides the outer array of two, since one pointer is needed for each id asked for, up to nine
    // here.
    char* values[10] = {};
    ASSERT_EQ(HWZI_GetFieldColumnByIDs(err_, handle_, 0, 0, 3, ids, "TIME", values), 0) << err_;
    EXPECT_STREQ(values[0], "20070105120000");
    EXPECT_STREQ(values[2], "20070301120000");
    ASSERT_EQ(HWZI_GetFieldColumnByIDs(err_, handle_, 0, 0, 3, ids, "TITLE", values), 0) << err_;
    EXPECT_STREQ(values[1], "report draft");
    // Five missing rows answer empty texts; a sixth ends the call.
    ASSERT_EQ(HWZI_GetFieldColumnByIDs(err_, handle_, 0, 0, 8, ids, "TITLE", values), 0) << err_;
    EXPECT_STREQ(values[0], "renamed");
    for (int i = 3; i < 8; ++i) EXPECT_STREQ(values[i], "") << i;
    EXPECT_EQ(HWZI_GetFieldColumnByIDs(err_, handle_, 0, 0, 9, ids, "TITLE", values), 1);
  }
  {
    SCOPED_TRACE("shared information");
    // Only a key is passed, with no volume or table: the reads below find m.eml in volume 1, table
    // 3 and x.zzz in volume 0, table 1. Neither key was stored before, so the call creates the
    // record, with an empty title and a 14-character REC_TIME.
    ASSERT_EQ(HWZI_UpdateSharedInfo(err_, handle_, "/home/u/m.eml", "1"), 0) << err_;
    ASSERT_EQ(HWZI_UpdateSharedInfo(err_, handle_, "/home/u/x.zzz", "2"), 0) << err_;
    ASSERT_EQ(HWZI_UpdateSharedInfo(err_, handle_, "/home/u/x.zzz", "3"), 0) << err_;
    char* values[3] = {};
    int lengths[3] = {};
    ASSERT_EQ(HWZI_GetByKey(err_, handle_, 1, 3, "/home/u/m.eml", "SHARED TITLE REC_TIME", values, lengths), 0) << err_;
    EXPECT_STREQ(values[0], "1");
    EXPECT_STREQ(values[1], "");
    EXPECT_EQ(lengths[2], 14);
    ASSERT_EQ(HWZI_GetByKey(err_, handle_, 0, 1, "/home/u/x.zzz", "SHARED", values, lengths), 0) << err_;
    EXPECT_STREQ(values[0], "3");
    int count = 0;
    ASSERT_EQ(HWZI_GetItemCount(err_, handle_, 0, 1, &count), 0) << err_;
    EXPECT_EQ(count, 1);
  }
}


TEST_F(Interface, LabelsNumberOnceAndAttachInOrder) {
  // Thirteen labels get the numbers 0 to 12 in order of creation, as the two lookups below confirm
  // for both ends.
  for (int i = 0; i <= 12; ++i)
    ASSERT_EQ(HWZI_SetLabel(err_, handle_, ("L" + std::to_string(i)).c_str(), "d"), 0) << i << err_;
  char *name = nullptr, *time = nullptr, *description = nullptr;
  ASSERT_EQ(HWZI_GetLabelByLabelNO(err_, handle_, 0, &name, &time, &description), 0) << err_;
  EXPECT_STREQ(name, "L0");
  ASSERT_EQ(HWZI_GetLabelByLabelNO(err_, handle_, 12, &name, nullptr, nullptr), 0) << err_;
  EXPECT_STREQ(name, "L12");

  int id = rowOf(0, 0, "/home/u/b.hwp");
  // Reads the attached label numbers afresh from the item. EXPECT is used because an ASSERT cannot
  // stand in a function that returns a value.
  auto labelsOf = [&] {
    char* values[1] = {};
    int lengths[1] = {};
    EXPECT_EQ(HWZI_GetByID(err_, handle_, 0, 0, id, "LABEL", values, lengths), 0) << err_;
    return std::string(values[0] != nullptr ? values[0] : "");
  };
  struct Step {
    const char* label;
    int remove;
    int result;
    const char* text;  // error text, or the list after the step
  };
  // The steps build on one another. Attaching L0 and L12 gives "0 12"; the refused second L12 adds
  // nothing, since removing L0 then leaves just "12". In 0x100 | 1 the low bit still means removal
  // although another bit is set, and the list ends empty.
  const Step steps[] = {
      {"L0", 0, 0, "0"},      {"L12", 0, 0, "0 12"}, {"L12", 0, 1, "already labeled"},
      {"L0", 1, 0, "12"},     {"L0", 1, 1, "not labeled such"}, {"L12", 0x100 | 1, 0, ""},
      {"", 0, 1, "empty label name not allowed"}, {"nolabel", 0, 1, "doesnot exist"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.label) + (s.remove ? " off" : " on"));
    ASSERT_EQ(HWZI_LabelItemByKey(err_, handle_, 0, 0, "/home/u/b.hwp", s.label, s.remove), s.result) << err_;
    EXPECT_EQ(s.result == 0 ? labelsOf() : std::string(err_), s.text);
  }
  EXPECT_EQ(HWZI_LabelItemByID(err_, handle_, 0, 0, id, "L3", 0), 0) << err_;
  EXPECT_EQ(labelsOf(), "3");

  // An existing name changes only its description.
  ASSERT_EQ(HWZI_GetLabelByLabelNO(err_, handle_, 5, &name, &time, &description), 0) << err_;
  std::string timeBefore = time;
  ASSERT_EQ(HWZI_SetLabel(err_, handle_, "L5", "new"), 0) << err_;
  ASSERT_EQ(HWZI_GetLabelByLabelNO(err_, handle_, 5, &name, &time, &description), 0) << err_;
  EXPECT_STREQ(name, "L5");
  EXPECT_STREQ(description, "new");
  EXPECT_EQ(time, timeBefore);

  // The highest number deleted: a new label still gets a higher one.
  ASSERT_EQ(HWZI_DeleteLabel(err_, handle_, "L12"), 0) << err_;
  EXPECT_EQ(HWZI_GetLabelByLabelNO(err_, handle_, 12, &name, nullptr, nullptr), 1);
  EXPECT_STREQ(err_, "no such label no");
  ASSERT_EQ(HWZI_SetLabel(err_, handle_, "L12", ""), 0) << err_;
  // Items hold label numbers, not names, so reusing 12 could give the new label to an item still
  // carrying the old number.
  ASSERT_EQ(HWZI_GetLabelByLabelNO(err_, handle_, 13, &name, nullptr, nullptr), 0) << err_;
  EXPECT_STREQ(name, "L12");
  EXPECT_EQ(HWZI_DeleteLabel(err_, handle_, "nothing"), 1);
  EXPECT_STREQ(err_, "no such label name(nothing)");

  int count = -1;
  char **names = nullptr, **times = nullptr, **descriptions = nullptr;
  ASSERT_EQ(HWZI_GetLabelList(err_, handle_, &count, &names, &times, &descriptions), 0) << err_;
  ASSERT_EQ(count, 13);
  std::set<std::string> listed(names, names + count);
  EXPECT_EQ(listed.count("L12"), 1u);
  // Deletion goes by name, so L12 is found although its number is now 13.
  for (int i = 0; i <= 12; ++i) ASSERT_EQ(HWZI_DeleteLabel(err_, handle_, ("L" + std::to_string(i)).c_str()), 0);
  ASSERT_EQ(HWZI_GetLabelList(err_, handle_, &count, &names, &times, &descriptions), 0) << err_;
  EXPECT_EQ(count, 0);
}


}  // namespace
