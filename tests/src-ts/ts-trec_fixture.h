// A table schema built in memory (no volume) with a record image over it
// and the product's zip module, for the tests of stored records and record
// images.
#ifndef TESTS_SRC_TS_TS_TREC_FIXTURE_H
#define TESTS_SRC_TS_TS_TREC_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-mod-zip.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trec1.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

struct MemField {
  const char* name;
  uint32_t flags;
};

// Fields as given; with composite members, a hidden key field is added as
// the last field the way a table definition adds it.
class MemSchema {
 public:
  MemSchema(const std::vector<MemField>& fields, const std::vector<int>& members = {}) {
    memset(&s_, 0, sizeof(s_));
    int n = (int)fields.size();
    bool hidden = members.size() >= 2;
    info_.resize(n + (hidden ? 1 : 0));
    for (int f = 0; f < n; f++) set(f, fields[f].name, fields[f].flags);
    if (hidden) set(n, HIDDEN_KEY_FIELD_NAME, FT_STRING | FT_VERBATIM | FT_PRIMARY | FT_UNIQUE);
    s_.fields = info_.data();
    s_.field_count = (int)info_.size();
    s_.declared_count = n;
    s_.key_member_count = (int)members.size();
    for (size_t i = 0; i < members.size(); i++) s_.key_members[i] = members[i];
    s_.primary_field = members.empty() ? -1 : hidden ? n : members[0];
    s_.rowid_field = -1;
    strcpy(s_.table_name, "T");
  }
  C_TABLE_SCHEMA* get() { return &s_; }
  T_FIELD_INFO& field(int f) { return info_[f]; }

 private:
  void set(int f, const char* name, uint32_t flags) {
    T_FIELD_INFO& fi = info_[f];
    memset(&fi, 0, sizeof(fi));
    fi.type.flags = flags;
    snprintf(fi.name, sizeof(fi.name), "%s", name);
    fi.value_source = -1;
    fi.ref_field = (uint16_t)f;
    fi.meta_record = -1;
  }
  C_TABLE_SCHEMA s_;
  std::vector<T_FIELD_INFO> info_;
};

// An image over a schema with the zip module of a data location of its
// own; freed when the object goes.
class Image {
 public:
  Image(C_TABLE_SCHEMA* s, C_ZIP_MODULE* zip) {
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(trec_init_record_image(&img_, msg, s, nullptr), 0) << msg;
    img_.zip = zip;
  }
  ~Image() { trec_free_record_image(&img_); }
  C_RECORD_IMAGE* operator->() { return &img_; }
  C_RECORD_IMAGE* get() { return &img_; }

 private:
  C_RECORD_IMAGE img_;
};

// The product's zip module from a data location of its own, at the
// configuration's default compression level.
class ZipCodec {
 public:
  ZipCodec() {
    dir_.install_product(ZIP_MODULE_FILE);
    mod_zip_init(&zip_, dir_.path());
    saved_level_ = ts_conf()->data_compression_level;
    ts_conf()->data_compression_level = 6;
  }
  ~ZipCodec() {
    ts_conf()->data_compression_level = saved_level_;
    mod_zip_free(&zip_);
  }
  C_ZIP_MODULE* get() { return &zip_; }

 private:
  ModuleDir dir_;
  C_ZIP_MODULE zip_;
  int saved_level_ = 0;
};

// Encodes one value per field (empty: null) into the image; the stored
// bytes are returned.
inline std::vector<uint8_t> trec_test_encode(C_RECORD_IMAGE* img, char* msg, const std::vector<std::string>& values,
                                             int language = 1, int charset = 1) {
  std::vector<const char*> v;
  std::vector<int32_t> n;
  for (const std::string& s : values) v.push_back(s.data()), n.push_back((int32_t)s.size());
  int32_t length = -1;
  EXPECT_EQ(trec_encode_record(img, msg, &img->stored, &length, v.data(), n.data(), (int)values.size(), language,
                               charset),
            0)
      << msg;
  img->stored_length = length < 0 ? 0 : length;
  const uint8_t* p = (const uint8_t*)img->stored.data;
  return std::vector<uint8_t>(p, p + img->stored_length);
}

