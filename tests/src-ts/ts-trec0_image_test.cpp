// Record images: binding fields by name, setting values with the null check
// and the composite key, value evaluation of derived fields, and merging an
// update into a loaded record.
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-trec0-eval.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

// The fixture holds the helpers that the record image tests share, on top of what ZipFixture gives
// them, such as the message buffer msg_. A typical test binds fields, sets values, passes the
// stored form to a second image through reload() and compares what that one reads.
class RecordImage : public ZipFixture {
 protected:
  // The converters are set without naming an image, so they would carry over into the next test.
  // BuiltInConversionTakesPlainValuesOnly, for one, expects that none are installed.
  void TearDown() override {
    trec_set_value_converters(nullptr);
    ZipFixture::TearDown();
  }
  // Field numbers in binding order, with repeats kept, so a test can compare the whole binding at
  // once.
  std::vector<int> bound(C_RECORD_IMAGE* img) { return std::vector<int>(img->bound, img->bound + img->bound_count); }
  // Sets the values of the bound positions.
  int set(C_RECORD_IMAGE* img, const std::vector<std::string>& values, bool insert = true) {
    // The pointers lead into the caller's strings, which outlive the call. Values are matched to
    // fields by position in the binding, not by field number: after binding "Z A", the first
    // string belongs to Z. An empty string goes in with length 0.
    std::vector<const char*> v;
    std::vector<int32_t> n;
    for (const std::string& s : values) v.push_back(s.data()), n.push_back((int32_t)s.size());
    return insert ? trec_set_insert_values(img, msg_, v.data(), n.data(), 1, 1)
                  : trec_set_update_values(img, msg_, v.data(), n.data(), 1, 1);
  }
  // Loads the image's own stored form back, as a read of the record would.
  void reload(C_RECORD_IMAGE* img, C_RECORD_IMAGE* into) {
    // The buffer must have room before memcpy writes to it, and decoding needs both the bytes and
    // stored_length in place. A failed ASSERT returns from this helper alone; the calling test
    // goes on.
    ASSERT_EQ(sy_growbuf_reserve(&into->stored, img->stored_length), 0);
    memcpy(into->stored.data, img->stored.data, (size_t)img->stored_length);
    into->stored_length = img->stored_length;
    ASSERT_EQ(trec_decode_record(into, msg_), 0) << msg_;
  }
  // Goes by the schema and not by the binding, so fields left unbound appear too. For a composite
  // key schema the hidden key field comes last.
  std::vector<std::string> all(C_RECORD_IMAGE* img) {
    std::vector<std::string> out;
    for (int f = 0; f < img->schema->field_count; f++) out.push_back(value(img, f));
    return out;
  }
  // The index key of a member's first word, as the key index holds it.
  std::string member_key(const C_TABLE_SCHEMA* s, int f, const std::string& v) {
    char key[TOK_WORD_SIZE + FVAL_KEY_SIZE];
    int n = 0;
    // Without a blank, find() returns npos and substr() takes the whole value. "seoul city" gives
    // "seoul", and "busan" stays as it is.
    size_t w = v.find(' ');
    std::string first = v.substr(0, w);
    // EXPECT instead of ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(ftix_first_word_key(msg_, s->fields[f].name, s->fields[f].type.flags, first.data(), (int)first.size(),
                                  key, (int)sizeof key, &n),
              0)
        << msg_;
    return std::string(key, (size_t)n);
  }
};

// Members A (STRING) and C (INT32) of a composite key; PRIMARY is field 4.
MemSchema composite_table() {
  // The second list names the key members by field number, here A and C. Neither has FT_NULL,
  // while B and D do, so an insert may leave B and D empty.
  return MemSchema({{"A", FT_STRING}, {"B", FT_TEXT | FT_NULL}, {"C", FT_INT32}, {"D", FT_TEXT | FT_COMPRESS | FT_NULL}},
                   {0, 2});
}

