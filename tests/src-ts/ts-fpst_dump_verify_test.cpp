// Verification of posting lists, descriptions through the descriptor and
// the keyword preload, over a real index storage file.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-rowid.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

class FpstVerify : public FpstStore {
 protected:
  // Keys k00000.. with 1..n rowids each (key i holds i + 1 rowids: 3i,
  // 3i + 3, ...), long enough for chains on the last keys.
  void fill(int keys, int step = 1) {
    // The keys must exist before posts are merged into them. Key k gets k * step + 1 rowids: with
    // step 150, key 19 holds 2851, the last being 8550.
    add_keys(keys);
    T_FPST_INDEX ix = index();
    for (int k = 0; k < keys; k++) {
      std::vector<int32_t> r;
      for (int i = 0; i <= k * step; i++) r.push_back(3 * i);
      ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, k, r.data(), (int)r.size()), 0) << msg_;
    }
  }
  void set_count(int32_t k, int32_t count) {
    // The key is read first so that its head words go back unchanged; only the counts then
    // disagree with the stored posts.
    T_KEY_POSTS kp = key(k);
    ASSERT_EQ(btr_keydata_set4(session_, file_->btree, k, kp.head.w0, kp.head.w1, count, count), 0) << msg_;
  }
  int verify(int32_t first = 0, int32_t limit = 0, int verbose = 0) {
    // The highest rowid, 1 << 20, lies far above what the tests here store, so no post is skipped
    // for its rowid. The null list with length 0 excludes nothing.
    return fpst_verify_posts(desc_, session_, 1 << 20, first, limit, verbose, nullptr, 0);
  }
};

TEST_F(FpstVerify, SoundListsPass) {
  fill(20, 150);
  ASSERT_EQ(verify(), 0) << msg_;
  EXPECT_NE(log_text().find("all 20/20 key post verified.\n"), std::string::npos);
  ASSERT_EQ(verify(0, 0, 1), 0) << msg_;
  // The ordinal counts from 1 and the key number from 0, so key 19 is the 20th.
  EXPECT_NE(log_text().find("20th: key 19 (k00019) OK.\n"), std::string::npos);
}

TEST_F(FpstVerify, CorruptedCountIsCaughtEitherWay) {
  fill(12, 150);
  // Kept so that the true count can be put back at the end.
  const int32_t posts = key(7).post_count;
  set_count(7, posts + 1);  // a post went missing
  EXPECT_LT(verify(), 0);
  EXPECT_NE(std::string(msg_).find("IDX key 7 post chain corrupted"), std::string::npos) << msg_;
  EXPECT_NE(log_text().find("7th: key 7 (k00007) not OK.\n"), std::string::npos);
  // A count below the posts stored hides posts from counted reads.
  set_count(7, posts - 1);
  // Both directions must fail, but with different messages: too high a count is reported as a
  // corrupted chain, too low a one as corrupted key data.
  EXPECT_LT(verify(), 0);
  EXPECT_NE(std::string(msg_).find("IDX verify: key 7(k00007) data corrupted"), std::string::npos) << msg_;
  // With the true count back the list passes again, so the count was the only damage and the
  // failed runs changed nothing that matters to the check.
  set_count(7, posts);
  EXPECT_EQ(verify(), 0) << msg_;
}

TEST_F(FpstVerify, KeyLimitChecksOnlyThatMany) {
  fill(16);
  // Key 13 really holds 14 rowids. Starting at key 10, a limit of 3 covers keys 10 to 12 and
  // passes, while a limit of 4 reaches key 13 and fails.
  set_count(13, 99);
  ASSERT_EQ(verify(10, 3), 0) << msg_;
  EXPECT_NE(log_text().find("all 3/16 key post verified.\n"), std::string::npos);
  EXPECT_LT(verify(10, 4), 0);
}

