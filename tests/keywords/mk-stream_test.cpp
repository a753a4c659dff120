// The file-input facility and the inspection texts of the keyword records:
// the term stream's bytes, the keyword listing, the merge tree dump, and the
// records of a text read from a file, which are those of the same text
// given as a string.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "keywords/mardok.h"
#include "keywords/mk-data.h"
#include "keywords/mk-stream.h"
#include "mk_dicfile.h"
#include "mk_fixture.h"

namespace {

// The record borrows its text and both arrays, which must outlive it. positions[i] and offsets[i]
// describe the same occurrence, for i below count.
_term_data record(const char* text, int count, uint16_t* positions, int32_t* offsets) {
  return _term_data{(char*)text, (int)strlen(text), count, positions, offsets};
}

// A single occurrence as it stands before merging: its position and offset go into the two pointer
// fields through sy_term_slot_of, so no arrays are set up for it.
_term_data found(const char* text, int32_t position, int32_t offset) {
  return _term_data{(char*)text, (int)strlen(text), 1, sy_term_slot_of(position), sy_term_slot_of(offset)};
}

// Reads back from the start what was written to f, then closes it, so a caller needs a new
// temporary file for its next dump.
std::string text_of(FILE* f) {
  fflush(f);
  rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// The low byte comes first whatever the host's byte order: 70000 is 0x11170 and gives 70 11 01 00
// in hex.
std::string le32(int32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }
std::string le16(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }

TEST(MkStream, TermStreamBytesAndFailures) {
  uint16_t p1[] = {3}, p2[] = {0, 7};
  int32_t o1[] = {12}, o2[] = {0, 70000};
  _term_data records[] = {record("ab", 1, p1, o1), record("word", 2, p2, o2)};
  std::string path = std::string(TQV_TEST_TMP) + "/mk-stream.bin";
  char msg[1024] = "";
  ASSERT_EQ(mardok_write_term_stream(msg, path.c_str(), records, 2), 0) << msg;
  // The stream has no header: the leading 2 is the length of "ab", not the number of records. Each
  // record is length, text without a terminator, count, then a 16-bit position and a 32-bit offset
  // for each occurrence, with no padding. The offset 70000 would not fit in 16 bits.
  std::string want = le32(2) + "ab" + le32(1) + le16(3) + le32(12) + le32(4) + "word" + le32(2) + le16(0) + le32(0) +
                     le16(7) + le32(70000);
  EXPECT_EQ(mkt::read_bytes(path), std::vector<uint8_t>(want.begin(), want.end()));
  // More than the writer's 8192 bytes arrive whole.
  std::vector<_term_data> many(3000, record("word", 2, p2, o2));
  ASSERT_EQ(mardok_write_term_stream(msg, path.c_str(), many.data(), 3000), 0) << msg;
  // A record takes 4 + 4 + 4 + 12 = 24 bytes, so 3000 of them make 72,000, more than eight full
  // buffers.
  EXPECT_EQ(mkt::read_bytes(path).size(), 3000u * (4 + 4 + 4 + 2 * 6));
  std::string nowhere = std::string(TQV_TEST_TMP) + "/no-such-folder/out.bin";
  EXPECT_EQ(mardok_write_term_stream(msg, nowhere.c_str(), records, 2), -5);
  EXPECT_NE(strstr(msg, "cannot create the term stream"), nullptr) << msg;
}

TEST(MkStream, KeywordListingAndTreeDump) {
  uint16_t p1[] = {3}, p2[] = {0, 7};
  int32_t o1[] = {12}, o2[] = {0, 70};
  _term_data records[] = {record("ab", 1, p1, o1), record("word", 2, p2, o2)};
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  mardok_list_keywords(f, records, 2);
  // Each line shows the text, its length in bytes, the count and the (position offset) pairs; an
  // empty line ends the listing.
  EXPECT_EQ(text_of(f), "[ab (2) 1{(3 12 )}]\n[word (4) 2{(0 0 ),(7 70 )}]\n\n");
  // b, a, b, c, an empty text: b under the root, a and c beside it.
  _term_data terms[] = {found("b", 0, 0), found("a", 1, 2), found("b", 2, 4), found("c", 3, 6), found("", 4, 8)};
  f = tmpfile();
  ASSERT_EQ(mardok_dump_merge_tree(f, terms, 5), 0);
  // A node prints its depth and text, then its R branch, then its L branch; a bare letter is an
  // empty branch. The root 000 holds b on its L side, and b holds the smaller a on R and the
  // greater c on L. The second b and the empty text add no node.
  EXPECT_EQ(text_of(f), "000 \nR L 001 b\nR 002 a\nR L L 002 c\nR L ");
  f = tmpfile();
  ASSERT_EQ(mardok_dump_merge_tree(f, terms, 0), 0);
  EXPECT_EQ(text_of(f), "000 \nR L ");
}

// A file's text gives the records the same text gives as a string, and the
// stream of them; a missing input or an output that cannot be made is -5.
TEST(MkStream, FileInputGivesTheStringsRecords) {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  ASSERT_EQ(MARDO_K_load_data(msg, mkt::fixture_dir("small").c_str(), &d), 0) << msg;
  ASSERT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
  // The full stop, the empty line and the repeated word make positions, offsets and merging
  // matter, since the file must agree with the string in all three.
  std::string text = mkt::ksc("학교 word other. 학교생활 word\n\nlast line word");
  std::string in = mkt::write_file("mk-stream-in.txt", text);
  mkt::Received from_string;
  ASSERT_EQ(MARDO_K_index_document_string(msg, x, mkt::keep_terms<true>, &from_string, text.c_str(), (int)text.size(),
                                          1, 1),
            0);
  ASSERT_GE(from_string.terms.size(), 3u);
  _term_data* records = nullptr;
  int32_t count = 0;
  ASSERT_EQ(mardok_collect_file_terms(msg, x, in.c_str(), 1, 1, &records, &count), 0) << msg;
  mkt::Received from_file;
  // The callback is called by hand so that the collected records take the same form as those of
  // the string call.
  mkt::keep_terms<true>(records, count, &from_file);
  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(from_file.terms.size(), from_string.terms.size());
  for (size_t i = 0; i < from_file.terms.size(); i++) {
    EXPECT_EQ(from_file.terms[i].text, from_string.terms[i].text);
    EXPECT_EQ(from_file.terms[i].positions, from_string.terms[i].positions) << from_file.terms[i].text;
    EXPECT_EQ(from_file.terms[i].offsets, from_string.terms[i].offsets) << from_file.terms[i].text;
  }
  std::string out = std::string(TQV_TEST_TMP) + "/mk-stream-out.bin";
  ASSERT_EQ(mardok_index_file_to_stream(msg, x, in.c_str(), 1, 1, out.c_str()), 0) << msg;
  std::vector<uint8_t> bytes = mkt::read_bytes(out);
  size_t at = 0, n = 0;
  // Walks the stream by its own lengths and counts. "word" found twice would move at by 4 + 4 + 4
  // + 6 * 2 = 24. A wrong size anywhere puts the next record out of step, and the walk must end
  // exactly on the last byte.
  while (at + 4 <= bytes.size()) {
    int32_t length = (int32_t)sy_get_le32(bytes.data() + at);
    std::string t((const char*)bytes.data() + at + 4, (size_t)length);
    int32_t c = (int32_t)sy_get_le32(bytes.data() + at + 4 + length);
    ASSERT_LT(n, from_string.terms.size());
    EXPECT_EQ(t, from_string.terms[n].text);
    EXPECT_EQ(c, from_string.terms[n].count);
    at += 4 + (size_t)length + 4 + 6 * (size_t)c;
    n++;
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(n, from_string.terms.size());
  EXPECT_EQ(mardok_collect_file_terms(msg, x, (in + ".missing").c_str(), 1, 1, &records, &count), -5);
  std::string nowhere = std::string(TQV_TEST_TMP) + "/no-such-folder/out.bin";
  EXPECT_EQ(mardok_index_file_to_stream(msg, x, in.c_str(), 1, 1, nowhere.c_str()), -5);
  // The extractor goes first, as it was created on the dictionary.
  MARDO_K_destroy_extractor(msg, x);
  MARDO_K_unload_data(msg, d);
}

}  // namespace