// The search bounds a field's word places by its stored length only where
// the stored bytes are the text the index was cut from.
TEST(FieldStoresText, OnlyFieldsOfTheirOwnUnconvertedOrStoredAsEvaluated) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t format, kind;
    int ref_field;  // -1 its own
    int want;
  };
  // The 0x80 bit decides between two otherwise equal settings: format 4 alone means the stored
  // bytes are not yet the text that is read, while 0x80 | 4 means the conversion took place before
  // storing, so the answer is 1.
  const Case cases[] = {
      {"plain text", FT_TEXT, 0, 0, -1, 1},
      {"compressed", FT_TEXT | FT_COMPRESS, 0, 0, -1, 0},
      {"converted when read", FT_TEXT, 4, 0, -1, 0},
      {"converted when set", FT_TEXT, 0x80 | 4, 0, -1, 1},
      {"a local document", FT_TEXT, 0, 1, -1, 0},
      {"a remote document preloaded", FT_TEXT, 2, 0x80 | 2, -1, 1},
      {"read through another field", FT_TEXT, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a new schema, so no setting of the row before remains. B, field 1, is the one
    // under test; A is there for the row that reads through another field.
    MemSchema s({{"A", FT_TEXT}, {"B", c.flags}});
    s.field(1).value_format = c.format;
    s.field(1).ref_kind = c.kind;
    // With -1 the reference that MemSchema set up is left alone.
    if (c.ref_field >= 0) s.field(1).ref_field = (uint16_t)c.ref_field;
    EXPECT_EQ(trec_field_stores_text(s.get(), 1), c.want) << c.what;
  }
}

TEST_F(RecordImage, BindingByListText) {
  MemSchema s = composite_table();
  Image img(s.get(), zip_ptr());
  // A new image starts with all fields bound, the hidden key field 4 included.
  EXPECT_EQ(bound(img.get()), (std::vector<int>{0, 1, 2, 3, 4}));
  int count = -1;
  ASSERT_EQ(trec_bind_fields_text(img.get(), msg_, "*", &count), 0) << msg_;
  EXPECT_EQ(bound(img.get()), (std::vector<int>{0, 1, 2, 3}));  // the hidden key field is not declared
  // Blanks, tabs and line ends all separate names, also at both ends of the text. The list order
  // is kept, the key field can be named although "*" leaves it out, and a repeated name is bound
  // twice.
  ASSERT_EQ(trec_bind_fields_text(img.get(), msg_, " C\tPRIMARY\r\nA A ", &count), 0) << msg_;
  EXPECT_EQ(count, 4);
  EXPECT_EQ(bound(img.get()), (std::vector<int>{2, 4, 0, 0}));
  // Field count + 2 names fit; one more does not.
  EXPECT_EQ(trec_bind_fields_text(img.get(), msg_, "A B C D A B C", &count), 0) << msg_;
  // The schema has 5 fields with the hidden one, so the limit is 5 + 2 = 7 and the eighth name is
  // refused.
  EXPECT_EQ(trec_bind_fields_text(img.get(), msg_, "A B C D A B C D", &count), -1);
  EXPECT_STREQ(msg_, "too many fields (7).");
  // Names are compared with their case, so "b" does not find B.
  EXPECT_EQ(trec_bind_fields_text(img.get(), msg_, "A b", &count), -1);
  EXPECT_STREQ(msg_, "unknown field name 'b'.");
  EXPECT_EQ(bound(img.get()), (std::vector<int>{0, 1, 2, 3, 0, 1, 2}));  // failures keep the binding
}

TEST_F(RecordImage, BindingByNames) {
  MemSchema s = composite_table();
  Image img(s.get(), zip_ptr());
  const char* two[] = {"D", "B"};
  ASSERT_EQ(trec_bind_fields(img.get(), msg_, two, 2), 0) << msg_;
  EXPECT_EQ(bound(img.get()), (std::vector<int>{3, 1}));
  const char* five[] = {"A", "B", "C", "D", "A"};
  // The limit here is tighter than for a list text: the 4 declared fields, without the hidden key
  // field. Five names fail although each of them is known.
  EXPECT_EQ(trec_bind_fields(img.get(), msg_, five, 5), -1);
  EXPECT_STREQ(msg_, "too many fields to bind (5, 4).");
  const char* bad[] = {"A", "d"};
  EXPECT_EQ(trec_bind_fields(img.get(), msg_, bad, 2), -1);
  EXPECT_STREQ(msg_, "unknown field name 'd'.");
  EXPECT_EQ(bound(img.get()), (std::vector<int>{3, 1}));
}

