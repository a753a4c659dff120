// Reading a key's posts before a change: what a failed read and a key that
// counts posts it does not hold give, with IGNORE_POST_CORRUPTION off and
// on, in the message, the log and the changes that read first.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "tests/src-ts/ts-fpst_post_fixture.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"
#include "tests/src-ts/ts-log_capture.h"

namespace {

// IGNORE_POST_CORRUPTION for one scope.
class IgnoreCorruption {
 public:
  explicit IgnoreCorruption(bool on) : was_(ts_conf()->ignore_post_corruption) {
    ts_conf()->ignore_post_corruption = on ? 1 : 0;
  }
  ~IgnoreCorruption() { ts_conf()->ignore_post_corruption = was_; }
  IgnoreCorruption(const IgnoreCorruption&) = delete;
  IgnoreCorruption& operator=(const IgnoreCorruption&) = delete;

 private:
  uint8_t was_;
};

// The keyword seam of the test index has no text look-up of its own.
int text_of(void* c, char*, int32_t key, char* buf, int size) {
  for (auto& [text, k] : ((MemKeywords*)c)->by_text)
    if (k == key) {
      snprintf(buf, (size_t)size, "%s", text.c_str());
      return 0;
    }
  return -1;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DiskPost : public ::testing::Test {
 protected:
  TextIndex t;
  LogCapture log{"diskpost"};

  DiskPost() { t.w.key_text = text_of; }

  // "cat" with posts of rowids 1, 2, 3 in one record, counting `count`
  // posts; its key number.
  int32_t short_key(int32_t count) {
    for (int32_t r : {1, 2, 3}) EXPECT_EQ(0, t.insert("cat", r, {(uint16_t)r})) << t.msg;
    int32_t k = t.key("cat");
    t.file.keys[(size_t)k].post_count = count;
    return k;
  }
  // "ghost", counting `count` posts and `occ` occurrences without a head.
  int32_t headless_key(int32_t count, int32_t occ) {
    T_KEY_POSTS kp = {{-1, 0}, count, occ, -1};
    int32_t k;
    EXPECT_EQ(0, t.words.create(&t.words, t.msg, "ghost", 5, &kp, &k));
    return k;
  }
  // Reads the key as a change does first; the rowids read in *got.
  int read(int32_t k, std::vector<int32_t>* got) {
    T_KEY_POSTS kp = t.file.keys.at((size_t)k);
    T_POST_ARRAYS a;
    EXPECT_EQ(0, fpst_post_arrays_alloc(&t.w, t.msg, &a, kp.post_count, "test"));
    int records = -1;
    int rc = fpst_read_disk_post(&t.w, t.msg, k, &kp, &a, &records);
    got->assign(a.rowids, a.rowids + a.n);
    fpst_post_arrays_free(&t.w, &a);
    return rc;
  }
};

// A chain that holds fewer posts than its count is a failed read with the
// switch off (the reader's message kept, the failure logged); with it on
// the posts found are what the change works with.
TEST_F(DiskPost, ShortChainFailsOrGivesThePostsFound) {
  int32_t k = short_key(5);
  std::vector<int32_t> got;
  {
    IgnoreCorruption off(false);
    EXPECT_EQ(-1, read(k, &got));
    EXPECT_STREQ(t.msg, "IDX key 0 post chain corrupted (3+0=3, 5).");
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(has(log.text(), "cannot read post data (key 0) (C6220).\n")) << log.text();
    EXPECT_TRUE(has(log.text(), "failed to read disk post (5,3).\n")) << log.text();
  }
  t.msg[0] = '\0';
  {
    IgnoreCorruption on(true);
    EXPECT_EQ(0, read(k, &got)) << t.msg;
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), got);
  }
}

// A count without any posts: with the switch off the key is reported by
// number and text with what was read; a message already waiting in the
// buffer is left as the one that tells; without a text seam the text is
// empty. With the switch on the change gets no posts and no complaint.
TEST_F(DiskPost, CountWithoutPostsIsReportedUnlessIgnored) {
  int32_t k = headless_key(4, 6);
  std::vector<int32_t> got;
  struct Case {
    bool ignore;
    bool seam;
    const char* before;
    int rc;
    const char* msg;
  } cases[] = {
      {false, true, "", -1, "IDX key 0(ghost): data corrupted (4,6)-(0,0)."},
      {false, false, "", -1, "IDX key 0(): data corrupted (4,6)-(0,0)."},
      {false, true, "earlier failure.", -1, "earlier failure."},
      {true, true, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    LogCapture fresh("diskpost");
    IgnoreCorruption sw(c.ignore);
    t.w.key_text = c.seam ? text_of : nullptr;
    snprintf(t.msg, sizeof t.msg, "%s", c.before);
    EXPECT_EQ(c.rc, read(k, &got));
    EXPECT_STREQ(t.msg, c.msg);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(c.rc < 0, has(fresh.text(), "key 0 data corrupted (4,6).\n")) << fresh.text();
    EXPECT_FALSE(has(fresh.text(), "failed to read disk post")) << fresh.text();
  }
}

// A page that cannot be read fails the read whatever the switch says: the
// posts it holds must not vanish from the key in the rewrite that follows.
TEST_F(DiskPost, PageThatCannotBeReadFailsAndIsLogged) {
  int32_t k = short_key(3);
  t.file.fail_fix = t.file.keys[(size_t)k].head.w0;
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    LogCapture fresh("diskpost");
    IgnoreCorruption sw(ignore);
    t.msg[0] = '\0';
    std::vector<int32_t> got;
    EXPECT_EQ(-1, read(k, &got));
    EXPECT_TRUE(has(t.msg, "cannot read page")) << t.msg;
    EXPECT_TRUE(has(fresh.text(), "failed to read disk post (3,3).\n")) << fresh.text();
  }
}

