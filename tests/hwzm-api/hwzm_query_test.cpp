// Statement queries through VRXC_Query on a local link: the indexing
// engine's schema text run one statement at a time, the volume buffer in
// and out, the callback per statement, and the way a failing statement
// ends a run.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

// What the callback saw: one entry per statement run.
struct Seen {
  std::string tag, volume;
  int length, more;
};
void record(const char* tag, const char* volume, const char*, int length, int* more, void* user) {
  ((std::vector<Seen>*)user)->push_back({tag ? tag : "", volume, length, *more});
}

class Query : public LocalLink {
 protected:
  std::string more_conf() override { return volume_conf("file") + "CREATE_VOLUME_BY_FORCE = NO\n"; }
  int run(const std::string& text) {
    seen_.clear();
    return VRXC_Query(err_, link_, "tag", current_, text.c_str(), record, &seen_);
  }
  char current_[64] = "";
  std::vector<Seen> seen_;
};

const char* kSchema =
    "create volume file ;use volume file ;"
    "create table DOC(KEY\tstring verbatim primary,TITLE\ttext null,BODY\ttext null,SIZE\tint32 null,"
    "TIME\tint32 null meta) ;"
    "create index DOC_KEY_INDEX on DOC (KEY) ;"
    "create index DOC_TEXT_INDEX on DOC (TITLE, BODY) ;";

TEST_F(Query, TheSchemaTextMakesTheVolumeTableAndIndexes) {
  ASSERT_EQ(run(kSchema), 0) << err_;
  ASSERT_EQ(seen_.size(), 5u);
  EXPECT_EQ(seen_[0].volume, "");
  for (size_t i = 1; i < seen_.size(); i++) EXPECT_EQ(seen_[i].volume, "file") << i;
  for (const Seen& s : seen_) {
    EXPECT_EQ(s.tag, "tag");
    EXPECT_EQ(s.more, 0);
  }
  EXPECT_STREQ(current_, "file");
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  ASSERT_EQ(VRXC_Connect(err_, link_, &s), 0) << err_;
  ASSERT_EQ(VRXC_BindMessage(s, msg_), 1);
  ASSERT_EQ(VRXC_OpenVolume(s, "file", 3, &v), 0) << msg_;
  ASSERT_EQ(VRXC_OpenTable(v, "DOC", &t), 0) << msg_;
  int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
  char* names[5];
  char* types[5];
  char* stats[5];
  char* cn[8];
  char* ct[8];
  char* in[8];
  char* ix[8];
  ASSERT_EQ(VRXC_DescribeTable(t, &records, &hwm, &fields, names, types, stats, &constraints, cn, ct, &indexes, in,
                               ix, &gateways, nullptr, nullptr),
            0)
      << msg_;
  ASSERT_EQ(fields, 5);
  EXPECT_STREQ(names[0], "KEY");
  EXPECT_STREQ(names[4], "TIME");
  bool key = false, text = false;
  for (int i = 0; i < indexes; i++) {
    if (strcmp(in[i], "DOC_KEY_INDEX") == 0) key = strcmp(ix[i], "KEY") == 0;
    if (strcmp(in[i], "DOC_TEXT_INDEX") == 0) text = strcmp(ix[i], "TITLE BODY") == 0;
  }
  EXPECT_TRUE(key);
  EXPECT_TRUE(text);
  EXPECT_EQ(VRXC_CloseTable(t), 0);
  EXPECT_EQ(VRXC_CloseVolume(v), 0);
  EXPECT_EQ(VRXC_Disconnect(s), 0);
}

// The first table of the indexing engine's file volume, as its set-up
// writes it (tabs between a field's name and its words).
TEST_F(Query, TheFileVolumesDocumentTable) {
  const char* fields[][2] = {
      {"KEY", "string verbatim null"}, {"TITLE", "text null"},        {"BODY", "text null"},
      {"SIZE", "int32 null"},          {"TIME", "time null meta"},    {"EXT", "string verbatim null"},
      {"EXT_INT", "int32 null meta"},  {"REC_TIME", "time null meta"}, {"TITLE2", "text null"},
      {"AUTHOR", "text null"},         {"SUBJECT", "text null"},      {"KEYWORD", "text null"},
      {"COMMENT", "text null"},        {"LABEL", "string list null"}, {"ANNOTATION", "text null"},
      {"SHARED", "string null"},       {"DRIVE", "string verbatim null"}, {"MD5", "string verbatim null"},
      {"SUB1", "string verbatim null"}, {"SUB2", "string verbatim null"}};
  std::string text = "create volume file ;use volume file ;create table DOC(";
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++)
    text += std::string(i ? "," : "") + fields[i][0] + "\t" + fields[i][1];
  text += ") ;";
  for (const char* f : {"KEY", "SIZE", "TIME", "EXT", "REC_TIME", "LABEL", "SHARED", "DRIVE", "MD5", "SUB1"})
    text += std::string("create index DOC_") + f + "_INDEX on DOC (" + f + ") ;";
  text += "create index DOC_TEXT_INDEX on DOC (TITLE, BODY, SUBJECT, KEYWORD, COMMENT, ANNOTATION) ;";
  ASSERT_EQ(run(text), 0) << err_;
  EXPECT_EQ(seen_.size(), 14u);
  EXPECT_STREQ(current_, "file");
}

TEST_F(Query, RunsEndAtTheFirstFailureAndPassTheLastResult) {
  // Only blanks and comments: no statement, no callback.
  EXPECT_EQ(run("  /* nothing */ \n"), 0);
  EXPECT_TRUE(seen_.empty());
  // The second of three fails: the first was reported, the third never ran.
  EXPECT_EQ(run("create volume file ; bogus ; use volume file ;"), -1);
  EXPECT_STREQ(err_, "(1:26) unknown keyword 'bogus'.");
  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_STREQ(current_, "");
  // IF NOT EXISTS on the created volume does nothing and says so with 1,
  // which is the run's result.
  EXPECT_EQ(run("create volume if not exists file ;"), 1) << err_;
  EXPECT_EQ(seen_.size(), 1u);
  // Without a mode, CREATE_VOLUME_BY_FORCE (NO here) refuses it.
  EXPECT_EQ(run("create volume file ;"), -1);
  EXPECT_STREQ(err_, "volume already created.");
  // A statement on tables needs a current volume.
  EXPECT_EQ(run("drop table DOC ;"), -1);
  EXPECT_STREQ(err_, "no volume selected.");
  EXPECT_EQ(run("use volume nosuch ;"), -1);
  EXPECT_STREQ(current_, "");
  std::string long_name(40, 'v');
  EXPECT_EQ(run("use volume " + long_name + " ;"), -1);
  EXPECT_STREQ(err_, "volume name too long (at most 31 characters).");
  EXPECT_STREQ(current_, "");
  // The volume buffer carries the volume into the next run.
  ASSERT_EQ(run("use volume file ;"), 0) << err_;
  EXPECT_EQ(run("drop table if exists DOC ;"), 0) << err_;
  EXPECT_EQ(seen_.at(0).volume, "file");
  EXPECT_EQ(run("drop table DOC ;"), -1);
  EXPECT_NE(std::string(log_text()).find("DROP TABLE/ "), std::string::npos) << log_text();
  EXPECT_EQ(run("insert into DOC values ('a') ;"), -1);
  EXPECT_STREQ(err_, "(1:17) 'SET' expected in place of 'values'.");
  EXPECT_EQ(VRXC_Query(err_, nullptr, "tag", current_, ";", record, &seen_), VRXC_INVALID_HANDLE);
  EXPECT_STREQ(err_, "invalid handle.");
}

}  // namespace