TEST_F(RecordImage, InsertRefusesEmptyValuesOfFieldsWithoutNull) {
  MemSchema s({{"A", FT_TEXT | FT_NULL}, {"B", FT_STRING}, {"C", FT_TEXT}});
  Image img(s.get(), zip_ptr());
  // A may be empty because of FT_NULL. B and C are both at fault, and the message names the first
  // of them.
  EXPECT_EQ(set(img.get(), {"", "", ""}), -1);
  EXPECT_STREQ(msg_, "null value not allowed for field B (C9192).");
  // The same values pass as an update, because the null check belongs to the insert.
  EXPECT_EQ(set(img.get(), {"", "", ""}, false), 0) << msg_;
  EXPECT_EQ(img->stored_length, 7);
  ASSERT_EQ(set(img.get(), {"", "b", "c"}), 0) << msg_;
  Image back(s.get(), zip_ptr());
  reload(img.get(), back.get());
  EXPECT_EQ(all(back.get()), (std::vector<std::string>{"", "b", "c"}));
}

TEST_F(RecordImage, CompositeKeyIsTheMembersKeysEndToEnd) {
  MemSchema s = composite_table();
  Image img(s.get(), zip_ptr());
  int count = 0;
  ASSERT_EQ(trec_bind_fields_text(img.get(), msg_, "*", &count), 0) << msg_;
  // Four values for the four declared fields; the key is not given but built by the set. A and C
  // hold more than one word to show that just the first word of each goes into the key.
  ASSERT_EQ(set(img.get(), {"seoul city", "body", "42 more", compressible(500)}), 0) << msg_;
  std::string key = member_key(s.get(), 0, "seoul") + member_key(s.get(), 2, "42");
  // "seoul" alone has 5 bytes. This also guards against an expected key that is empty or lacks the
  // second member.
  EXPECT_GT(key.size(), 5u);
  Image back(s.get(), zip_ptr());
  reload(img.get(), back.get());
  EXPECT_EQ(value(back.get(), 4), key);
  const char* k = nullptr;
  int32_t n = 0;
  ASSERT_EQ(trec_get_primary_key(img.get(), msg_, &k, &n), 0) << msg_;
  EXPECT_EQ(std::string(k, (size_t)n), key);
  // The key is zero-terminated as well as counted.
  EXPECT_EQ(k[n], 0);
  EXPECT_EQ(trec_key_member_bound(img.get()), 1);

  // A is given but C is empty. C has no FT_NULL either, yet the message is about the key, so an
  // incomplete key is reported ahead of the null check.
  EXPECT_EQ(set(img.get(), {"seoul", "body", "", ""}), -1);
  EXPECT_STREQ(msg_, "composite key value incompletely specified.");
  // Without a member the key stays unset, and its field refuses the insert.
  ASSERT_EQ(trec_bind_fields_text(img.get(), msg_, "B D", &count), 0) << msg_;
  EXPECT_EQ(trec_key_member_bound(img.get()), 0);
  EXPECT_EQ(set(img.get(), {"b", "d"}), -1);
  EXPECT_STREQ(msg_, "null value not allowed for field A (C9192).");
}

TEST_F(RecordImage, KeyBuildChecksItsMembers) {
  MemSchema three({{"A", FT_STRING}, {"B", FT_STRING}, {"C", FT_STRING}}, {0, 1, 2});
  Image img(three.get(), zip_ptr());
  const char* values[] = {"a", "b"};
  const char* key = nullptr;
  int32_t n = 0;
  // The count must equal the number of key members: two values for three members are refused
  // before any key is made. The null in place of the lengths means that the values are
  // zero-terminated strings.
  EXPECT_EQ(trec_build_primary_key(img.get(), msg_, values, nullptr, 2, &key, &n), -1);
  EXPECT_STREQ(msg_, "check the composite key definition.");
  const char* with_empty[] = {"a", "", "c"};
  EXPECT_EQ(trec_build_primary_key(img.get(), msg_, with_empty, nullptr, 3, &key, &n), -1);
  EXPECT_STREQ(msg_, "composite key value incompletely specified.");
  // The buffer grows as members are added: a long first word.
  std::string longword(3000, 'x');
  const char* long_values[] = {longword.c_str(), "b b", "c"};
  // The second value "b b" adds the key of "b" alone, as the expected key below shows.
  ASSERT_EQ(trec_build_primary_key(img.get(), msg_, long_values, nullptr, 3, &key, &n), 0) << msg_;
  EXPECT_EQ(std::string(key, (size_t)n),
            member_key(three.get(), 0, longword) + member_key(three.get(), 1, "b") + member_key(three.get(), 2, "c"));

  MemSchema none({{"A", FT_STRING}});
  Image plain(none.get(), zip_ptr());
  EXPECT_EQ(trec_build_primary_key(plain.get(), msg_, values, nullptr, 1, &key, &n), -1);
  EXPECT_STREQ(msg_, "no primary key field defined.");
  // A schema without a key is no error when the key is asked for, unlike when one is to be built.
  // A caller has to look at the length, which is 0.
  ASSERT_EQ(trec_get_primary_key(plain.get(), msg_, &key, &n), 0);
  EXPECT_EQ(n, 0);

  MemSchema single({{"A", FT_STRING}, {"ID", FT_INT32 | FT_PRIMARY | FT_UNIQUE}}, {1});
  Image one(single.get(), zip_ptr());
  // With a single key field the key is the value itself, the text "77", and not an index key as
  // for composite members.
  ASSERT_EQ(set(one.get(), {"a", "77"}), 0) << msg_;
  ASSERT_EQ(trec_get_primary_key(one.get(), msg_, &key, &n), 0) << msg_;
  EXPECT_EQ(std::string(key, (size_t)n), "77");
  EXPECT_EQ(trec_is_key_member(one.get(), 1), 1);
  EXPECT_EQ(trec_is_key_member(one.get(), 0), 0);
}

