// The table layer and the schema on a real local link: the built-in client
// schema made through the statement scripts, then every one-byte key from
// 0x01 to 0xFF (quotes, backslashes and query metacharacters among them)
// inserted, read, updated, found and deleted through DOC, each key finding
// exactly its own record; ranked retrieval, cooked queries, summaries and
// meta values of a few Korean documents (code page 949); and, on an
// installation root with no link open, the volumes made (each table of
// both schema sets with the fields, words and indexes its script declares)
// and a script run through the engine configuration beside the program.
#include <gtest/gtest.h>
#include <ctype.h>
#include <string.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "tests/hwzm-api/hwzm_fixture.h"
#include "tests/indexer/engine-install.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {

class EngineTables : public LocalLink {
 protected:
  std::string more_conf() override {
    return volume_conf("file") + volume_conf("mail") + volume_conf("hist") + "CREATE_VOLUME_BY_FORCE = NO\n";
  }
  void SetUp() override {
    LocalLink::SetUp();
    // The table layer's log goes into the test's folder; a folder of its
    // own, so that the program's "../bin" stays inside the test's too.
    mkdir((dir_ + "/bin").c_str(), 0700);
    setProgramFolder(dir_ + "/bin");
  }
  void TearDown() override {
    setProgramFolder("");
    setEngineLinkForTests(nullptr);
    LocalLink::TearDown();
  }
  // The volume file of the client schema: the tables these tests use.
  void makeClientSchema() {
    setEngineLinkForTests(link_);
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    ASSERT_EQ(TS_RunScript(err, nullptr, builtInCreateScripts('c')[0].c_str()), 0) << err;
  }
};

// The keys of a table's records, read through a set of tables of its own.
std::set<std::string> keysOf(int tableId) {
  TS_TableSet set;
  std::set<std::string> keys;
  TS_Manager* t = set.GetTable(HWZI_VOLUME_FILE, tableId);
  std::vector<int> ids;
  int filled = 0, total = 0;
  if (t == nullptr || t->SelectAll(ids, &filled, &total, 0, 0, "", "") != 0 || t->BindField("KEY") != 0) return keys;
  for (int id : ids) {
    char* v[1] = {nullptr};
    int n[1] = {0};
    if (t->GetByID(id, v, n) == 0) keys.insert(std::string(v[0], static_cast<size_t>(n[0])));
  }
  set.CloseAll();
  return keys;
}

int insertKey(TS_Manager* t, const std::string& key) {
  char* v[1] = {const_cast<char*>(key.c_str())};
  int n[1] = {static_cast<int>(key.size())};
  return t->BindField("KEY") == 0 ? t->Insert(v, n) : 1;
}