TEST_F(FpstVerify, CountWithoutPostsAndHeadWithoutCount) {
  fill(3);
  T_KEY_POSTS kp = key(1);
  // Clears the counts but keeps the head, so the key still points at posts it claims not to have.
  // This gives 1, not a negative failure, both for the key alone and for the whole run.
  ASSERT_EQ(btr_keydata_set4(session_, file_->btree, 1, kp.head.w0, kp.head.w1, 0, 0), 0);
  EXPECT_EQ(fpst_verify_key_posts(desc_, session_, 1, 1 << 20, nullptr, 0), 1);
  EXPECT_NE(std::string(msg_).find("IDX key 1: post count=0 but post_rid=["), std::string::npos) << msg_;
  EXPECT_EQ(verify(), 1);
}

TEST_F(FpstVerify, RowidsBeyondTheTableAreLeftOut) {
  fill(5, 2);
  // Key 4 holds 0, 3, ..., 24; with 10 as the highest rowid the rest are
  // counted as skipped, not as missing.
  EXPECT_EQ(fpst_verify_key_posts(desc_, session_, 4, 10, nullptr, 0), 0) << msg_;
  // Key 4 does hold both of these rowids, and both are below the limit of 10; leaving them out
  // must not make the count look wrong.
  const int32_t excl[] = {3, 6};
  EXPECT_EQ(fpst_verify_key_posts(desc_, session_, 4, 10, excl, 2), 0) << msg_;
}

TEST_F(FpstVerify, DescriptionThroughTheDescriptor) {
  // Key 3 gets 4501 rowids, so its description covers a long list.
  fill(4, 1500);
  int length = 0;
  // Four keys are numbered 0 to 3, so key 4 is the first one out of range.
  EXPECT_LT(fpst_describe_chain(desc_, session_, 4, nullptr, 0, &length), 0);
  EXPECT_STREQ(msg_, "IDX key count = 4.");
  // The first call, with no buffer, only asks for the length. That length leaves out the
  // terminating zero, hence the extra byte in the second call.
  ASSERT_EQ(fpst_describe_chain(desc_, session_, 3, nullptr, 0, &length), 0) << msg_;
  std::vector<char> text((size_t)length + 1);
  ASSERT_EQ(fpst_describe_chain(desc_, session_, 3, text.data(), length + 1, &length), 0) << msg_;
  const std::string s(text.data());
  EXPECT_NE(s.find("KEYWORD     = 'k00003'\n"), std::string::npos) << s;
  char file_line[32];
  snprintf(file_line, sizeof file_line, "FILE %d\n", index_no_);
  EXPECT_NE(s.find(file_line), std::string::npos);
  // No frame may stay fixed after these calls, the refused one for key 4 included.
  EXPECT_EQ(fixed_frames(), 0);
}

class FpstVerifyUnique : public FpstStore {
 protected:
  // The test framework runs the constructor before SetUp, so the post type is already set for any
  // work done there.
  FpstVerifyUnique() { post_type_ = FPST_TYPE_UNIQUE; }
};

