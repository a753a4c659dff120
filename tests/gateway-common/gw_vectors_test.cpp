// The gateway programs' reading of the engine's vectors: the spawn rules
// undone, composed entries split and decoded, crawler, import and watcher
// vectors read into their jobs, and every malformed vector refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/gateway-common/gw-args.h"
#include "modules/gateway-common/gw-vectors.h"

namespace {

// What the engine's spawn call makes of an entry.
std::string spawned(const std::string& entry) {
  // An empty entry travels as the word "(nil)", and each blank as the byte 0x01.
  if (entry.empty()) return "(nil)";
  std::string s = entry;
  for (char& c : s)
    if (c == ' ') c = '\x01';
  return s;
}

// A composed entry as the engine builds it: values encoded, joined by
// blanks, then spawned.
std::string composed(const std::vector<std::string>& words, const std::vector<bool>& values) {
  std::string s;
  // Only the words flagged as values are encoded. A blank inside a value becomes %20 and survives
  // spawned, while the joining blanks turn into 0x01 and remain the separators.
  for (size_t i = 0; i < words.size(); i++)
    s += (i ? " " : "") + (values[i] ? gw_percent_encode(words[i]) : words[i]);
  return spawned(s);
}

// Builds the ten entries of a crawler vector: program, engine, source, rights, formats, lefts,
// numbers, select, operation and answer path, at positions 0 to 9. The refusal test replaces
// entries by these positions, so the order must not change. The password entry goes in without
// encoding, so that "(fd3)" arrives as written.
std::vector<std::string> crawler(const std::string& table, const std::string& password_entry,
                                 const std::vector<std::string>& rights, const std::vector<std::string>& formats,
                                 const std::vector<std::string>& lefts, const std::string& select) {
  // Also used for lefts, which therefore must not be longer than rights.
  std::vector<bool> all(rights.size(), true);
  return {"_vrx",
          composed({"-host", "127.0.0.1", "-port", "6176", "-volume", "DOCS", "-table", "T"},
                   {false, true, false, true, false, true, false, true}),
          composed({"-host", "/run/my sql.sock", "-user", "tqv", "-password", password_entry, "-database", "src",
                    "-table", table},
                   {false, true, false, true, false, false, false, true, false, true}),
          composed(rights, all),
          composed(formats, std::vector<bool>(formats.size(), true)),
          composed(lefts, all),
          composed({"-field", std::to_string(rights.size()), "-limit", "5", "-language", "1", "-charset", "0"},
                   {false, true, false, true, false, true, false, true}),
          spawned(select),
          spawned("INSERT"),
          spawned("/tmp/answer")};
}

TEST(GatewayArgs, PlainEntriesAndPercentWords) {
  EXPECT_EQ(gw_plain_entry("(nil)"), "");
  // The literal is split because "b" is a hex digit and would be read as part of the \x01 escape.
  EXPECT_EQ(gw_plain_entry("a\x01" "b"), "a b");
  // An escape needs two hex digits: "%2", "%zz" and "end%" fail. The text is decoded once only, so
  // the "%" that comes out of "%25" does not start a new escape.
  struct Case {
    std::string word;
    bool ok;
    std::string decoded;
  } cases[] = {
      {"plain", true, "plain"},       {"a%20b", true, "a b"},  {"%25%01", true, "%\x01"},
      {"%2", false, ""},              {"%zz", false, ""},      {"end%", false, ""},
      {"%41%42", true, "AB"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(gw_percent_decode(c.word, &out), c.ok) << c.word;
    // The output is looked at only when decoding succeeded; nothing is expected of it after a
    // failure.
    if (c.ok) {
      EXPECT_EQ(out, c.decoded) << c.word;
    }
  }
  // Encoding then decoding gives every byte back, a blank and 0x01 inside a
  // value never split it.
  std::string all;
  // Starts at 1, since an argument string cannot hold a NUL.
  for (int c = 1; c < 256; c++) all.push_back(static_cast<char>(c));
  std::vector<std::string> words;
  std::string err;
  ASSERT_TRUE(gw_split_composed(spawned("x " + gw_percent_encode(all) + " y"), &words, &err)) << err;
  EXPECT_EQ(words, (std::vector<std::string>{"x", all, "y"}));
  // An empty value between two separators is an empty word.
  ASSERT_TRUE(gw_split_composed(spawned("-a  -b"), &words, &err));
  // The empty word has to be kept, or the option after it would be taken for the value of "-a".
  EXPECT_EQ(words, (std::vector<std::string>{"-a", "", "-b"}));
}

TEST(GatewayArgs, CrawlerVectorReadWhole) {
  // A value holding a blank and an option-looking text stays one value.
  const auto argv = crawler("x -table other", "(fd3)", {"id", "select", "body"}, {"PLAIN", "HTML", "PLAIN"},
                            {"KEY", "TITLE", "BODY TEXT"}, "");
  GwImportJob job;
  std::string err;
  // The entry says "(fd3)" while the password itself comes in as a separate argument, and the job
  // must hold the latter, blank included.
  ASSERT_TRUE(gw_parse_crawler_vector(argv, GwCrawlerForm::kMysql, "pa ss", &job, &err)) << err;
  EXPECT_EQ(job.engine_host, "127.0.0.1");
  EXPECT_EQ(job.engine_port, 6176);
  EXPECT_EQ(job.source, "/run/my sql.sock");
  EXPECT_EQ(job.password, "pa ss");
  // The "-table" inside the value must not be taken for a second option.
  EXPECT_EQ(job.outside_table, "x -table other");
  ASSERT_EQ(job.fields.size(), 3u);
  EXPECT_EQ(job.fields[1].right, "select");
  EXPECT_EQ(job.fields[1].format, "HTML");
  EXPECT_EQ(job.fields[2].left, "BODY TEXT");
  EXPECT_EQ(job.limit, 5);
  EXPECT_EQ(job.language, 1);
  // The empty select was sent as "(nil)" and must come back as empty, not as that word.
  EXPECT_EQ(job.select, "");
  EXPECT_EQ(job.operation, GwOperation::kInsert);
  EXPECT_EQ(job.answer_path, "/tmp/answer");
}

TEST(GatewayArgs, CrawlerVectorRefusals) {
  // Two fields in each list and "-field 2"; every row below replaces one entry of a fresh copy.
  const auto good = crawler("t", "(fd3)", {"a", "b"}, {"PLAIN", "PLAIN"}, {"A", "B"}, "x = 1");
  struct Case {
    const char* name;
    // The position in the vector: 1 is the engine's options, 2 the source's, 3 the rights, 4 the
    // formats, 6 the numbers and 8 the operation.
    size_t entry;
    std::string value;
  } cases[] = {
      {"field count above the names", 6, spawned("-field 3 -limit 0 -language 0 -charset 0")},
      {"unknown format word", 4, spawned("PLAIN BOLD")},
      {"unknown engine option", 1, spawned("-host 127.0.0.1 -port 1 -volume V -tabel T")},
      {"option twice", 1, spawned("-host a -host b -volume V -table T")},
      {"option without value", 2, spawned("-host h -user u -password p -database d -table")},
      {"port out of range", 1, spawned("-host 127.0.0.1 -port 70000 -volume V -table T")},
      {"bad percent word", 3, spawned("a%2 b")},
      {"unknown operation", 8, spawned("MERGE")},
      {"negative limit", 6, spawned("-field 2 -limit -1 -language 0 -charset 0")},
  };
  for (const Case& c : cases) {
    auto argv = good;
    argv[c.entry] = c.value;
    GwImportJob job;
    std::string err;
    EXPECT_FALSE(gw_parse_crawler_vector(argv, GwCrawlerForm::kMysql, "", &job, &err)) << c.name;
    // A refusal must also say why, so that the caller has a text to report.
    EXPECT_FALSE(err.empty()) << c.name;
  }
  auto short_vector = good;
  // Takes the answer path away and leaves nine entries.
  short_vector.pop_back();
  GwImportJob job;
  std::string err;
  EXPECT_FALSE(gw_parse_crawler_vector(short_vector, GwCrawlerForm::kMysql, "", &job, &err));
  // The ORACLE form takes -tns, not -host and -database.
  EXPECT_FALSE(gw_parse_crawler_vector(good, GwCrawlerForm::kOracle, "", &job, &err));
}

TEST(GatewayArgs, ImportVectorWithFieldTriples) {
  // Fourteen fixed entries, the last of them the field count at position 13, then three entries
  // for each field, the answer path and the data location: 14 + 2 * 3 + 2 = 22. The empty middle
  // entries of the triples become "(nil)" in the loop below and still hold their places.
  std::vector<std::string> argv = {"my dsn", "127.0.0.1", "6176", "DOCS", "tqv", "(fd3)", "src", "T", "id < 10",
                                   "UPDATE", "0", "0", "4", "2", "id", "", "KEY", "body", "", "BODY", "/tmp/ans", "/data"};
  for (auto& a : argv) a = spawned(a);
  GwImportJob job;
  std::string err;
  ASSERT_TRUE(gw_parse_import_vector(argv, true, "secret", &job, &err)) << err;
  EXPECT_EQ(job.source, "my dsn");
  EXPECT_EQ(job.password, "secret");
  EXPECT_EQ(job.select, "id < 10");
  EXPECT_EQ(job.operation, GwOperation::kUpdate);
  EXPECT_EQ(job.charset, 4);
  ASSERT_EQ(job.fields.size(), 2u);
  EXPECT_EQ(job.fields[1].left, "BODY");
  EXPECT_EQ(job.answer_path, "/tmp/ans");
  EXPECT_EQ(job.data_location, "/data");
  // Without the data location (DB2) the same vector is one entry too long;
  // a field count that promises more triples than there are is refused.
  EXPECT_FALSE(gw_parse_import_vector(argv, false, "", &job, &err));
  // Three fields would need 25 entries, and there are 22.
  argv[13] = "3";
  EXPECT_FALSE(gw_parse_import_vector(argv, true, "", &job, &err));
  // A count this large has to be refused by comparing it with the entries that are there, before
  // anything is sized or read by it.
  argv[13] = "99999999";
  EXPECT_FALSE(gw_parse_import_vector(argv, true, "", &job, &err));
}

TEST(GatewayArgs, WatcherListsByCommand) {
  // The position of a value in the list gives its meaning, and the command decides how many there
  // must be. Most refused rows are one value short or one too many; the others name an unknown
  // language or give port 0.
  struct Case {
    GwCommand command;
    std::vector<std::string> values;
    bool ok;
  } cases[] = {
      {GwCommand::kCreate, {"h", "u", "(fd3)", "db", "127.0.0.1", "6176", "/data"}, true},
      {GwCommand::kCreate, {"h", "u", "p", "db", "127.0.0.1", "6176"}, false},
      {GwCommand::kRestart, {"h", "u", "p", "db", "", "/data"}, true},
      {GwCommand::kCount, {"h", "u", "p", "db", "src", "/data"}, true},
      {GwCommand::kCount, {"h", "u", "p", "db", "src", "/data", "extra"}, false},
      {GwCommand::kStep1, {"h", "u", "p", "db", "src", "KOREAN", "UTF8", "10", "/f", "/data", "id > 3"}, true},
      {GwCommand::kStep1, {"h", "u", "p", "db", "src", "KLINGON", "UTF8", "10", "/f", "/data", ""}, false},
      {GwCommand::kStep2, {"127.0.0.1", "T", "6176", "DOCS", "1", "4", "k###UPDATE###IGNORE###", "30", "/f", "/d"}, true},
      {GwCommand::kStep2, {"127.0.0.1", "T", "0", "DOCS", "1", "4", "", "30", "/f", "/d"}, false},
      {GwCommand::kImport,
       {"127.0.0.1", "6176", "h", "u", "p", "db", "", "DOCS", "T", "src", "0", "0", "", "/data"},
       true},
  };
  for (const Case& c : cases) {
    GwWatcherCall call;
    std::string err;
    EXPECT_EQ(gw_parse_mysql_watcher_list(c.command, c.values, "sec", &call, &err), c.ok)
        << gw_command_word(c.command) << ": " << err;
  }
  GwWatcherCall call;
  std::string err;
  // Rows are picked by position here and below: 0 is the first kCreate row and 5 the first kStep1
  // row, so a row added above them shifts both.
  ASSERT_TRUE(gw_parse_mysql_watcher_list(GwCommand::kCreate, cases[0].values, "sec", &call, &err));
  // "(fd3)" in the list is replaced by the password passed beside it.
  EXPECT_EQ(call.password, "sec");
  ASSERT_TRUE(gw_parse_mysql_watcher_list(GwCommand::kStep1, cases[5].values, "", &call, &err));
  // The words KOREAN and UTF8 in the list become the numbers 1 and 4 in the call.
  EXPECT_EQ(call.language, 1);
  EXPECT_EQ(call.charset, 4);
  EXPECT_EQ(call.select, "id > 3");
  EXPECT_EQ(call.step_file, "/f");
}

TEST(GatewayArgs, NotifyGroupsFollowTheirCounts) {
  // The last three values are the counts: one key, two views and two fields.
  const std::vector<std::string> head = {"h", "u", "p", "db", "T", "src", "1", "2", "2"};
  // One key of three values, two views of two and two fields of three, 3 + 4 + 6 = 13 in all.
  // Nothing marks where a group ends; only the counts tell.
  const std::vector<std::string> groups = {"KEY", "src", "id", "a b", "src", "*", "other",
                                           "id", "PLAIN", "KEY", "body", "HTML PRELOAD", "BODY"};
  const std::vector<std::string> tail = {"127.0.0.1", "6176", "/data"};
  std::vector<std::string> values = head;
  values.insert(values.end(), groups.begin(), groups.end());
  values.insert(values.end(), tail.begin(), tail.end());
  GwWatcherCall call;
  std::string err;
  ASSERT_TRUE(gw_parse_mysql_watcher_list(GwCommand::kNotify, values, "", &call, &err)) << err;
  ASSERT_EQ(call.keys.size(), 1u);
  EXPECT_EQ(call.keys[0].column, "id");
  ASSERT_EQ(call.views.size(), 2u);
  EXPECT_EQ(call.views[0].fields, "a b");
  ASSERT_EQ(call.fields.size(), 2u);
  EXPECT_EQ(call.fields[1].format, "HTML PRELOAD");
  // The port stands behind the groups, so a right value shows that the reader used up just the 13
  // group values.
  EXPECT_EQ(call.engine_port, 6176);
  // Counts that promise more groups than the list holds, or fewer, fail.
  for (const char* nf : {"3", "1", "-1"}) {
    auto v = values;
    // Position 8 is the field count. With 3 the list would need three more values than it has, and
    // with 1 three would be left over.
    v[8] = nf;
    EXPECT_FALSE(gw_parse_mysql_watcher_list(GwCommand::kNotify, v, "", &call, &err)) << nf;
  }
}

}  // namespace