// Converters that upper-case a value and count what they keep and free.
int g_kept = 0;
// The state and the output are the same block, so the text stays valid until free_upper() gets the
// state. The forced failure returns before anything is allocated or counted, which keeps g_kept
// balanced. The extra byte keeps the allocation from being empty for a value of length 0.
int upper_case(char* msg, int, int, int, const char*, const char* const*, const int32_t*, int, const char*,
               const char* value, int32_t length, void** state, const char** out, int32_t* out_length) {
  if (length == 4 && memcmp(value, "fail", 4) == 0) return sy_msg(msg, "converter broke.");
  char* p = (char*)malloc((size_t)length + 1);
  for (int i = 0; i < length; i++) p[i] = (char)toupper((unsigned char)value[i]);
  g_kept++;
  *state = p;
  *out = p;
  *out_length = length;
  return 0;
}
void free_upper(void* p) {
  g_kept--;
  free(p);
}

TEST_F(RecordImage, DerivedFieldsAreEvaluatedWhenSetOthersWhenRead) {
  T_TREC_VALUE_CONVERTERS c = {upper_case, free_upper, nullptr, nullptr};
  trec_set_value_converters(&c);
  MemSchema s({{"D", FT_TEXT}, {"L", FT_TEXT}, {"P", FT_TEXT | FT_NULL}});
  s.field(0).value_format = 0x80 | 4;  // DOC PRELOAD: evaluated when set
  s.field(1).value_format = 4;         // DOC: evaluated when read
  Image img(s.get(), zip_ptr());
  g_kept = 0;
  // D is converted here and stored as "DERIVED"; L is stored as "lazy" and converted when read.
  ASSERT_EQ(set(img.get(), {"derived", "lazy", "plain"}), 0) << msg_;
  EXPECT_EQ(g_kept, 0);  // states are freed once the values are stored
  Image back(s.get(), zip_ptr());
  reload(img.get(), back.get());
  EXPECT_EQ(back->stored_values[1], std::string("lazy"));  // stored as given
  // P comes back in upper case although it has no format, so an installed converter is not limited
  // to fields with one. L and P are converted during this read and keep one state each, which
  // makes the 2 below.
  EXPECT_EQ(all(back.get()), (std::vector<std::string>{"DERIVED", "LAZY", "PLAIN"}));
  EXPECT_EQ(g_kept, 2);
  reload(img.get(), back.get());  // a new load frees what the old one made
  EXPECT_EQ(g_kept, 0);

  // A failing conversion: a single blank and the converter's message.
  const char* out = nullptr;
  int32_t n = 0;
  const char* values[3] = {"", "", ""};
  int32_t lengths[3] = {0, 0, 0};
  EXPECT_EQ(trec_eval_field(img.get(), msg_, 0, values, lengths, "fail", 4, &out, &n), -1);
  EXPECT_STREQ(msg_, "converter broke.");
  EXPECT_EQ(std::string(out, (size_t)n), " ");
  EXPECT_EQ(set(img.get(), {"fail", "x", ""}), -1);
  EXPECT_STREQ(msg_, "converter broke.");
  EXPECT_EQ(g_kept, 0);
}