// A batch: records of two tables of one volume written through the set's
// one handle of it, kept by its end, taken back whole by a rollback or by
// a close that finds it open; a failed write leaves it open, and a set
// without shared volumes refuses to begin one.
TEST_F(EngineTables, ABatchIsKeptWholeOrTakenBackWhole) {
  makeClientSchema();
  TS_TableSet batch(true);
  TS_Manager* doc = batch.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
  TS_Manager* mul = batch.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_MUL);
  ASSERT_NE(doc, nullptr) << batch.GetErrorText();
  ASSERT_NE(mul, nullptr) << batch.GetErrorText();

  ASSERT_EQ(batch.BeginBatch(HWZI_VOLUME_FILE), 0) << batch.GetErrorText();
  EXPECT_TRUE(batch.InBatch(HWZI_VOLUME_FILE));
  EXPECT_EQ(batch.BeginBatch(HWZI_VOLUME_FILE), 1);
  EXPECT_STREQ(batch.GetErrorText(), "batch already begun");
  EXPECT_EQ(insertKey(doc, "/a"), 0) << doc->GetErrorText();
  EXPECT_EQ(insertKey(mul, "/b.jpg"), 0) << mul->GetErrorText();
  // A write that fails inside the batch is not retried and leaves it open.
  EXPECT_EQ(doc->BindField("NO_SUCH_FIELD"), 1);
  EXPECT_TRUE(batch.InBatch(HWZI_VOLUME_FILE));
  ASSERT_EQ(batch.RollbackBatch(HWZI_VOLUME_FILE), 0) << batch.GetErrorText();
  EXPECT_TRUE(keysOf(HWZI_TABLE_DOC).empty());
  EXPECT_TRUE(keysOf(HWZI_TABLE_MUL).empty());

  ASSERT_EQ(batch.BeginBatch(HWZI_VOLUME_FILE), 0) << batch.GetErrorText();
  EXPECT_EQ(insertKey(doc, "/c"), 0) << doc->GetErrorText();
  EXPECT_EQ(insertKey(mul, "/d.jpg"), 0) << mul->GetErrorText();
  ASSERT_EQ(batch.EndBatch(HWZI_VOLUME_FILE), 0) << batch.GetErrorText();
  EXPECT_FALSE(batch.InBatch(HWZI_VOLUME_FILE));
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC), std::set<std::string>{"/c"});
  EXPECT_EQ(keysOf(HWZI_TABLE_MUL), std::set<std::string>{"/d.jpg"});
  EXPECT_EQ(batch.EndBatch(HWZI_VOLUME_FILE), 1);
  EXPECT_EQ(batch.RollbackBatch(HWZI_VOLUME_FILE), 1);

  // Outside a batch each write is a transaction of its own.
  EXPECT_EQ(insertKey(doc, "/e"), 0) << doc->GetErrorText();
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC), (std::set<std::string>{"/c", "/e"}));

  ASSERT_EQ(batch.BeginBatch(HWZI_VOLUME_FILE), 0) << batch.GetErrorText();
  EXPECT_EQ(insertKey(doc, "/f"), 0) << doc->GetErrorText();
  batch.CloseAll();
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC), (std::set<std::string>{"/c", "/e"}));

  TS_TableSet plain;
  EXPECT_EQ(plain.BeginBatch(HWZI_VOLUME_FILE), 1);
  EXPECT_STREQ(plain.GetErrorText(), "no batch on this table set");
}

// Documents i = 0..5 of DOC; the even ones hold the word.
struct KoreanDoc {
  std::string key, title, body, time;
};
KoreanDoc koreanDoc(int i) {
  KoreanDoc d;
  d.key = "/home/user/doc" + std::to_string(i) + ".txt";
  d.title = cp949("문서 " + std::to_string(i));
  d.body = cp949(i % 2 == 0 ? "이미지 레이어를 채널로 나누는 도구" : "메일 필터의 글꼴과 메뉴");
  d.time = "2026121711250" + std::to_string(i);
  return d;
}

TEST_F(EngineTables, EveryByteKeyFindsOnlyItsOwnRecord) {
  makeClientSchema();
  if (HasFatalFailure()) return;
  {
    TS_TableSet set;
    TS_Manager* doc = set.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    ASSERT_NE(doc, nullptr) << set.GetErrorText();
    ASSERT_EQ(doc->BindField("KEY TITLE"), 0) << doc->GetErrorText();
    auto keyOf = [](int b) { return std::string("k") + static_cast<char>(b) + "k"; };
    for (int b = 1; b < 256; ++b) {
      std::string key = keyOf(b), title = "t";
      char* values[2] = {key.data(), title.data()};
      int lengths[2] = {static_cast<int>(key.size()), 1};
      ASSERT_EQ(doc->Insert(values, lengths), 0) << b << " " << doc->GetErrorText();
    }
    for (int b = 1; b < 256; ++b) {
      SCOPED_TRACE(b);
      std::string key = keyOf(b);
      char* got[2] = {nullptr, nullptr};
      int lengths[2] = {0, 0};
      ASSERT_EQ(doc->GetByKey(key.c_str(), got, lengths), 0) << doc->GetErrorText();
      EXPECT_EQ(std::string(got[0], static_cast<size_t>(lengths[0])), key);
      std::string title = "u";
      char* values[2] = {key.data(), title.data()};
      int newLengths[2] = {static_cast<int>(key.size()), 1};
      EXPECT_EQ(doc->UpdateByKey(key.c_str(), values, newLengths), 0) << doc->GetErrorText();
      int id = 0, filled = 0, total = 0;
      ASSERT_EQ(doc->Select(&id, &filled, &total, 0, 1, keyExpression(key.c_str()).c_str(), ""), 0);
      EXPECT_EQ(total, 1);
      bool exists = false;
      EXPECT_EQ(doc->ExistsByKey(key.c_str(), &exists), 0);
      EXPECT_TRUE(exists);
      EXPECT_EQ(doc->DeleteByKey(key.c_str()), 0) << doc->GetErrorText();
      EXPECT_EQ(doc->ExistsByKey(key.c_str(), &exists), 0);
      EXPECT_FALSE(exists);
    }
    set.CloseAll();
  }
}

