// Named indexes: creation with its implicit companions and indexed flags,
// its refusals (which change nothing), the index page chain growing past
// one page, dropping, and a second session of the open table that sees a
// new index at once and reads postings through it.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-tidx.h"
#include "tests/src-ts/ts-fpst_read_back.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

const std::vector<FieldDef> kFields = {
    {"A", "STRING"}, {"B", "STRING"}, {"C", "STRING"},     {"D", "INT32"},
    {"E", "INT32 PRIMARY"}, {"F", "INT64"}, {"G", "BLOB NULL"}, {"H", "TEXT"},
};

struct Desc {
  std::string name;
  int implicit;
  std::vector<int> members;
  bool operator==(const Desc& o) const { return name == o.name && implicit == o.implicit && members == o.members; }
};

std::ostream& operator<<(std::ostream& os, const Desc& d) {
  os << d.name << (d.implicit ? "*" : "") << "(";
  for (int m : d.members) os << m << ",";
  return os << ")";
}

class Indexes : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("T", kFields), 0) << msg_;
    ASSERT_EQ(open_table("T"), 0) << msg_;
  }
  int create(const char* name, std::vector<const char*> members) {
    return tidx_create_index(table_, session_, name, members.data(), (int)members.size());
  }
  T_FIELD_PAGE field_page() {
    T_FIELD_PAGE p;
    std::vector<uint8_t> b = page(file_no_, entry(file_no_).table_page1);
    memcpy(&p, b.data(), sizeof p);
    return p;
  }
  std::vector<int32_t> chain_pages() {
    std::vector<int32_t> ids;
    for (int32_t id = entry(file_no_).table_page2; id != -1 && ids.size() < 100;) {
      ids.push_back(id);
      T_INDEX_PAGE p;
      std::vector<uint8_t> b = page(file_no_, id);
      memcpy(&p, b.data(), sizeof p);
      id = p.next;
    }
    return ids;
  }
  // The descriptors of the chain, in chain order.
  std::vector<Desc> chain() {
    std::vector<Desc> out;
    for (int32_t id : chain_pages()) {
      T_INDEX_PAGE p;
      std::vector<uint8_t> b = page(file_no_, id);
      memcpy(&p, b.data(), sizeof p);
      for (int i = 0; i < p.count; i++) out.push_back(desc(p.descs[i]));
    }
    return out;
  }
  // The open schema's list.
  std::vector<Desc> listed(const C_TABLE_SCHEMA* s) {
    int n = 0;
    const T_INDEX_DESC* d = schema_indexes(s, &n);
    std::vector<Desc> out;
    for (int i = 0; i < n; i++) out.push_back(desc(d[i]));
    return out;
  }
  static Desc desc(const T_INDEX_DESC& d) {
    Desc o{d.name, d.implicit, {}};
    for (int k = 0; k < d.member_count; k++) o.members.push_back(d.members[k]);
    return o;
  }
  std::vector<uint8_t> schema_pages() {
    std::vector<uint8_t> all = page(file_no_, entry(file_no_).table_page1);
    for (int32_t id : chain_pages()) {
      std::vector<uint8_t> b = page(file_no_, id);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
};

TEST_F(Indexes, CreationAddsTheIndexItsCompanionsAndTheIndexedFlags) {
  ASSERT_EQ(create("K", {"A", "b"}), 0) << msg_;
  std::vector<Desc> want = {{"K", 0, {0, 1}}, {"A", 1, {0}}, {"b", 1, {1}}};
  EXPECT_EQ(chain(), want);
  EXPECT_EQ(listed(schema()), want);
  T_FIELD_PAGE p = field_page();
  EXPECT_EQ(p.fields[0].indexed, 1);
  EXPECT_EQ(p.fields[1].indexed, 1);
  EXPECT_EQ(p.fields[2].indexed, 0);
  EXPECT_EQ(schema_find_index(msg_, schema(), "K"), 0);
  int flag = 0;
  ASSERT_EQ(tidx_index_exists(table_, session_, "B", &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(tidx_index_exists(table_, session_, "C", &flag), 0);
  EXPECT_EQ(flag, 0);

  // A second index over A and C adds only the companion of C.
  ASSERT_EQ(create("K2", {"A", "C"}), 0) << msg_;
  want.push_back({"K2", 0, {0, 2}});
  want.push_back({"C", 1, {2}});
  EXPECT_EQ(chain(), want);
  // INT32 with INT32 PRIMARY is one base type; two spellings of a field
  // make it a member twice; a field's name in another case names an index.
  ASSERT_EQ(create("de", {"D", "E"}), 0) << msg_;
  ASSERT_EQ(create("h", {"H", "h"}), 0) << msg_;
  std::vector<Desc> got = chain();
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[5], (Desc{"de", 0, {3, 4}}));
  EXPECT_EQ(got[6], (Desc{"D", 1, {3}}));
  EXPECT_EQ(got[7], (Desc{"E", 1, {4}}));
  EXPECT_EQ(got[8], (Desc{"h", 0, {7, 7}}));
  EXPECT_EQ(listed(schema()), got);

  // The list survives a reload of the volume.
  close_table();
  reopen();
  ASSERT_EQ(open_table("T"), 0) << msg_;
  EXPECT_EQ(listed(schema()), got);
  EXPECT_EQ(schema()->fields[7].indexed, 1);
}

TEST_F(Indexes, RefusedCreationsChangeNothing) {
  ASSERT_EQ(create("K", {"A"}), 0) << msg_;
  std::vector<const char*> many(33, "A");
  std::string long_name(32, 'n');
  struct {
    const char* name;
    std::vector<const char*> members;
    const char* message;
  } cases[] = {
      {"I", many, "too many index fields (<= 32)."},
      {"I", {}, "index 'I' has no fields."},
      {"B", {"A"}, "index name identical to field B."},
      {"I", {"Z"}, "unknown field name 'Z'."},
      {"I", {"G"}, "unable to create an index to G (BLOB-typed)."},
      // C would be the first member marked; the refusal keeps it clear.
      {"I", {"C", "G"}, "index type conflict (C, G)."},
      {"I", {"C", "C"}, "'C' duplicated."},
      {"I", {"C", "Z"}, "unknown field name 'Z'."},
      {"I", {"D", "F"}, "index type conflict (D, F)."},
      {"I", {"C", "D"}, "index type conflict (C, D)."},
      {"k", {"C"}, "index 'k' already exists."},
      {"a", {"C"}, "index 'a' already exists."},
      {long_name.c_str(), {"C"}, "index name too long (<= 31)."},
  };
  std::vector<uint8_t> before = schema_pages();
  std::vector<Desc> list = listed(schema());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(create(c.name, c.members), -1);
    EXPECT_STREQ(msg_, c.message);
    EXPECT_EQ(schema_pages(), before);
    EXPECT_EQ(listed(schema()), list);
  }
  EXPECT_EQ(schema()->fields[2].indexed, 0);
}

// The 40th descriptor goes to a second page linked from the first; the
// load reads the whole chain.
TEST_F(Indexes, TheChainGrowsPastAFullPage) {
  for (int i = 0; i < 39; i++) {
    std::string name = "i" + std::to_string(i);
    ASSERT_EQ(create(name.c_str(), {"A"}), 0) << msg_;
    EXPECT_EQ(chain_pages().size(), i < 38 ? 1u : 2u) << i;
  }
  std::vector<Desc> got = chain();
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got[1], (Desc{"A", 1, {0}}));
  EXPECT_EQ(got[39], (Desc{"i38", 0, {0}}));
  EXPECT_EQ(listed(schema()), got);
  // A drop empties the second page, which stays in the chain; the next
  // creation fills the room on the first page.
  ASSERT_EQ(tidx_drop_index(table_, session_, "I38"), 0) << msg_;
  ASSERT_EQ(tidx_drop_index(table_, session_, "i0"), 0) << msg_;
  EXPECT_EQ(chain_pages().size(), 2u);
  ASSERT_EQ(create("again", {"B"}), 0) << msg_;
  got = chain();
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got[38], (Desc{"again", 0, {1}}));
  EXPECT_EQ(got[39], (Desc{"B", 1, {1}}));
  close_table();
  reopen();
  ASSERT_EQ(open_table("T"), 0) << msg_;
  EXPECT_EQ(listed(schema()), got);
}

