// Chain expressions through ts_table_select alone: a search on MAIL whose
// records depend on the records of HIST (and of MAIL itself) selected by an
// inner where text. The expected ids are worked out from the data below;
// refusals carry their messages, and no chain leaves a handle open behind
// it, so both tables can be destroyed afterwards.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

// MAIL (rowid: NO, A_MAIL_KEY, FOLDER)      HIST (rowid: KEY, STATE, MAIL_NO)
//   0: 1 k1 inbox                             0: k1 sent  2
//   1: 2 k2 inbox                             1: k3 draft 3
//   2: 3 k3 archive                           2: "" sent  4   (no key)
//   3: 4 "" inbox      (no key)               3: k9 sent  40  (no such mail)
//   4: 5 k1 archive                           4: k* sent  1   (a wildcard, literally)
//   5: 6 k* inbox                             5: k3 sent  6
class Chains : public VolumeFolder {
 protected:
  void SetUp() override {
    // The folder's configuration names a second volume, ARCH, beside DOCS.
    KernelFolder::SetUp();
    mkdir((dir_ + "/av").c_str(), 0700);
    mkdir((dir_ + "/al").c_str(), 0700);
    write(dir_ + "/arch.rc", "VOLUME_DEVICE = \"" + dir_ + "/av\"\nLOG_DEVICE = \"" + dir_ + "/al\"\n");
    std::ofstream(conf_, std::ios::app) << "VOLUME = ARCH, \"" << dir_ << "/arch.rc\"\n";
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    create_table("HIST", {{"KEY", "STRING NULL"}, {"STATE", "STRING"}, {"MAIL_NO", "INT32"}});
    if (HasFatalFailure()) return;
    create_index("ix_key", {"KEY"});
    create_index("ix_state", {"STATE"});
    create_index("ix_mail_no", {"MAIL_NO"});
    const std::vector<std::vector<std::string>> hist = {{"k1", "sent", "2"}, {"k3", "draft", "3"},
                                                        {"", "sent", "4"},   {"k9", "sent", "40"},
                                                        {"k*", "sent", "1"}, {"k3", "sent", "6"}};
    for (const auto& r : hist) insert(r);
    ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
    table_ = -1;
    create_table("MAIL", {{"NO", "INT32 PRIMARY"}, {"A_MAIL_KEY", "STRING NULL"}, {"FOLDER", "STRING"}});
    if (HasFatalFailure()) return;
    create_index("ix_mail_key", {"A_MAIL_KEY"});
    create_index("ix_folder", {"FOLDER"});
    const std::vector<std::vector<std::string>> mail = {{"1", "k1", "inbox"}, {"2", "k2", "inbox"},
                                                        {"3", "k3", "archive"}, {"4", "", "inbox"},
                                                        {"5", "k1", "archive"}, {"6", "k*", "inbox"}};
    for (const auto& r : mail) insert(r);
  }
  void insert(const std::vector<std::string>& texts) {
    Values v(texts);
    ASSERT_EQ(ts_table_insert_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
  }
  // The ids the statement selects on MAIL, ascending; -1 alone on failure.
  std::vector<int> select(const std::string& where) {
    std::vector<int> ids(16, -1);
    int returned = -1, total = -1;
    char keywords[64] = "";
    msg_[0] = 0;
    if (ts_table_select(msg_, table_, (char*)where.c_str(), nullptr, 0, 0, 0, ids.data(), 16, &returned, &total,
                        keywords, (int)sizeof keywords) < 0)
      return {-1};
    EXPECT_EQ(returned, total) << where;
    ids.resize((size_t)std::max(returned, 0));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(Chains, SelectTheRecordsWhoseKeysTheInnerTableHolds) {
  struct {
    const char* where;
    std::vector<int> want;
  } cases[] = {
      // Sent keys k1, k9, k*, k3 and one empty: mails 0, 4 (k1), 2 (k3), 5
      // (k* itself, not every key starting with k); the empty key matches
      // neither the empty mail key nor anything else.
      {"A_MAIL_KEY in HIST.{KEY|<STATE = 'sent'>}", {0, 2, 4, 5}},
      {"A_MAIL_KEY IN HIST.{KEY|STATE = 'sent'}", {0, 2, 4, 5}},
      {"(A_MAIL_KEY) in HIST.{(KEY)|<STATE = 'sent'>}", {0, 2, 4, 5}},
      // With the mail's own expression: AND keeps the inbox ones of those,
      // OR adds the draft key k3 (mail 2) to the inbox mails.
      {"<FOLDER = 'inbox'> AND A_MAIL_KEY in HIST.{KEY|<STATE = 'sent'>}", {0, 5}},
      {"<FOLDER = 'inbox'> OR A_MAIL_KEY IN HIST.{KEY|STATE = 'draft'}", {0, 1, 2, 3, 5}},
      // Two columns: each record of HIST gives one row, and a mail must
      // equal a row in both. No folder is 'sent', so k1's row matches no
      // mail, not the mails of k1.
      {"(A_MAIL_KEY, A_MAIL_KEY) IN HIST.{(KEY, KEY)|STATE = 'draft'}", {2}},
      {"(A_MAIL_KEY, FOLDER) IN HIST.{(KEY, STATE)|KEY = 'k1'}", {}},
      {"(FOLDER, A_MAIL_KEY) IN HIST.{(STATE, KEY)|KEY = 'k1'}", {}},
      // Numbers: the sent entries name mails 2, 4, 40, 1 and 6.
      {"NO IN HIST.{MAIL_NO|STATE = 'sent'}", {0, 1, 3, 5}},
      // The current table as its own inner table.
      {"NO IN MAIL.{NO|<FOLDER = 'archive'>}", {2, 4}},
      // The search's own volume named: a volume handle of the chain's own.
      {"A_MAIL_KEY IN DOCS.HIST.{KEY|STATE = 'draft'}", {2}},
      // Two levels: the draft key k3 picks HIST 1 and 5, of which 5 is sent;
      // its key k3 is mail 2's.
      {"A_MAIL_KEY IN HIST.{KEY|<STATE = 'sent'> AND KEY IN HIST.{KEY|STATE = 'draft'}}", {2}},
      // Inner texts that select no record of HIST.
      {"A_MAIL_KEY IN HIST.{KEY|}", {}},
      {"A_MAIL_KEY IN HIST.{KEY|STATE = 'none'}", {}},
      {"<FOLDER = 'archive'> AND A_MAIL_KEY IN HIST.{KEY|STATE = 'none'}", {}},
      // Chain lists as bracketed conditions of a where part.
      {"[A_MAIL_KEY IN HIST.{KEY|STATE = 'sent'}] AND [FOLDER = 'archive']", {2, 4}},
      {"[NO IN HIST.{MAIL_NO|STATE = 'draft'}] OR [<FOLDER = 'archive'> AND A_MAIL_KEY IN HIST.{KEY|STATE = 'sent'}]",
       {2, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(select(c.where), c.want) << c.where << ": " << msg_;
}

TEST_F(Chains, RefusalsCarryTheirMessagesAndCloseEveryHandle) {
  std::string deep = "A_MAIL_KEY IN HIST.{KEY|";
  for (int i = 0; i < 40; i++) deep += "KEY IN HIST.{KEY|";
  deep += "STATE = 'sent'" + std::string(41, '}');
  struct {
    std::string where;
    const char* want;
  } cases[] = {
      {"(A_MAIL_KEY, FOLDER) IN HIST.{KEY|STATE = 'sent'}",
       "MAIL chain key variable count mismatched I=1, O=2 (C93684)"},
      {"A_MAIL_KEY IN HIST.{NOPE|STATE = 'sent'}", "MAIL unknown field name 'NOPE'."},
      {"A_MAIL_KEY IN HIST.{KEY|STATE = 'sent'} x", "MAIL closing '}' is needed"},
      {"<FOLDER = 'inbox'> AND A_MAIL_KEY HIST.{KEY|STATE = 'sent'}", "MAIL keyword 'IN' needed in chain expression"},
      {"<FOLDER = 'inbox'> AND", "MAIL chain expression needed after 'AND'"},
      {deep, "MAIL chain expression nested deeper than 16 tables"},
      {"A_MAIL_KEY IN " + std::string(300, 'T') + ".{KEY|STATE = 'sent'}",
       "MAIL table name 'TTTTTTTTTTTTTTTTTTTTTTTTTTTTTT...TTTTTTTTTTTTTTTTTTTTTTTTTTTTTT' too long in chain expression"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select(c.where), std::vector<int>{-1}) << c.where;
    EXPECT_STREQ(msg_, c.want) << c.where;
  }
  // Names of any length are quoted by at most 63 characters.
  EXPECT_EQ(select("A_MAIL_KEY IN HIST.{(" + std::string(2000, 'F') + ")|STATE = 'sent'}"), std::vector<int>{-1});
  EXPECT_EQ(strncmp(msg_, "MAIL unknown field name 'FFFF", 29), 0) << msg_;
  EXPECT_LE(strlen(msg_), strlen("MAIL unknown field name ''.") + 63) << msg_;
  EXPECT_EQ(select("(" + std::string(2000, 'K') + ") IN HIST.{KEY|STATE = 'sent'}"), std::vector<int>{-1});
  EXPECT_LE(strlen(msg_), strlen("MAIL unknown field name ''.") + 63) << msg_;
  EXPECT_EQ(select("A_MAIL_KEY IN NOSUCH.{KEY|STATE = 'sent'}"), std::vector<int>{-1});
  EXPECT_NE(strstr(msg_, "NOSUCH"), nullptr) << msg_;
  // A chain over HIST and one over MAIL itself ran above and in the other
  // test: neither table is held by anyone but the open MAIL handle.
  EXPECT_EQ(select("NO IN MAIL.{NO|<FOLDER = 'archive'>}"), (std::vector<int>{2, 4})) << msg_;
  char hist[] = "HIST", mail[] = "MAIL";
  EXPECT_EQ(ts_volume_destroy_table(msg_, volume_, hist), 0) << msg_;
  ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
  table_ = -1;
  EXPECT_EQ(ts_volume_destroy_table(msg_, volume_, mail), 0) << msg_;
}

// A table part that names its volume opens that volume for the inner
// table and gives it back afterwards, on success and on failure alike.
TEST_F(Chains, AnInnerTableOnAVolumeOfItsOwn) {
  char arch[] = "ARCH", old[] = "OLD";
  int other = -1, old_table = -1, fields = 0;
  ASSERT_EQ(ts_sys_create_volume(msg_, arch, 0), 0) << msg_;
  ASSERT_EQ(ts_volume_open(msg_, session_, arch, 0, &other), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, other, 1, 0, 0), 0) << msg_;
  char* names[] = {(char*)"K", (char*)"YEAR"};
  char* types[] = {(char*)"STRING", (char*)"STRING"};
  ASSERT_EQ(ts_volume_create_table(msg_, other, old, names, types, 2, nullptr, 0), 0) << msg_;
  ASSERT_EQ(ts_table_open(msg_, other, old, &old_table, &fields), 0) << msg_;
  char* members[] = {(char*)"K", (char*)"YEAR"};
  ASSERT_EQ(ts_table_create_index(msg_, old_table, (char*)"ix_k", members, 1), 0) << msg_;
  ASSERT_EQ(ts_table_create_index(msg_, old_table, (char*)"ix_year", members + 1, 1), 0) << msg_;
  for (const auto& r : std::vector<std::vector<std::string>>{{"k2", "2019"}, {"k1", "2020"}, {"k3", "2019"}}) {
    Values v(r);
    ASSERT_EQ(ts_table_insert_record(msg_, old_table, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
  }
  ASSERT_EQ(ts_table_close(msg_, old_table), 0) << msg_;
  // 2019 names k2 and k3: mails 1 and 2.
  EXPECT_EQ(select("A_MAIL_KEY IN ARCH.OLD.{K|YEAR = '2019'}"), (std::vector<int>{1, 2})) << msg_;
  EXPECT_EQ(select("A_MAIL_KEY IN ARCH.OLD.{NOPE|YEAR = '2019'}"), std::vector<int>{-1});
  EXPECT_STREQ(msg_, "MAIL unknown field name 'NOPE'.");
  EXPECT_EQ(select("A_MAIL_KEY IN NOVOL.OLD.{K|YEAR = '2019'}"), std::vector<int>{-1});
  EXPECT_NE(strstr(msg_, "NOVOL"), nullptr) << msg_;
  // Nothing holds the inner table any more.
  EXPECT_EQ(ts_volume_destroy_table(msg_, other, old), 0) << msg_;
  EXPECT_EQ(ts_volume_eot(msg_, other), 0) << msg_;
  EXPECT_EQ(ts_volume_close(msg_, other), 0) << msg_;
}

// Key fields whose index holds words rather than whole values are refused.
TEST_F(Chains, TextKeysAreRefused) {
  ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
  table_ = -1;
  create_table("NOTE", {{"BODY", "TEXT NULL"}});
  EXPECT_EQ(select("BODY IN HIST.{KEY|STATE = 'sent'}"), std::vector<int>{-1});
  EXPECT_STREQ(msg_, "NOTE cannot apply chain operation to text field 'BODY' (C234435)");
}

}  // namespace