// A filter server that joins the table, field, format and argument values,
// and counts the texts it hands out and gets back.
int g_remote_texts = 0;
// Builds a text that shows each input in its place: table, field and format, then the arguments
// with a comma after each, then the field's own value. The text comes from strdup(), so
// free_remote() has to release it with free().
int join_remote(char* msg, const char* table, const char* field, const char* format, const char* const* sources,
                const int32_t* lengths, int count, const char* value, int32_t length, char** out,
                int32_t* out_length) {
  if (length == 4 && memcmp(value, "fail", 4) == 0) return sy_msg(msg, "server down.");
  std::string t = std::string(table) + "." + field + "/" + format + ":";
  for (int i = 0; i < count; i++) t += std::string(sources[i], (size_t)lengths[i]) + ",";
  t += std::string(value, (size_t)length);
  *out = strdup(t.c_str());
  *out_length = (int32_t)t.size();
  g_remote_texts++;
  return 0;
}
void free_remote(char* text) {
  g_remote_texts--;
  free(text);
}

TEST_F(RecordImage, RemoteFieldsAskTheFilterServerWithTheirArguments) {
  T_TREC_VALUE_CONVERTERS c = {nullptr, nullptr, join_remote, free_remote};
  trec_set_value_converters(&c);
  MemSchema s({{"A", FT_TEXT}, {"B", FT_TEXT}, {"R", FT_TEXT}, {"C", FT_TEXT | FT_NULL}});
  s.field(2).ref_kind = 0x80 | 2;  // REMOTE PRELOAD
  s.field(2).value_format = 2;     // HTML
  s.field(3).ref_field = 0;        // C reads A
  int32_t args[] = {1, 3};
  // One entry per field, in field order; those without arguments stay null with count 0. The
  // schema is given a bare pointer, so the vector and args must live as long as the images use
  // them.
  std::vector<T_ARG_FIELDS> arg_fields(4, T_ARG_FIELDS{nullptr, 0});
  arg_fields[2] = {args, 2};
  s.get()->arg_fields = arg_fields.data();
  Image img(s.get(), zip_ptr());
  g_remote_texts = 0;
  ASSERT_EQ(set(img.get(), {"a", "b", "url", "c"}), 0) << msg_;
  EXPECT_EQ(g_remote_texts, 0);
  Image back(s.get(), zip_ptr());
  reload(img.get(), back.get());
  // An argument is read through its reference field, as every field is.
  EXPECT_EQ(value(back.get(), 2), "T.R/HTML:b,a,url");
  EXPECT_EQ(set(img.get(), {"a", "b", "fail", "c"}), -1);
  EXPECT_STREQ(msg_, "server down.");
  EXPECT_EQ(g_remote_texts, 0);
}

TEST_F(RecordImage, BuiltInConversionTakesPlainValuesOnly) {
  MemSchema s({{"D", FT_TEXT}, {"I", FT_IMAGE}});
  s.field(0).value_format = 0x80 | 4;
  s.field(1).value_format = 0x80 | 4;  // an image keeps its bytes
  Image img(s.get(), zip_ptr());
  // No converters are installed in this test. The 132 in the message is D's format, 0x80 | 4 = 128
  // + 4.
  EXPECT_EQ(set(img.get(), {"doc", "img"}), -1);
  EXPECT_STREQ(msg_, "reference conversion not installed (132, 0).");
  s.field(0).value_format = 0;
  ASSERT_EQ(set(img.get(), {"doc", "img"}), 0) << msg_;
  EXPECT_EQ(all(img.get()), (std::vector<std::string>{"doc", "img"}));
}

