// REMOTE fields of a table through the rfc adapter, over the test rfc
// module that answers "table|field|format|arguments|value@host:port#calls":
// a field read through the filter server when read, one evaluated when
// stored, each with its argument fields' values in their order; failures
// keep the server's message; every text is given back to the module.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "src-ts/hwzl.h"
#include "src-ts/ts-mod-rfc.h"
#include "src-ts/ts-mod-table.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-data_kernel_fixture.h"

namespace {

class RemoteFields : public DataKernelFolder {
 protected:
  // Whether the data location holds the rfc module.
  virtual bool installed() const { return true; }

  void SetUp() override {
    DataKernelFolder::SetUp();
    if (installed()) install_fixture("rfc_echo.mod", RFC_MODULE_FILE);
    write_conf("FILE_SERVER = filter.local : 7001\n");
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"id", (char*)"kind", (char*)"url", (char*)"pre"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"STRING NULL", (char*)"TEXT NULL", (char*)"TEXT NULL"};
    // url is asked with the values of kind and id, pre (when stored) with
    // that of id alone.
    const char* r1[16] = {"REFERENCE TYPE", "r1", "url", "REMOTE", (const char*)(intptr_t)2, "kind\0id"};
    const char* r2[16] = {"REFERENCE TYPE", "r2", "pre", "REMOTE PRELOAD", (const char*)(intptr_t)1, "id"};
    const char* f1[16] = {"VALUE FORMAT", "f1", "url", "HTML", ""};
    char* constraints[] = {(char*)r1, (char*)r2, (char*)f1};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"T", names, types, 4, constraints, 3), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &table_, &count), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    DataKernelFolder::TearDown();
  }
  int insert(const std::string& id, const std::string& kind, const std::string& url, const std::string& pre) {
    char* values[] = {(char*)id.data(), (char*)kind.data(), (char*)url.data(), (char*)pre.data()};
    int lengths[] = {(int)id.size(), (int)kind.size(), (int)url.size(), (int)pre.size()};
    return ts_table_insert_record(msg_, table_, values, lengths, 0, 0);
  }
  // A field's value without the server's call count, "<failed>" when the
  // read fails.
  std::string field(const char* name, int record) {
    char* data = nullptr;
    int length = 0;
    if (ts_table_read_field_data(msg_, table_, (char*)name, record, &data, &length) < 0) return "<failed>";
    std::string v(data, (size_t)length);
    return v.substr(0, v.find('#'));
  }
  int records() {
    int n = -1;
    EXPECT_EQ(ts_table_get_record_count(msg_, table_, &n), 0) << msg_;
    return n;
  }
  // The texts the module handed out and has not had back.
  int texts_out() {
    void* lib = mod_table()->rfc.head.library.load();
    auto texts = lib != nullptr ? (int (*)(void))sy_dl_entry(lib, "rfc_texts") : nullptr;
    return texts != nullptr ? texts() : -1;
  }

  int session_ = -1, volume_ = -1, table_ = -1;
};

TEST_F(RemoteFields, ValuesComeFromTheFilterServerWithTheirArguments) {
  const struct {
    std::string id, kind, url, pre;
    std::string read_url, read_pre;
  } cases[] = {
      {"1", "news", "http://a/1", "http://b/1", "T|url|HTML|news,1|http://a/1@filter.local:7001",
       "T|pre|PLAIN|1|http://b/1@filter.local:7001"},
      // A missing argument value is the empty text.
      {"2", "", "http://a/2", "http://b/2", "T|url|HTML|,2|http://a/2@filter.local:7001",
       "T|pre|PLAIN|2|http://b/2@filter.local:7001"},
  };
  int record = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(insert(c.id, c.kind, c.url, c.pre), 0) << msg_;
    EXPECT_EQ(field("url", record), c.read_url) << msg_;
    EXPECT_EQ(field("pre", record), c.read_pre) << msg_;
    EXPECT_EQ(field("id", record), c.id);
    record++;
  }
  EXPECT_EQ(records(), 2);
  // Every text went back to the module once its image let go of it.
  ts_table_close(msg_, table_);
  table_ = -1;
  EXPECT_EQ(texts_out(), 0);
}

TEST_F(RemoteFields, AFailureOfTheServerKeepsItsMessage) {
  // Evaluated when stored: the record is refused.
  EXPECT_LT(insert("1", "k", "http://a/1", "fail"), 0);
  EXPECT_NE(strstr(msg_, "server said no(C48152)"), nullptr) << msg_;
  EXPECT_EQ(records(), 0);
  // Evaluated when read: the record is stored, the read fails.
  ASSERT_EQ(insert("2", "k", "fail", "http://b/2"), 0) << msg_;
  EXPECT_EQ(field("url", 0), "<failed>");
  EXPECT_NE(strstr(msg_, "server said no(C48152)"), nullptr) << msg_;
  EXPECT_EQ(field("pre", 0), "T|pre|PLAIN|2|http://b/2@filter.local:7001");
  ts_table_close(msg_, table_);
  table_ = -1;
  EXPECT_EQ(texts_out(), 0);
}

class RemoteFieldsWithoutModule : public RemoteFields {
 protected:
  bool installed() const override { return false; }
};

TEST_F(RemoteFieldsWithoutModule, ARemoteFieldFailsWithTheAdaptersMessage) {
  EXPECT_LT(insert("1", "k", "http://a/1", "http://b/1"), 0);
  EXPECT_NE(strstr(msg_, "rfc module not installed.(C48152)"), nullptr) << msg_;
  EXPECT_EQ(records(), 0);
}

}  // namespace
