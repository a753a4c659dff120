// An open table whose records are stored with their index terms, and a
// model of the records (each field's value, language, charset and state)
// from which every indexed field's inverted file is predicted: the terms
// the field indexer yields for the values of the records not deleted for
// good. For the tests of record delete and update.
//
// Words are cut by the plain word cutter; IMAGE values yield image keys of
// their bytes (array A the first three, B the next two) and AUDIO values
// one code per distinct byte, located at each of its positions.
#ifndef TESTS_SRC_TS_TS_RECORD_TABLE_FIXTURE_H
#define TESTS_SRC_TS_TS_RECORD_TABLE_FIXTURE_H

#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-ftix_index_model.h"
#include "tests/src-ts/ts-ftix_word_cutter.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace record_table {

inline int index_image(char* msg, const T_FIELD_INFO* field, const char* value, int length,
                       const T_TERM_SINKS* sinks) {
  (void)msg, (void)field;
  int a = length < 3 ? length : 3;
  int b = length - a < 2 ? length - a : 2;
  if (length == 0) return 1;
  sinks->image((const uint8_t*)value, a, (const uint8_t*)value + a, b, sinks->user);
  return 0;
}

inline int index_audio(char* msg, const T_FIELD_INFO* field, const char* value, int length,
                       const T_TERM_SINKS* sinks) {
  (void)msg, (void)field;
  std::vector<uint32_t> codes;
  std::vector<std::vector<uint16_t>> at;
  for (int i = 0; i < length; i++) {
    uint32_t c = (uint8_t)value[i] * 0x01010101u;
    size_t k = 0;
    while (k < codes.size() && codes[k] != c) k++;
    if (k == codes.size()) {
      codes.push_back(c);
      at.emplace_back();
    }
    at[k].push_back((uint16_t)(i + 1));
  }
  if (codes.empty()) return 1;
  std::vector<int32_t> counts;
  std::vector<const uint16_t*> locs;
  for (auto& l : at) {
    counts.push_back((int32_t)l.size());
    locs.push_back(l.data());
  }
  sinks->audio(codes.data(), counts.data(), locs.data(), (int)codes.size(), sinks->user);
  return 0;
}

class MediaIndexers {
 public:
  MediaIndexers() { ftix_set_media_indexers(index_image, index_audio); }
  ~MediaIndexers() { ftix_set_media_indexers(nullptr, nullptr); }
};

}  // namespace record_table

// Stores a record of the declared fields' values and posts its terms into
// every indexed field's inverted file; the rowid, or -1 with the message.
// *stored gets every field's value as stored (the hidden key's too).
inline int32_t store_with_terms(int session, C_STORAGE_FILE* table, const std::vector<std::string>& v, int language,
                                std::vector<std::string>* stored) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  char* msg = session_message_buffer(session);
  Image im(s, nullptr);
  int bound = 0;
  std::vector<const char*> p;
  std::vector<int32_t> n;
  for (const std::string& x : v) {
    p.push_back(x.data());
    n.push_back((int32_t)x.size());
  }
  int32_t rowid = -1;
  if (trec_bind_fields_text(im.get(), msg, "*", &bound) < 0 ||
      trec_set_insert_values(im.get(), msg, p.data(), n.data(), language, 1) < 0 ||
      trio_store_record_locked(session, table, im.get(), 0, &rowid) < 0)
    return -1;
  stored->clear();
  for (int f = 0; f < s->field_count; f++) {
    const char* value = nullptr;
    int32_t length = 0;
    if (trec_get_field_value(im.get(), msg, f, &value, &length) < 0) return -1;
    stored->emplace_back(value, (size_t)length);
    if (!s->fields[f].indexed) continue;
    std::string copy = stored->back();
    if (ftix_insert_terms(session, s->index_files[f], &s->fields[f], copy.data(), (int)copy.size(), 1, language, 1,
                          rowid) < 0)
      return -1;
  }
  return rowid;
}

// Every field's stored value of a record, read back; false with the
// message when the load fails.
inline bool load_values(int session, C_STORAGE_FILE* table, int32_t rowid, std::vector<std::string>* out) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  char* msg = session_message_buffer(session);
  Image im(s, nullptr);
  out->clear();
  if (trio_load_record(session, table, im.get(), rowid) != 0) return false;
  for (int f = 0; f < s->field_count; f++) {
    const char* value = nullptr;
    int32_t length = 0;
    if (trec_get_field_value(im.get(), msg, f, &value, &length) < 0) return false;
    out->emplace_back(value, (size_t)length);
  }
  return true;
}