TEST_F(RecordImage, MergeKeepsOldValuesAndTheKey) {
  MemSchema s = composite_table();
  Image old_img(s.get(), zip_ptr());
  int count = 0;
  std::string big = compressible(60000);  // far longer expanded than stored
  ASSERT_EQ(trec_bind_fields_text(old_img.get(), msg_, "*", &count), 0) << msg_;
  ASSERT_EQ(set(old_img.get(), {"busan", "old body", "7", big}), 0) << msg_;
  ASSERT_LT(old_img->stored_length, 2000);
  std::string key = member_key(s.get(), 0, "busan") + member_key(s.get(), 2, "7");

  // An update of a field that is no key member.
  Image loaded(s.get(), zip_ptr());
  reload(old_img.get(), loaded.get());
  Image upd(s.get(), zip_ptr());
  ASSERT_EQ(trec_bind_fields_text(upd.get(), msg_, "B", &count), 0) << msg_;
  // Set as an update, since an insert would refuse the unbound A and C, which have no FT_NULL.
  ASSERT_EQ(set(upd.get(), {"new body"}, false), 0) << msg_;
  // The merge changes its first image and takes the second as the source. Reloading from the
  // result checks the merged stored form and not just the values in memory.
  ASSERT_EQ(trec_merge_update(loaded.get(), msg_, upd.get()), 0) << msg_;
  Image merged(s.get(), zip_ptr());
  reload(loaded.get(), merged.get());
  EXPECT_EQ(all(merged.get()), (std::vector<std::string>{"busan", "new body", "7", big, key}));

  // An empty key text given for the key field keeps the old one as well.
  ASSERT_EQ(trec_bind_fields_text(upd.get(), msg_, "PRIMARY B", &count), 0) << msg_;
  ASSERT_EQ(set(upd.get(), {"", "again"}, false), 0) << msg_;
  ASSERT_EQ(trec_merge_update(merged.get(), msg_, upd.get()), 0) << msg_;
  // Read without a reload: after a merge the image's own values are current too, and the next
  // merge below builds on them directly.
  EXPECT_EQ(all(merged.get()), (std::vector<std::string>{"busan", "again", "7", big, key}));

  // An update of a member rebuilds the key from the merged values.
  ASSERT_EQ(trec_bind_fields_text(upd.get(), msg_, "C", &count), 0) << msg_;
  ASSERT_EQ(set(upd.get(), {"8"}, false), 0) << msg_;
  ASSERT_EQ(trec_merge_update(merged.get(), msg_, upd.get()), 0) << msg_;
  Image again(s.get(), zip_ptr());
  reload(merged.get(), again.get());
  // The old "busan" and the new "8" make up the key. Keeping the old key here would leave it at
  // odds with the field values.
  EXPECT_EQ(all(again.get()),
            (std::vector<std::string>{"busan", "again", "8", big,
                                      member_key(s.get(), 0, "busan") + member_key(s.get(), 2, "8")}));
  EXPECT_EQ(again->language, 1);
}

TEST_F(RecordImage, BoundValuesAndCopiedSlots) {
  MemSchema s({{"A", FT_TEXT}, {"B", FT_TEXT | FT_NULL}, {"Z", FT_TEXT | FT_COMPRESS}});
  Image img(s.get(), zip_ptr());
  int count = 0;
  // B stays unbound, which the insert accepts because B has FT_NULL.
  ASSERT_EQ(trec_bind_fields_text(img.get(), msg_, "Z A", &count), 0) << msg_;
  std::string z = compressible(400);
  ASSERT_EQ(set(img.get(), {z, "a"}), 0) << msg_;
  Image back(s.get(), zip_ptr());
  reload(img.get(), back.get());
  ASSERT_EQ(trec_bind_fields_text(back.get(), msg_, "Z A", &count), 0) << msg_;
  const char* v[2];
  int32_t n[2];
  int language = 0, charset = 0;
  // The values arrive in binding order, so v[0] is Z, field 2, in its expanded form, and v[1] is
  // A.
  ASSERT_EQ(trec_get_bound_values(back.get(), msg_, v, n, &language, &charset), 0) << msg_;
  EXPECT_EQ(std::string(v[0], (size_t)n[0]), z);
  EXPECT_EQ(std::string(v[1], (size_t)n[1]), "a");
  EXPECT_EQ(language, 1);
  // These are field numbers and do not depend on the binding: B, which is not bound, gives length
  // 0, and A comes second.
  int32_t fields[] = {1, 0};
  ASSERT_EQ(trec_get_values_of_fields(back.get(), msg_, fields, 2, v, n), 0) << msg_;
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(std::string(v[1], (size_t)n[1]), "a");

  Image copy(s.get(), zip_ptr());
  trec_copy_image_slots(copy.get(), back.get());
  EXPECT_EQ(bound(copy.get()), (std::vector<int>{2, 0}));
  // For two char pointers EXPECT_EQ compares addresses, not text. As the copy points at the values
  // of back, back must stay loaded while the copy is read.
  EXPECT_EQ(copy->values[2], back->values[2]);  // shared, not copied
  EXPECT_EQ(value(copy.get(), 0), "a");
}

}  // namespace