TEST_F(EngineTables, RetrievesCooksSummarizesAndPrintsMetaValues) {
  makeClientSchema();
  if (HasFatalFailure()) return;
  TS_TableSet set;
  TS_Manager* doc = set.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
  ASSERT_NE(doc, nullptr) << set.GetErrorText();
  ASSERT_EQ(doc->BindField("KEY TITLE BODY TIME"), 0) << doc->GetErrorText();
  std::set<int> withWord;
  for (int i = 0; i < 6; ++i) {
    KoreanDoc d = koreanDoc(i);
    char* values[4] = {d.key.data(), d.title.data(), d.body.data(), d.time.data()};
    int lengths[4] = {static_cast<int>(d.key.size()), static_cast<int>(d.title.size()),
                      static_cast<int>(d.body.size()), static_cast<int>(d.time.size())};
    ASSERT_EQ(doc->Insert(values, lengths), 0) << doc->GetErrorText();
    int id = 0;
    ASSERT_EQ(doc->GetIDByKey(d.key.c_str(), &id), 0) << doc->GetErrorText();
    if (i % 2 == 0) withWord.insert(id);
  }
  const std::string word = cp949("레이어");

  {
    SCOPED_TRACE("ranked retrieval finds exactly the documents with the word");
    int ids[16], matches[16], filled = -1, total = -1, keywordCount = -1;
    unsigned ranks[16];
    char keywordText[4][64];
    char* keywords[4] = {keywordText[0], keywordText[1], keywordText[2], keywordText[3]};
    int keywordLengths[4] = {};
    std::string where = "BODY = '" + word + "'";
    ASSERT_EQ(doc->QXRetrieve(ids, ranks, matches, &filled, &total, 0, 16, 4, keywords, keywordLengths,
                              &keywordCount, 64, where.c_str(), ""),
              0)
        << doc->GetErrorText();
    EXPECT_EQ(total, 3);
    ASSERT_EQ(filled, 3);
    EXPECT_EQ(std::set<int>(ids, ids + filled), withWord);
    ASSERT_GE(keywordCount, 1);
    EXPECT_EQ(std::string(keywords[0], static_cast<size_t>(keywordLengths[0])), word);
  }
  {
    SCOPED_TRACE("a cooked query holds the words and stays within its room");
    const std::string query = cp949("레이어 채널을 검색");
    char out[256];
    int length = -1;
    ASSERT_EQ(doc->CookUserQuery(out, &length, query.c_str(), sizeof out), 0) << doc->GetErrorText();
    EXPECT_EQ(length, static_cast<int>(strlen(out)));
    EXPECT_NE(std::string(out).find(word), std::string::npos) << out;
    char small[16];
    memset(small, 'x', sizeof small);
    ASSERT_EQ(doc->CookUserQuery(small, &length, query.c_str(), 8), 0) << doc->GetErrorText();
    EXPECT_LT(strnlen(small, 8), 8u);
    EXPECT_EQ(std::string(small + 8, 8), std::string(8, 'x'));
    EXPECT_EQ(doc->CookUserQuery(small, &length, query.c_str(), 0), 1);
    EXPECT_STRNE(doc->GetErrorText(), "");
  }
  {
    SCOPED_TRACE("a summary marks the word");
    KoreanDoc d = koreanDoc(0);
    char out[512];
    int length = -1;
    ASSERT_EQ(doc->SummarizeText(word.c_str(), d.body.c_str(), static_cast<int>(d.body.size()), "<b>", "</b>", out,
                                 sizeof out, &length),
              0)
        << doc->GetErrorText();
    ASSERT_GT(length, 0);
    EXPECT_NE(std::string(out, static_cast<size_t>(length)).find("<b>" + word + "</b>"), std::string::npos) << out;
  }
  {
    SCOPED_TRACE("meta values print as the stored time, cut at the caller's room");
    int id = 0;
    KoreanDoc d = koreanDoc(3);
    ASSERT_EQ(doc->GetIDByKey(d.key.c_str(), &id), 0);
    ASSERT_EQ(doc->LoadMetaField("TIME"), 0) << doc->GetErrorText();
    char out[32];
    ASSERT_EQ(doc->PrintMetaValue("TIME", id, out, sizeof out), 0) << doc->GetErrorText();
    EXPECT_EQ(std::string(out), d.time);
    char small[8];
    memset(small, 'x', sizeof small);
    ASSERT_EQ(doc->PrintMetaValue("TIME", id, small, 5), 0) << doc->GetErrorText();
    EXPECT_STREQ(small, d.time.substr(0, 4).c_str());
    EXPECT_EQ(small[5], 'x');
    EXPECT_EQ(doc->PrintMetaValue("TITLE", id, out, sizeof out), 1);
    EXPECT_NE(strstr(doc->GetErrorText(), "not meta-typed"), nullptr) << doc->GetErrorText();
  }
  {
    SCOPED_TRACE("an empty expression selects, and deletes, every record");
    std::vector<int> ids;
    int filled = 0, total = 0, deleted = 0, left = -1;
    ASSERT_EQ(doc->SelectAll(ids, &filled, &total, 0, 0, "", ""), 0) << doc->GetErrorText();
    EXPECT_EQ(total, 6);
    ASSERT_EQ(doc->DeleteByExpr("", &deleted), 0) << doc->GetErrorText();
    EXPECT_EQ(deleted, 6);
    ASSERT_EQ(doc->GetRecordCount(&left), 0) << doc->GetErrorText();
    EXPECT_EQ(left, 0);
  }
  set.CloseAll();
}