class RecordTable : public TableFiles {
 protected:
  enum State { kLive, kTrashed, kWiped };
  struct Row {
    std::vector<std::string> values;  // every field's, the hidden key's too
    int language = 1;
    int charset = 1;
    State state = kLive;
  };

  void TearDown() override {
    image_.reset();
    TableFiles::TearDown();
  }
  // Defines and opens table T with an index on each named field.
  void make(const std::vector<FieldDef>& fields, const std::vector<std::string>& indexed,
            const std::vector<ConsDef>& constraints = {}) {
    ASSERT_EQ(define("T", fields, constraints), 0) << msg_;
    ASSERT_EQ(open_table("T"), 0) << msg_;
    for (const std::string& f : indexed) {
      const char* member = f.c_str();
      std::string name = "ix_" + f;
      ASSERT_EQ(tidx_create_index(table_, session_, name.c_str(), &member, 1), 0) << msg_;
    }
    image_.reset(new Image(schema(), nullptr));
  }
  C_RECORD_IMAGE* img() { return image_->get(); }
  int fields() { return schema()->field_count; }

  void bind(const char* list) {
    int bound = 0;
    ASSERT_EQ(trec_bind_fields_text(img(), msg_, list, &bound), 0) << msg_;
  }
  // Sets the bound fields' values (in bound order) in update mode.
  void set_update(const std::vector<std::string>& v, int language = 1, int charset = 1) {
    std::vector<const char*> p;
    std::vector<int32_t> n;
    for (const std::string& s : v) {
      p.push_back(s.data());
      n.push_back((int32_t)s.size());
    }
    ASSERT_EQ(trec_set_update_values(img(), msg_, p.data(), n.data(), language, charset), 0) << msg_;
  }

  // Stores a record of the declared fields' values and posts its terms.
  int32_t insert(const std::vector<std::string>& v, int language = 1) {
    Row row;
    row.language = language;
    int32_t rowid = store_with_terms(session_, table_, v, language, &row.values);
    EXPECT_GE(rowid, 0) << msg_;
    model_[rowid] = row;
    return rowid;
  }
  // The stored values of every field of a record, read back.
  std::vector<std::string> stored(int32_t rowid) {
    std::vector<std::string> out;
    EXPECT_TRUE(load_values(session_, table_, rowid, &out)) << msg_;
    return out;
  }

  // What field f's inverted file must hold by the model.
  IndexPosts predicted(int f) {
    IndexPosts want;
    const T_FIELD_INFO* field = &schema()->fields[f];
    for (auto& [rowid, row] : model_) {
      if (row.state == kWiped) continue;
      EXPECT_GE(model_add_value(session_, field, row.values[(size_t)f], rowid, &want, row.language, row.charset), 0)
          << msg_;
    }
    return want;
  }
  // Every indexed field's inverted file holds exactly the model's terms,
  // and every record not wiped holds the model's values.
  void expect_exact(const char* step) {
    SCOPED_TRACE(step);
    for (int f = 0; f < fields(); f++) {
      if (!schema()->fields[f].indexed) continue;
      SCOPED_TRACE(schema()->fields[f].name);
      EXPECT_EQ(read_index(schema()->index_files[f], session_, msg_), predicted(f));
    }
    for (auto& [rowid, row] : model_) {
      int state = -1;
      T_RECORD_ADDR addr;
      ASSERT_EQ(aclb_get_state(table_, session_, rowid, &addr, &state), 0) << msg_;
      EXPECT_EQ(state, row.state == kLive ? ACLB_LIVE : row.state == kTrashed ? ACLB_TRASHED : ACLB_WIPED) << rowid;
      if (row.state != kWiped) {
        EXPECT_EQ(stored(rowid), row.values) << rowid;
      }
    }
  }
  int32_t live_count() {
    int32_t n = -1;
    EXPECT_EQ(ftbl_get_record_count(session_, table_, &n), 0) << msg_;
    return n;
  }
  int32_t stored_count() {
    int32_t n = -1;
    EXPECT_EQ(parr_get_stored_count(session_, vol_, table_->entry.file_no, table_->entry.addr_array_header, &n), 0)
        << msg_;
    return n;
  }

  std::map<int32_t, Row> model_;
  std::unique_ptr<Image> image_;
  PlainWordCutter cutter_;
  record_table::MediaIndexers media_;
};

#endif