TEST_F(Indexes, DropRemovesTheExplicitDescriptorOnly) {
  ASSERT_EQ(create("K", {"A", "B"}), 0) << msg_;
  ASSERT_EQ(tidx_drop_index(table_, session_, "k"), 0) << msg_;
  EXPECT_STREQ(msg_, "");
  std::vector<Desc> want = {{"A", 1, {0}}, {"B", 1, {1}}};
  EXPECT_EQ(chain(), want);
  EXPECT_EQ(listed(schema()), want);
  EXPECT_EQ(field_page().fields[0].indexed, 1);
  EXPECT_EQ(tidx_drop_index(table_, session_, "K"), -1);
  EXPECT_STREQ(msg_, "index 'K' not exists.");
  EXPECT_EQ(tidx_drop_index(table_, session_, "A"), -1);
  EXPECT_STREQ(msg_, "index 'A' not exists.");
  EXPECT_EQ(chain(), want);
  // The name is free again.
  ASSERT_EQ(create("K", {"C"}), 0) << msg_;
}

// Two sessions hold the same open table; one creates an index, the other
// finds it in the shared schema with its member indexed, and reads the
// postings that the first session's records put there.
TEST_F(Indexes, ASecondSessionSeesANewIndexAndReadsThroughIt) {
  int other = -1;
  char other_msg[SY_MSG_SIZE] = {};
  ASSERT_EQ(new_session_handle(other_msg, &other), 0) << other_msg;
  session_set_message_buffer(other, other_msg);
  C_STORAGE_FILE* theirs = aclb_acquire(other, vol_, "T");
  ASSERT_NE(theirs, nullptr) << other_msg;
  ASSERT_EQ(ftbl_load_schema(theirs, other, "T"), 0) << other_msg;
  ASSERT_EQ(theirs, table_);
  const C_TABLE_SCHEMA* s = ftbl_schema(theirs);
  EXPECT_EQ(s->fields[2].indexed, 0);
  EXPECT_EQ(schema_find_index(other_msg, s, "by_c"), -1);

  ASSERT_EQ(create("by_c", {"C"}), 0) << msg_;
  // The other session sees the index and its member indexed now.
  int at = schema_find_index(other_msg, s, "by_c");
  ASSERT_GE(at, 0) << other_msg;
  int n = 0;
  const T_INDEX_DESC* list = schema_indexes(s, &n);
  ASSERT_EQ(list[at].member_count, 1);
  int field = list[at].members[0];
  EXPECT_EQ(field, 2);
  EXPECT_EQ(__atomic_load_n(&s->fields[field].indexed, __ATOMIC_ACQUIRE), 1);

  // The first session stores records and posts the indexed field's terms,
  // as an insert does for an indexed field.
  const char* values[] = {"seoul", "busan", "seoul"};
  for (int i = 0; i < 3; i++) {
    int32_t rowid = -1, stored = -1;
    ASSERT_EQ(aclb_insert(table_, session_, "r", 1, nullptr, &rowid, &stored), 0) << msg_;
    std::string v = values[i];
    C_TABLE_SCHEMA* mine = schema();
    ASSERT_EQ(ftix_insert_terms(session_, mine->index_files[field], &mine->fields[field], v.data(), (int)v.size(), 1,
                                1, 1, rowid),
              0)
        << msg_;
  }
  // The other session reads the key's records through the index's field.
  C_POST_DESC* d = fpst_descriptor(s->index_files[field]);
  int32_t keys = 0;
  ASSERT_EQ(fpst_key_total(d, other, &keys), 0) << other_msg;
  std::vector<std::string> texts;
  std::vector<int32_t> seoul;
  for (int32_t k = 0; k < keys; k++) {
    char text[BTR_MAX_KEY_LEN + 1];
    ASSERT_EQ(fpst_key_text(d, other, k, text, sizeof text), 0) << other_msg;
    texts.push_back(text);
    if (strcmp(text, "seoul") == 0) {
      ASSERT_EQ(read_rowid_list(d, other, other_msg, k, 1 << 10, &seoul), 0);
    }
  }
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(seoul, (std::vector<int32_t>{0, 2}));

  // A drop by the other session is seen by the first.
  ASSERT_EQ(tidx_drop_index(theirs, other, "by_c"), 0) << other_msg;
  EXPECT_EQ(schema_find_index(msg_, schema(), "by_c"), -1);
  ftbl_release_schema(theirs, other);
  aclb_release(other, theirs);
  hnd_free_session(other_msg, other);
}