// The field names of DOC in the volume file, each followed by a blank,
// through a session of the open link.
std::string docFieldNames() {
  char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  std::string all;
  if (VRXC_Connect(err, engineLinkHandle(), &s) != 0) return err;
  VRXC_BindMessage(s, msg);
  if (VRXC_OpenVolume(s, "file", 3, &v) == 0 && VRXC_OpenTable(v, "DOC", &t) == 0) {
    int records = 0, hwm = 0, fields = 0, constraints = 0, indexes = 0, gateways = 0;
    char* names[64];
    char* types[64];
    char* stats[64];
    char* cn[64];
    char* ct[64];
    char* in[64];
    char* ix[64];
    if (VRXC_DescribeTable(t, &records, &hwm, &fields, names, types, stats, &constraints, cn, ct, &indexes, in, ix,
                           &gateways, nullptr, nullptr) == 0)
      for (int i = 0; i < fields; ++i) all += std::string(names[i]) + " ";
    VRXC_CloseTable(t);
  }
  if (v) VRXC_CloseVolume(v);
  VRXC_Disconnect(s);
  return all.empty() ? msg : all;
}

// One table of a schema script: its fields (name, words) and its indexes
// (name, fields joined by one blank), as the script writes them.
struct ScriptTable {
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::pair<std::string, std::string>> indexes;
};

// The tables of a script, read from its text: "create table NAME(F\twords,
// ...)" and "create index NAME on TABLE (F, G)", each ended by " ;".
std::map<std::string, ScriptTable> scriptTables(const std::string& script) {
  std::map<std::string, ScriptTable> tables;
  size_t at = 0, end;
  while ((end = script.find(" ;", at)) != std::string::npos) {
    std::string st = script.substr(at, end - at);
    at = end + 2;
    if (st.rfind("create table ", 0) == 0) {
      size_t open = st.find('(');
      ScriptTable& t = tables[st.substr(13, open - 13)];
      std::stringstream list(st.substr(open + 1, st.size() - open - 2));
      std::string field;
      while (std::getline(list, field, ',')) {
        // The engine keeps a field's words in capitals.
        size_t tab = field.find('\t');
        std::string words = field.substr(tab + 1);
        for (char& c : words) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        t.fields.push_back({field.substr(0, tab), words});
      }
    } else if (st.rfind("create index ", 0) == 0) {
      size_t on = st.find(" on "), open = st.find(" (");
      std::string fields = st.substr(open + 2, st.size() - open - 3);
      for (size_t c; (c = fields.find(", ")) != std::string::npos;) fields.replace(c, 2, " ");
      tables[st.substr(on + 4, open - on - 4)].indexes.push_back({st.substr(13, on - 13), fields});
    }
  }
  return tables;
}