// The changes that read a key first: with the switch on they go on with
// the posts found and leave the key counting what it holds; with it off
// they fail and leave the key as it was.
TEST_F(DiskPost, ChangesGoOnWithThePostsFoundOnlyWhenIgnored) {
  struct Case {
    const char* change;
    std::vector<int32_t> after;
  } cases[] = {
      {"remove", {1, 3}},
      {"insert", {1, 2, 3, 7}},
  };
  for (const Case& c : cases) {
    for (bool ignore : {false, true}) {
      SCOPED_TRACE(std::string(c.change) + (ignore ? " ignored" : ""));
      TextIndex x;
      x.w.key_text = text_of;
      for (int32_t r : {1, 2, 3}) ASSERT_EQ(0, x.insert("cat", r, {(uint16_t)r})) << x.msg;
      int32_t k = x.key("cat");
      x.file.keys[(size_t)k].post_count = 5;
      const T_KEY_POSTS before = x.file.keys[(size_t)k];
      IgnoreCorruption sw(ignore);
      int rc;
      if (std::string(c.change) == "remove") {
        const int32_t gone[] = {2};
        rc = fpst_remove_rowids_by_rewrite(&x.w, x.msg, k, before.head, gone, 1);
      } else {
        const uint16_t loc = 9;
        uint8_t entry[FPST_ENTRY_MAX];
        int len;
        ASSERT_EQ(0, fpst_encode_post(x.msg, 0, 1, 0, &loc, entry, &len));
        const int32_t added[] = {7};
        rc = fpst_insert_rowids_by_rewrite(&x.w, x.msg, k, entry, added, 1);
      }
      const T_KEY_POSTS now = x.file.keys[(size_t)k];
      if (ignore) {
        EXPECT_EQ(0, rc) << x.msg;
        EXPECT_EQ(c.after, rowids_of(&x, k));
        EXPECT_EQ((int32_t)c.after.size(), now.post_count);
      } else {
        EXPECT_EQ(-1, rc);
        EXPECT_STREQ(x.msg, "IDX key 0 post chain corrupted (3+0=3, 5).");
        EXPECT_EQ(before.head.w0, now.head.w0);
        EXPECT_EQ(before.head.w1, now.head.w1);
        EXPECT_EQ(5, now.post_count);
      }
    }
  }
}

// The reorder of a key that counts posts without a head fails with the
// key's text when the switch is off, and leaves the key alone when on.
TEST_F(DiskPost, ReorderOfACountWithoutPosts) {
  int32_t k = headless_key(4, 6);
  {
    IgnoreCorruption off(false);
    EXPECT_EQ(-1, fpst_reorder_key_posts(&t.w, t.msg, k));
    EXPECT_STREQ(t.msg, "IDX key 0(ghost): data corrupted (4,6)-(0,0).");
    EXPECT_TRUE(has(log.text(), "key 0 data corrupted (4,6).\n")) << log.text();
  }
  t.msg[0] = '\0';
  IgnoreCorruption on(true);
  EXPECT_EQ(0, fpst_reorder_key_posts(&t.w, t.msg, k)) << t.msg;
  EXPECT_EQ(4, t.file.keys[(size_t)k].post_count);
}

// Writers over a real index name the key by its keyword from the key
// directory, both the descriptor's writer and the indexing writer.
class DiskPostDesc : public FpstStore {
 protected:
  DiskPostDesc() { post_type_ = FPST_TYPE_TEXT; }
};

TEST_F(DiskPostDesc, MessageNamesTheKeyword) {
  IgnoreCorruption off(false);
  LogCapture log("diskpost");
  const int32_t k = add_key("apple");
  ASSERT_EQ(btr_keydata_set4(session_, file_->btree, k, -1, 0, 3, 5), 0) << msg_;
  char want[SY_MSG_SIZE];
  snprintf(want, sizeof want, "IDX key %d(apple): data corrupted (3,5)-(0,0).", k);

  T_FPST_TEXT_WRITER tw;
  ASSERT_EQ(fpst_text_writer_open(&tw, desc_, session_), 0) << msg_;
  char msg[SY_MSG_SIZE] = "";
  EXPECT_EQ(-1, fpst_reorder_key_posts(&tw.w, msg, k));
  EXPECT_STREQ(msg, want);
  fpst_text_writer_close(&tw);

  T_FPST_INDEX ix = index();
  T_FPST_DESC_WRITER dw;
  fpst_writer_bind(&dw, &ix, desc_, session_);
  msg[0] = '\0';
  EXPECT_EQ(-1, fpst_reorder_key_posts(&dw.w, msg, k));
  EXPECT_STREQ(msg, want);
}

}  // namespace