// A field's value as text ("<none>" when there is none).
inline std::string trec_test_value(C_RECORD_IMAGE* img, char* msg, int f) {
  const char* v = nullptr;
  int32_t n = -1;
  EXPECT_EQ(trec_get_field_value(img, msg, f, &v, &n), 0) << msg;
  return v == nullptr || n < 0 ? std::string("<none>") : std::string(v, (size_t)n);
}

// The structural byte positions of a record just encoded into img from
// rec (its stored bytes are good): the width, every length entry, the NUL
// after a plain value and every byte of a compressed value's prefix.
inline std::vector<int> trec_test_structural_bytes(C_RECORD_IMAGE* img, const std::vector<std::string>& rec,
                                                   const std::vector<uint8_t>& good) {
  const C_TABLE_SCHEMA* s = img->schema;
  int w = good[0], n = s->field_count;
  std::vector<int> where = {0};
  for (int i = 0; i < w * n; i++) where.push_back(4 + i);
  int at = 4 + w * n;
  for (int f = 0; f < n; f++) {
    if (rec[f].empty()) continue;
    int32_t zl = trec_stored_length(img, f);
    if (s->fields[f].type.flags & FT_COMPRESS) {
      int plain = 0, prefix = 0;
      EXPECT_EQ(mod_zip_stored_length(good.data() + at, zl, &plain, &prefix), 0);
      for (int i = 0; i < prefix; i++) where.push_back(at + i);
      at += zl;
    } else {
      at += (int)rec[f].size();
      where.push_back(at++);  // the NUL
    }
  }
  EXPECT_EQ(at, (int)good.size());
  return where;
}

// The fields of the corruption tests (corrupt_records() fits them).
inline MemSchema corrupt_schema() {
  return MemSchema({{"T", FT_TEXT},
                    {"S", FT_STRING | FT_NULL},
                    {"Z1", FT_TEXT | FT_COMPRESS | FT_NULL},
                    {"B", FT_BLOB | FT_NULL},
                    {"Z2", FT_TEXT | FT_COMPRESS | FT_NULL},
                    {"Z3", FT_TEXT | FT_COMPRESS | FT_NULL},
                    {"U", FT_TEXT | FT_NULL}});
}

class ZipFixture : public ::testing::Test {
 protected:
  std::vector<uint8_t> encode(C_RECORD_IMAGE* img, const std::vector<std::string>& values, int language = 1,
                              int charset = 1) {
    return trec_test_encode(img, msg_, values, language, charset);
  }
  std::string value(C_RECORD_IMAGE* img, int f) { return trec_test_value(img, msg_, f); }

  ZipCodec codec_;
  C_ZIP_MODULE* zip_ptr() { return codec_.get(); }
  char msg_[SY_MSG_SIZE] = "";
};

// A text that compresses well and is not all one byte.
inline std::string compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "record " + std::to_string(s.size() % 97) + " ";
  s.resize(n);
  return s;
}

// The records of the corruption tests, over corrupt_schema(): every width
// of length entries, short and long compressed prefixes, values with NULs.
inline std::vector<std::vector<std::string>> corrupt_records() {
  std::string bin("a\0b\0c", 5);  // values may hold NULs of their own
  return {
      {"short", "", "tiny zipped text", bin, "", compressible(50), "x"},                     // width 1, 1-byte prefixes
      {std::string(300, 'w'), "key", compressible(1000), "", compressible(20000), "", ""},   // width 2, 2 and 4 bytes
      {"t", "", "", std::string(70000, 'v'), compressible(100), compressible(17000), "end"},  // width 4
  };
}

#endif