// The exports run on the open table a handle is bound to; their failures
// keep the worker's text.
TEST_F(Indexes, ExportsWorkOnTheBoundTable) {
  int th = -1;
  ASSERT_EQ(new_table_handle(msg_, session_, 0, &th), 0) << msg_;
  char err[SY_MSG_SIZE] = {};
  const char* fields[] = {"A", "b"};
  EXPECT_EQ(ts_table_create_index(err, th, (char*)"K", (char**)fields, 2), -1);
  EXPECT_STREQ(err, "table closed or not opened.");
  C_TABLE_HANDLE* t = find_table_handle(msg_, th);
  ASSERT_NE(t, nullptr) << msg_;
  t->table = table_;  // bound as an open does

  ASSERT_EQ(ts_table_create_index(err, th, (char*)"K", (char**)fields, 2), 0) << err;
  EXPECT_EQ(schema_find_index(msg_, schema(), "K"), 0);
  EXPECT_EQ(ts_table_create_index(err, th, (char*)"K2", (char**)fields, 33), -1);
  EXPECT_STREQ(err, "too many index fields (<= 32).");
  EXPECT_EQ(ts_table_drop_index(err, th, (char*)"A"), -1);
  EXPECT_STREQ(err, "index 'A' not exists.");
  ASSERT_EQ(ts_table_drop_index(err, th, (char*)"K"), 0) << err;
  EXPECT_EQ(schema_find_index(msg_, schema(), "K"), -1);
  int count = -1;
  ASSERT_EQ(ts_table_get_constraint_count(err, th, &count), 0) << err;
  EXPECT_EQ(count, 0);
  char name[CONSTRAINT_NAME_OUT_SIZE], text[CONSTRAINT_TEXT_OUT_SIZE];
  EXPECT_EQ(ts_table_format_constraint(err, th, 0, name, text), -1);
  EXPECT_STREQ(err, "consraint 0 not exists.");
  t->table = nullptr;
  EXPECT_EQ(hnd_free_table(msg_, th), 0) << msg_;
}

