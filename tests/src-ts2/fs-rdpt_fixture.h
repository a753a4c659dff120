// A small table for the posting readers: records stored once per test with
// their keys posted straight into the fields' inverted files, so that every
// posting's locations and post value are the test's own, and a posting
// reader on a handle of the table.
//
// Fields: 0 id STRING PRIMARY, 1 body TEXT, 2 tags TEXT LIST, 3 uni TEXT
// UNIVERSAL, 4 num INT32, 5 word STRING.
#ifndef TESTS_SRC_TS2_FS_RDPT_FIXTURE_H
#define TESTS_SRC_TS2_FS_RDPT_FIXTURE_H

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"
#include "tests/sys/sy-heap_fixture.h"

enum { F_ID, F_BODY, F_TAGS, F_UNI, F_NUM, F_WORD };

// One posting of a key with locations: rowid, post value, locations.
struct Post {
  int32_t rowid;
  int value;
  std::vector<uint16_t> locations;
};

class ReaderTable : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    saved_action_ = ts_conf()->keyword_stop_action;
    saved_threshold_ = ts_conf()->keyword_stop_threshold;
    ts_conf()->keyword_stop_action = 0;
    ts_conf()->keyword_stop_threshold = 0;
    const std::vector<FieldDef> fields = {{"id", "STRING PRIMARY"}, {"body", "TEXT"},  {"tags", "TEXT LIST"},
                                          {"uni", "TEXT UNIVERSAL"}, {"num", "INT32"}, {"word", "STRING"}};
    TableDefArgs a(fields, {});
    ASSERT_EQ(ftbl_create_table(session_, vol_, "T", a.names.data(), a.types.data(), a.field_count(), nullptr, 0), 0)
        << msg_;
    int th = -1;
    ASSERT_EQ(new_table_handle(msg_, session_, -1, &th), 0) << msg_;
    h_ = find_table_handle(msg_, th);
    ASSERT_EQ(ftbl_open_table(vol_, h_, "T", nullptr), 0) << msg_;
    // Every field but the key gets its index; the handle binds them when
    // it opens the table again.
    for (int f = F_BODY; f <= F_WORD; f++) {
      std::string name = std::string("ix_") + fields[f].name;
      const char* member = fields[f].name;
      ASSERT_EQ(tidx_create_index(h_->table, session_, name.c_str(), &member, 1), 0) << msg_;
    }
    ASSERT_EQ(ftbl_close_table(h_), 0) << msg_;
    ASSERT_EQ(ftbl_open_table(vol_, h_, "T", nullptr), 0) << msg_;
    image_.reset(new Image(ftbl_schema(h_->table), codec_.get()));
    ASSERT_EQ(rdpt_init(&r_, msg_, h_), 0);
  }
  void TearDown() override {
    ts_conf()->keyword_stop_action = saved_action_;
    ts_conf()->keyword_stop_threshold = saved_threshold_;
    rdpt_free(&r_);
    image_.reset();
    if (h_ != nullptr) ftbl_close_table(h_);
    TableFiles::TearDown();
  }
  C_TABLE_SCHEMA* s() { return ftbl_schema(h_->table); }
  C_SEARCH_CONTEXT* ctx() { return ts2ftbl_context(h_); }

  // Stores n records numbered from the next rowid: id "r<rowid>", num =
  // rowid; nothing is posted.
  void store(int n) {
    for (int i = 0; i < n; i++) {
      std::string id = "r" + std::to_string(stored_), num = std::to_string(stored_);
      std::vector<std::string> v = {id, "x", "x", "x", num, "x"};
      std::vector<const char*> p;
      std::vector<int32_t> len;
      for (const std::string& x : v) p.push_back(x.data()), len.push_back((int32_t)x.size());
      ASSERT_EQ(trec_set_insert_values(image_->get(), msg_, p.data(), len.data(), 1, 1), 0) << msg_;
      int32_t rowid = -1;
      ASSERT_EQ(trio_store_record_locked(session_, h_->table, image_->get(), 0, &rowid), 0) << msg_;
      ASSERT_EQ(rowid, stored_);
      stored_++;
    }
  }
  // Posts a key of a field with locations (TEXT fields) with each post's
  // own post value.
  void post(int field, const std::string& key, const std::vector<Post>& posts) {
    C_STORAGE_FILE* ix = s()->index_files[field];
    ASSERT_NE(ix, nullptr);
    T_FPST_STORE store;
    T_FPST_INDEX fx;
    ASSERT_EQ(fpst_store_bind(&store, ix, session_, &fx), 0) << msg_;
    T_FPST_DESC_WRITER dw;
    fpst_writer_bind(&dw, &fx, fpst_descriptor(ix), session_);
    for (const Post& p : posts)
      ASSERT_EQ(fpst_insert_post(&dw.w, msg_, key.data(), (int)key.size(), (int)p.locations.size(), p.value,
                                 p.locations.data(), p.rowid),
                0)
          << msg_;
  }
  // Posts a key of a field whose posts keep no locations (TEXT LIST,
  // STRING, numbers: the key text as the field's type encodes it). A text
  // field's keyword comes with a location, which its posts then drop.
  void post_key(int field, const std::string& value, const std::vector<int32_t>& rowids) {
    char kb[FVAL_KEY_SIZE];
    const char* key = nullptr;
    int n = 0;
    uint32_t flags = s()->fields[field].type.flags;
    static const uint16_t kOne[1] = {1};
    fval_encode_key(flags, value.data(), (int)value.size(), kb, &key, &n);
    for (int32_t rowid : rowids)
      ASSERT_EQ(ftix_insert_keyword(session_, s()->index_files[field], flags, std::string(key, (size_t)n).c_str(),
                                    rowid, kOne, 1),
                0)
          << msg_;
  }
  // "data", "database" and "datum" in body: records 0, 2, 3 and 5, record 2
  // under the first two keys.
  void post_dat_words() {
    post(F_BODY, "data", {{0, 0, {0}}, {2, 5, {3, 3, 9}}});
    post(F_BODY, "database", {{2, 2, {4}}, {3, 1, {7}}});
    post(F_BODY, "datum", {{5, 3, {1}}});
  }
  void trash(int32_t rowid) { ASSERT_EQ(tbox_put(sfile_get_trash_box(h_->table), session_, rowid), 0) << msg_; }

  // The locations of record i of a leaf.
  static std::vector<uint16_t> locations_of(const T_WORD_NODE& n, int i) {
    const uint16_t* l = wnode_record_locations(&n, i);
    return l == nullptr ? std::vector<uint16_t>() : std::vector<uint16_t>(l, l + n.loc_counts[i]);
  }
  static std::vector<int32_t> ids_of(const T_WORD_NODE& n) { return std::vector<int32_t>(n.ids, n.ids + n.count); }
  static std::vector<int32_t> ids_of(const int32_t* ids, int count) {
    return ids == nullptr ? std::vector<int32_t>() : std::vector<int32_t>(ids, ids + count);
  }

  ZipCodec codec_;
  std::unique_ptr<Image> image_;
  C_TABLE_HANDLE* h_ = nullptr;
  C_POSTING_READER r_ = {};
  int32_t stored_ = 0;
  int8_t saved_action_ = 0;
  int32_t saved_threshold_ = 0;
};

// The kernel's module table over a data location of the test's own, in
// place of the workspace's until the test ends. The configuration must be
// initialised (conf_init) before: the table checks every language's
// charsets. The workspace gets back what it had, a null table included,
// before the test's table is freed: a later test in the same process must
// never find the freed one as the kernel's.
struct KernelModules {
  ModuleDir dir;
  Heap heap{8, 1 << 20};
  C_MODULE_TABLE* table = nullptr;
  C_MODULE_TABLE* saved = nullptr;
  bool installed = false;
  int start(char* msg) {
    saved = wsp_current()->modules;
    int r = modtab_create(msg, &table, dir.path(), 30, &heap.h);
    wsp_current()->modules = table;
    installed = true;
    return r;
  }
  // Before the configuration is finalised.
  void stop() {
    if (installed) wsp_current()->modules = saved;
    installed = false;
    modtab_free(&table);
    saved = nullptr;
  }
  ~KernelModules() { stop(); }
};

// A leaf that gives its list back at the end of a test.
struct Leaf {
  T_WORD_NODE n = {};
  ~Leaf() { fdor_release_list(&n); }
};

#endif