// The tables of a volume as the engine describes them, through a session
// of the open link.
std::map<std::string, ScriptTable> describedTables(const char* volume) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
  std::map<std::string, ScriptTable> tables;
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  EXPECT_EQ(VRXC_Connect(err, engineLinkHandle(), &s), 0) << err;
  if (s == nullptr) return tables;
  VRXC_BindMessage(s, msg);
  EXPECT_EQ(VRXC_OpenVolume(s, volume, 1, &v), 0) << volume << ": " << msg;
  char** names = nullptr;
  int count = 0;
  if (v != nullptr && VRXC_ListTables(v, &names, &count) == 0) {
    std::vector<std::string> listed(names, names + count);
    for (const std::string& name : listed) {
      T_VRXC_TABLE* t = nullptr;
      EXPECT_EQ(VRXC_OpenTable(v, name.c_str(), &t), 0) << name << ": " << msg;
      if (t == nullptr) continue;
      int records = 0, hwm = 0, fields = 0, constraints = 0, indexes = 0, gateways = 0;
      char* fn[64];
      char* ft[64];
      char* fs[64];
      char* cn[64];
      char* ct[64];
      char* in[64];
      char* ix[64];
      EXPECT_EQ(VRXC_DescribeTable(t, &records, &hwm, &fields, fn, ft, fs, &constraints, cn, ct, &indexes, in, ix,
                                   &gateways, nullptr, nullptr),
                0)
          << name << ": " << msg;
      ScriptTable& d = tables[name];
      for (int i = 0; i < fields; ++i) d.fields.push_back({fn[i], ft[i]});
      for (int i = 0; i < indexes; ++i) d.indexes.push_back({in[i], ix[i]});
      VRXC_CloseTable(t);
    }
  }
  if (v != nullptr) VRXC_CloseVolume(v);
  VRXC_Disconnect(s);
  return tables;
}

// Every volume of the set holds exactly the tables of its script, each
// with the script's fields in order, their words, and the script's indexes.
void expectTheSchemaOfTheScripts(char kind) {
  const char* volumes[] = {"file", "mail", "hist"};
  std::vector<std::string> scripts = builtInCreateScripts(kind);
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(volumes[v]);
    std::map<std::string, ScriptTable> want = scriptTables(scripts[(size_t)v]), got = describedTables(volumes[v]);
    ASSERT_FALSE(want.empty());
    std::vector<std::string> wantNames, gotNames;
    for (const auto& [name, t] : want) wantNames.push_back(name);
    for (const auto& [name, t] : got) gotNames.push_back(name);
    EXPECT_EQ(gotNames, wantNames);
    for (const auto& [name, t] : want) {
      SCOPED_TRACE(name);
      const ScriptTable& d = got[name];
      EXPECT_EQ(d.fields, t.fields);
      auto sorted = [](std::vector<std::pair<std::string, std::string>> x) {
        std::sort(x.begin(), x.end());
        return x;
      };
      EXPECT_EQ(sorted(d.indexes), sorted(t.indexes));
    }
  }
}