// A session reading the list without a lock while indexes are created
// and dropped always finds whole descriptors inside the array it took.
TEST_F(Indexes, ReadersOfTheListSeeWholeLists) {
  const C_TABLE_SCHEMA* s = schema();
  std::atomic<bool> done{false};
  std::atomic<long> bad{0}, reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      int n = 0;
      const T_INDEX_DESC* d = schema_indexes(s, &n);
      for (int i = 0; i < n; i++)
        if (memchr(d[i].name, 0, sizeof d[i].name) == nullptr || d[i].member_count < 1 ||
            d[i].member_count > MAX_N_INDEX_FIELD)
          bad++;
      reads++;
    }
  });
  // The reader is under way before the list changes, whatever the load on
  // the machine, so that its reads overlap the growth.
  while (reads.load() == 0) std::this_thread::yield();
  // Grows the list past a page and shrinks it again, twice.
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 45; i++) {
      std::string name = "r" + std::to_string(i);
      ASSERT_EQ(create(name.c_str(), {i % 2 ? "A" : "B"}), 0) << msg_;
    }
    for (int i = 0; i < 45; i++) {
      std::string name = "r" + std::to_string(i);
      ASSERT_EQ(tidx_drop_index(table_, session_, name.c_str()), 0) << msg_;
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(listed(s), (std::vector<Desc>{{"B", 1, {1}}, {"A", 1, {0}}}));
}

}  // namespace