TEST_F(FpstVerifyUnique, UniqueKeys) {
  add_keys(3);
  T_FPST_INDEX ix = index();
  ASSERT_EQ(fpst_insert_unique_post(&ix, msg_, 0, "k00000", 5), 0) << msg_;
  ASSERT_EQ(fpst_insert_unique_post(&ix, msg_, 1, "k00001", 50), 0) << msg_;
  // The highest rowid is inclusive: key 1 holds 50, which passes with 50 and fails with 49.
  EXPECT_EQ(fpst_verify_posts(desc_, session_, 50, 0, 0, 0, nullptr, 0), 0) << msg_;
  EXPECT_LT(fpst_verify_posts(desc_, session_, 49, 0, 0, 0, nullptr, 0), 0);
  EXPECT_STREQ(msg_, "IDX key 1: invalid doc no 50 (unique post).");
  T_KEY_POSTS kp = key(0);
  // A unique key may hold one post at most, so a count of 2 must be refused even though the head
  // is intact.
  ASSERT_EQ(btr_keydata_set4(session_, file_->btree, 0, kp.head.w0, kp.head.w1, 2, 2), 0);
  EXPECT_LT(fpst_verify_unique_key(desc_, session_, 0, 50, nullptr, 0), 0);
  EXPECT_STREQ(msg_, "IDX key 0: post count = 2.");
  int length = 0;
  char text[32];
  // A unique key has no chain to describe, so the text is just its type.
  ASSERT_EQ(fpst_describe_chain(desc_, session_, 0, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "UNIQUE-typed\n");
}

class FpstLoadKeys : public FpstStore {
 protected:
  std::string write(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    return path;
  }
  // Each line carries more words after the keyword, to show that only the first word is loaded.
  // The zero-padded number makes every keyword here 7 characters long.
  static std::string lines(const char* prefix, int from, int n) {
    std::string s;
    char b[64];
    for (int i = from; i < from + n; i++) {
      snprintf(b, sizeof b, "%s%06d extra words\n", prefix, i);
      s += b;
    }
    return s;
  }
  int32_t total() {
    int32_t n = 0;
    EXPECT_EQ(fpst_key_total(desc_, session_, &n), 0) << msg_;
    return n;
  }
};

TEST_F(FpstLoadKeys, MainFileAndItsContinuations) {
  const std::string path = write("keys.txt", lines("w", 0, 25000));
  write("keys.txt.001", lines("x", 0, 10) + "w000005\n");  // one already present
  write("keys.txt.002", lines("y", 0, 10));
  write("keys.txt.004", lines("z", 0, 10));  // after a gap: never read
  testing::internal::CaptureStdout();
  ASSERT_EQ(fpst_load_keys(desc_, session_, path.c_str()), 0) << msg_;
  const std::string out = testing::internal::GetCapturedStdout();
  // Progress is reported at every 10000 keys, so the 25000 keys and the few in the continuations
  // give two lines.
  EXPECT_EQ(out, "10000 keys loaded.\n20000 keys loaded.\n");
  // 25000 from the main file and 10 from each of the two continuations; the repeated w000005 adds
  // no key and is no error.
  EXPECT_EQ(total(), 25020);
  int32_t k = -1;
  EXPECT_EQ(fpst_find_key(desc_, session_, &k, "y000009", 7), 0);
  // A result of 1 means not found, which here shows that the file after the gap was skipped.
  EXPECT_EQ(fpst_find_key(desc_, session_, &k, "z000000", 7), 1);
  EXPECT_EQ(fpst_find_key(desc_, session_, &k, "w000005 extra", 13), 1);
  // Loading adds keywords without posts, so key 0 serves as well when the lookups left k negative.
  T_KEY_POSTS kp = key(k >= 0 ? k : 0);
  EXPECT_EQ(kp.post_count, 0);
}

TEST_F(FpstLoadKeys, FailedInsertIsReported) {
  const std::string path = write("bad.txt", "alpha\n\nbeta\n");
  EXPECT_LT(fpst_load_keys(desc_, session_, path.c_str()), 0);
  EXPECT_NE(std::string(msg_).find("cannot insert a null keyword"), std::string::npos) << msg_;
  // The empty line stops the load: alpha, inserted before it, stays, and beta is never reached.
  EXPECT_EQ(total(), 1);
  EXPECT_LT(fpst_load_keys(desc_, session_, (dir_ + "/missing.txt").c_str()), 0);
  EXPECT_NE(std::string(msg_).find("cannot open file '"), std::string::npos) << msg_;
  // Without a descriptor there is nothing to load into, and the same file that failed above gives
  // 0.
  EXPECT_EQ(fpst_load_keys(nullptr, session_, path.c_str()), 0);
}

TEST_F(FpstLoadKeys, OverlongLineGivesOneKeyword) {
  const std::string path = write("long.txt", std::string(700, 'q') + "\nshort\n");
  ASSERT_EQ(fpst_load_keys(desc_, session_, path.c_str()), 0) << msg_;
  // The rest of the long line must not turn into further keywords: one key for it and one for the
  // short line.
  EXPECT_EQ(total(), 2);
}

}  // namespace