// An installation root: the program folder bin/ with the engine
// configuration sys.rc naming the volumes file, mail and hist, whose own
// files file.rc, mail.rc and hist.rc lead with the volume folder, as set-up
// writes them; the volume folders themselves do not exist yet.
class Installation : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    bin_ = dir_ + "/bin";
    writeEngineInstallation(dir_, log_);
    if (HasFatalFailure()) return;
    setProgramFolder(bin_);
  }
  void TearDown() override {
    char err[VRXC_ERROR_BUFFER_SIZE];
    if (isEngineInitialized()) TS_Finalize(err);
    setProgramFolder("");
    KernelFolder::TearDown();
  }
  std::string hwzLog() {
    std::ifstream in(bin_ + "/temp/hwz.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string bin_;
};

TEST_F(Installation, VolumesAndScriptsOpenTheLinkThroughSysRcAndLeaveItClosed) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_FALSE(isEngineInitialized());
  ASSERT_EQ(TS_CreateVolume(err, 'c'), 0) << err;
  EXPECT_FALSE(isEngineInitialized());
  for (const char* v : {"file", "mail", "hist"}) {
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/" + v).c_str(), &st), 0) << v;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << v;
  }
  // The client set's scripts ran one statement at a time through
  // VRXC_Query: every table is as they declare it.
  ASSERT_EQ(TS_Initialize(err, engineConfigPath().c_str()), 0) << err;
  expectTheSchemaOfTheScripts('c');
  ASSERT_EQ(TS_Finalize(err), 0) << err;

  // A script of three statements on the closed link: the link is opened
  // for it and closed after it, and the statements take effect.
  ASSERT_EQ(TS_RunScript(err, nullptr,
                         "use volume mail ;create table EXTRA (NAME\tstring verbatim null) ;"
                         "create index EXTRA_NAME_INDEX on EXTRA (NAME) ;"),
            0)
      << err;
  EXPECT_FALSE(isEngineInitialized());
  EXPECT_NE(hwzLog().find("\tquery confirm: 012\n"), std::string::npos) << hwzLog();

  // Every table id opens on its own volume, and DOC keeps what it is given.
  ASSERT_EQ(TS_Initialize(err, engineConfigPath().c_str()), 0) << err;
  std::string fields = docFieldNames();
  EXPECT_NE(fields.find(" ANNOTATION SHARED DRIVE "), std::string::npos) << fields;
  EXPECT_EQ(fields.find("CLIENT_KEY"), std::string::npos) << fields;
  {
    TS_TableSet set;
    for (const auto& [id, name] : tableNames) {
      int volume = id == 3 || id == 7 || id == 8 ? 1 : id == 4 || id == 6 ? 2 : 0;
      EXPECT_NE(set.GetTable(volume, id), nullptr) << name << ": " << set.GetErrorText();
    }
    TS_Manager* doc = set.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->BindField("KEY SHARED"), 0) << doc->GetErrorText();
    std::string key = "/home/user/a b'c.txt", shared = "1";
    char* values[2] = {key.data(), shared.data()};
    int lengths[2] = {static_cast<int>(key.size()), 1};
    ASSERT_EQ(doc->Insert(values, lengths), 0) << doc->GetErrorText();
    char* got[2] = {};
    int gotLengths[2] = {};
    ASSERT_EQ(doc->GetByKey(key.c_str(), got, gotLengths), 0) << doc->GetErrorText();
    EXPECT_EQ(std::string(got[1], static_cast<size_t>(gotLengths[1])), "1");
    set.CloseAll();
  }
  TS_Manager extra;
  EXPECT_EQ(extra.Open("mail", "EXTRA"), 0) << extra.GetErrorText();
  extra.Close();
  EXPECT_EQ(TS_Finalize(err), 0) << err;
}

TEST_F(Installation, TheServerKindOwnsDocumentsByClientAndOwner) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_EQ(TS_CreateVolume(err, 's'), 0) << err;
  ASSERT_EQ(TS_Initialize(err, engineConfigPath().c_str()), 0) << err;
  expectTheSchemaOfTheScripts('s');
  std::string fields = docFieldNames();
  EXPECT_NE(fields.find(" ANNOTATION CLIENT_KEY OWNER DRIVE "), std::string::npos) << fields;
  EXPECT_EQ(fields.find("SHARED"), std::string::npos) << fields;
  EXPECT_EQ(fields.substr(0, 4), "KEY ");
  EXPECT_EQ(std::count(fields.begin(), fields.end(), ' '), 21) << fields;
}

}  // namespace
