// The whole chain of the indexing engine's calls on a local link, over
// 1,000 Korean documents (code page 949): every answer of the client
// equals the kernel's own answer on a twin table that gets the same
// documents and changes through the kernel's exports directly.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

// UTF-8 to code page 949.
std::string cp949(const std::string& utf8) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  // Room for twice the UTF-8 length is ample: a Hangul syllable takes three bytes in UTF-8 and two
  // in code page 949.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = (char*)utf8.data();
  size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  // iconv counts out_left down as it writes, so the difference is the length of the result. "검색"
  // has 6 bytes, gets room for 16, leaves 12 unused and ends as 4 bytes.
  out.resize(out.size() - out_left);
  return out;
}

// doc() indexes this list modulo a literal 16, so the length and that number have to change
// together. The searches in the first test look for words from this list.
const char* const kWords[] = {"검색", "문서", "색인", "파일", "메일", "이미지", "레이어", "채널",
                              "도구", "경로", "필터", "글꼴", "텍스트", "메뉴", "픽셀", "팔레트"};

// One document in the form the insert and update calls take. The pointers in values refer to the
// strings of the same object, so bind() has to run after the last change to a string and after the
// last copy or move of the object.
struct Doc {
  std::string key, time, title, body;
  std::vector<char*> values;
  std::vector<int> lengths;
  void bind() {
    values = {key.data(), time.data(), title.data(), body.data()};
    lengths = {(int)key.size(), (int)time.size(), (int)title.size(), (int)body.size()};
  }
};

// The result depends on i alone, so a test can build document 5 again later and get the same key
// and texts.
Doc doc(int i) {
  Doc d;
  d.key = "/home/user/doc" + std::to_string(i) + ".txt";
  // The times lie between 1000 and 1499 and repeat after 500 documents: 3 gives 1000 + 111 = 1111,
  // and so does 503.
  d.time = std::to_string(1000 + (i * 37) % 500);
  d.title = cp949(std::string(kWords[i % 16]) + " 문서 " + std::to_string(i));
  std::string body;
  // Twelve words, starting at i * 7 and stepping by 1 to 5, modulo 16. Document 3 starts at index
  // 5 and steps by 4, so its body holds just the words 5, 9, 13 and 1.
  for (int w = 0; w < 12; w++) body += std::string(kWords[(i * 7 + w * (i % 5 + 1)) % 16]) + "을 ";
  d.body = cp949(body);
  return d;
}

// The client works on DOC over the base fixture's link, the kernel exports on REF through a
// session of their own. Both tables are made with the same fields and indexes, so that equal input
// can be expected to give equal ids and answers.
class Chain : public LocalLink {
 protected:
  void SetUp() override {
    LocalLink::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so the failure has to be
    // asked for here before the tables are made.
    if (HasFatalFailure()) return;
    const std::vector<std::pair<const char*, const char*>> fields = {
        {"KEY", "STRING PRIMARY"}, {"TIME", "INT32 META"}, {"TITLE", "STRING"}, {"BODY", "TEXT"}};
    make_table("DOC", fields, {"KEY", "TIME", "BODY"});
    make_table("REF", fields, {"KEY", "TIME", "BODY"});
    ASSERT_EQ(ts_session_connect(kmsg_, &ks_), 0) << kmsg_;
    ASSERT_EQ(ts_volume_open(kmsg_, ks_, (char*)"DOCS", 3, &kv_), 0) << kmsg_;
    int n = 0;
    ASSERT_EQ(ts_table_open(kmsg_, kv_, (char*)"REF", &kt_, &n), 0) << kmsg_;
  }
  void TearDown() override {
    // A handle of -1 is not open: either SetUp stopped before opening it, or the test closed it
    // and reset it.
    if (kt_ >= 0) ts_table_close(kmsg_, kt_);
    if (ks_ >= 0) ts_session_disconnect(kmsg_, ks_);
    LocalLink::TearDown();
  }
  // One kernel call on the twin in its own transaction.
  int kernel(int write, const std::function<int(char*, int)>& call) {
    EXPECT_EQ(ts_volume_bot(kmsg_, kv_, write, 0, 1), 0) << kmsg_;
    int rc = call(kmsg_, kt_);
    // A result of 1 is an answer, such as the end of a walk, so it ends the transaction normally;
    // a negative one rolls back. The rollback is not given kmsg_, which leaves the failed call's
    // text there for the assertion to print.
    if (rc >= 0) {
      EXPECT_EQ(ts_volume_eot(kmsg_, kv_), 0) << kmsg_;
    } else {
      ts_volume_rbt(nullptr, kv_);
    }
    return rc;
  }
  // A record of the client's table and of the twin, as texts.
  std::vector<std::string> client_row(int id) {
    char* v[4] = {};
    int l[4] = {};
    int rc = VRXC_GetByID(table_, id, v, l);
    // A failed read becomes a row with a single text such as "rc -1". Two rows of a missing record
    // are therefore equal only if both sides answer with the same code.
    if (rc != 0) return {"rc " + std::to_string(rc)};
    std::vector<std::string> out;
    for (int i = 0; i < 4; i++) out.emplace_back(v[i], (size_t)l[i]);
    return out;
  }
  std::vector<std::string> kernel_row(int id) {
    char* v[4] = {};
    int l[4] = {};
    int n = 0;
    int rc = kernel(0, [&](char* m, int t) { return ts_table_read_row(m, t, id, v, l, &n); });
    if (rc != 0) return {"rc " + std::to_string(rc)};
    std::vector<std::string> out;
    for (int i = 0; i < 4; i++) out.emplace_back(v[i], (size_t)l[i]);
    return out;
  }

  char kmsg_[1024] = "";
  int ks_ = -1, kv_ = -1, kt_ = -1;
};

// The blocks share one pair of tables and build on each other, so a change made through the client
// has to be repeated on the twin before the next comparison. Counters of the two sides mostly
// start at -1 and -2: if neither call wrote its count, the comparison fails.
TEST_F(Chain, EveryAnswerEqualsTheKernelsOwn) {
  open("DOC");
  std::vector<Doc> docs;
  for (int i = 0; i < 1000; i++) docs.push_back(doc(i));
  // Binding waits until the vector is complete. Growing it moves the documents, and a short string
  // keeps its characters inside the object, so earlier pointers would dangle.
  for (Doc& d : docs) d.bind();
  auto began = std::chrono::steady_clock::now();
  for (Doc& d : docs) ASSERT_EQ(VRXC_Insert(table_, d.values.data(), d.lengths.data(), 1, 1), 0) << msg_;
  auto inserted = std::chrono::steady_clock::now();
  // The twin takes its documents in one transaction: the answers do not
  // depend on how the writes were grouped.
  ASSERT_EQ(kernel(1,
                   [&](char* m, int t) {
                     for (Doc& d : docs) {
                       int rc = ts_table_insert_record(m, t, d.values.data(), d.lengths.data(), 1, 1);
                       if (rc != 0) return rc;
                     }
                     return 0;
                   }),
            0)
      << kmsg_;
  fprintf(stderr, "client %lld ms, kernel %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(inserted - began).count(), (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inserted).count());

  std::string word = cp949("레이어");
  std::string where = "BODY = '" + word + "'";
  {
    int a[64], b[64], ra = -1, ta = -1, rb = -2, tb = -2;
    ASSERT_EQ(VRXC_Select(table_, a, &ra, &ta, 0, 64, where.c_str(), "ORDER BY TIME DESC", 1, 1), 0) << msg_;
    ASSERT_EQ(kernel(0, [&](char* m, int t) {
                return ts_table_select(m, t, where.data(), (char*)"ORDER BY TIME DESC", 1, 1, 0, b, 64, &rb, &tb,
                                       nullptr, 0);
              }),
              0)
        << kmsg_;
    // Two empty results would be equal too, so the search must find something. The ids are then
    // compared unsorted, which makes the order of records with the same TIME part of the check.
    ASSERT_GT(ra, 0);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(std::vector<int>(a, a + ra), std::vector<int>(b, b + rb));
  }
  {
    int ia[32], ib[32], ma[32], mb[32], ra = -1, rb = -2, ta = -1, tb = -2, ka = -1, kb = -2;
    unsigned ranka[32], rankb[32];
    char ka_text[8][64], kb_text[8][64];
    char* kwa[8];
    char* kwb[8];
    int la[8], lb[8];
    // Each keyword pointer gets a row of its own; the 8 and 64 passed to both calls are the
    // dimensions of these arrays.
    for (int i = 0; i < 8; i++) kwa[i] = ka_text[i], kwb[i] = kb_text[i];
    ASSERT_EQ(VRXC_QXRetrieve(table_, ia, ranka, ma, &ra, &ta, 0, 32, 8, kwa, la, &ka, 64, where.c_str(), nullptr, 1,
                              1),
              0)
        << msg_;
    ASSERT_EQ(kernel(0, [&](char* m, int t) {
                return ts_table_qx_retrieve(m, t, ib, rankb, mb, &rb, &tb, 0, 32, 8, kwb, lb, &kb, 64, where.data(),
                                            nullptr, 1, 1);
              }),
              0)
        << kmsg_;
    ASSERT_GT(ra, 0);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(std::vector<int>(ia, ia + ra), std::vector<int>(ib, ib + rb));
    EXPECT_EQ(std::vector<unsigned>(ranka, ranka + ra), std::vector<unsigned>(rankb, rankb + rb));
    ASSERT_EQ(ka, kb);
    for (int i = 0; i < ka; i++) EXPECT_EQ(std::string(kwa[i], la[i]), std::string(kwb[i], lb[i]));
  }
  {
    // The key walk ends with 1 after the last key, as the kernel's does.
    char* v[4];
    int l[4];
    int walked = 0, rc = VRXC_GetFirstRecord(table_, "KEY", v, l);
    // The limit of 5000, five times the number of documents, ends the loop if the client never
    // reports the end of the walk.
    while (rc == 0 && walked < 5000) {
      walked++;
      rc = VRXC_GetNextRecord(table_, v, l);
    }
    EXPECT_EQ(rc, 1) << msg_;
    int count = 0;
    int krc = kernel(0, [&](char* m, int t) {
      int n = 0;
      int r = ts2_table_get_first_record(m, t, (char*)"KEY", v, l, &n);
      while (r == 0) {
        count++;
        r = ts2_table_get_next_record(m, t, v, l, &n);
      }
      // The final 1 passes through kernel() unchanged, since only negative results are treated as
      // failures there.
      return r;
    });
    EXPECT_EQ(krc, 1) << kmsg_;
    EXPECT_EQ(walked, count);
    EXPECT_GT(walked, 900);
  }
  {
    std::string query = cp949("레이어 채널을 검색");
    char a[256] = "", b[256] = "";
    int la = -1, lb = -2;
    ASSERT_EQ(VRXC_CookUserQuery(session_, a, &la, query.c_str(), 256, 1, 1, 3), 0) << msg_;
    ASSERT_EQ(ts2_session_cook_user_query(kmsg_, ks_, b, &lb, query.data(), 256, 0, 1, 1, 3), 0) << kmsg_;
    EXPECT_GT(la, 0);
    EXPECT_EQ(la, lb);
    EXPECT_STREQ(a, b);
  }
  {
    char a[512] = "", b[512] = "";
    int la = -1, lb = -2;
    const Doc& d = docs[6];
    // Body 6 starts at word 10 and steps by 2, so its seventh word is number 22 modulo 16 = 6, the
    // one searched for. The kernel's function takes neither session nor table and is called
    // without a transaction.
    int ra = VRXC_SummarizeText(session_, word.c_str(), d.body.c_str(), (int)d.body.size(), "<b>", "</b>", a, 512, &la);
    int rb = ts_mod_summarize_text(kmsg_, word.c_str(), d.body.c_str(), (int)d.body.size(), "<b>", "</b>", b, 512, &lb);
    EXPECT_EQ(ra, rb) << msg_;
    EXPECT_EQ(ra, 0) << msg_;
    EXPECT_EQ(la, lb);
    // A length still at -1 would turn into a huge size in the string constructor, hence the lower
    // bound of 0.
    EXPECT_EQ(std::string(a, la > 0 ? la : 0), std::string(b, lb > 0 ? lb : 0));
  }
  {
    Doc changed = doc(5);
    changed.title = cp949("바뀐 제목");
    // The new title may lie in other memory than the old one, so the pointers are taken after the
    // assignment.
    changed.bind();
    ASSERT_EQ(VRXC_UpdateByID(table_, 5, changed.values.data(), changed.lengths.data(), 1, 1), 0) << msg_;
    ASSERT_EQ(kernel(1, [&](char* m, int t) {
                return ts_table_update_record_by_id(m, t, 5, changed.values.data(), changed.lengths.data(), 1, 1);
              }),
              0)
        << kmsg_;
    EXPECT_EQ(client_row(5), kernel_row(5));
    // Equal rows alone would also result if neither side had stored the change.
    EXPECT_EQ(client_row(5)[2], changed.title);
  }
  {
    std::string cond = "BODY = '" + cp949("팔레트") + "'";
    Doc changed = doc(0);
    changed.bind();
    int ca = -1, cb = -2;
    // One set of values, the primary key included, goes to the whole selection, so the call may be
    // refused. The test does not ask for success, only for the same code and count on both sides.
    int ra = VRXC_UpdateSelection(table_, cond.c_str(), changed.values.data(), changed.lengths.data(), 1, 1, &ca);
    int rb = kernel(1, [&](char* m, int t) {
      return ts_table_update_records_by_selection(m, t, cond.data(), changed.values.data(), changed.lengths.data(), 1,
                                                  1, &cb);
    });
    EXPECT_EQ(ra, rb) << msg_ << " / " << kmsg_;
    EXPECT_EQ(ca, cb);
  }
  {
    ASSERT_EQ(VRXC_DeleteByID(table_, 7, 0), 0) << msg_;
    int deleted = 0;
    int ids[] = {7};
    // The kernel takes a list of ids with its length, the client a single id.
    ASSERT_EQ(kernel(1, [&](char* m, int t) { return ts_table_delete_record_by_id(m, t, ids, 1, 0, &deleted); }), 0)
        << kmsg_;
    EXPECT_EQ(client_row(7), kernel_row(7));
    std::string cond = "BODY = '" + cp949("픽셀") + "'";
    int ca = -1, cb = -2;
    int ra = VRXC_DeleteSelection(table_, cond.c_str(), 1, 1, 0, &ca);
    int rb = kernel(1, [&](char* m, int t) { return ts_table_delete_record_selection(m, t, cond.data(), 1, 1, 0, &cb); });
    EXPECT_EQ(ra, rb) << msg_ << " / " << kmsg_;
    EXPECT_EQ(ca, cb);
    EXPECT_GT(ca, 0);
  }
  // The sample mixes histories: body 0 holds neither selection word, body 1 only that of the
  // update, bodies 500 and 999 both, body 5 only that of the deletion, and 7 was deleted by its
  // id.
  for (int id : {0, 1, 5, 7, 500, 999}) EXPECT_EQ(client_row(id), kernel_row(id)) << id;
  {
    int a = -1, b = -2;
    ASSERT_EQ(VRXC_GetRecordCount(table_, &a), 0) << msg_;
    ASSERT_EQ(kernel(0, [&](char* m, int t) { return ts_table_get_info_int32(m, t, (char*)"RECORD COUNT", &b); }), 0);
    EXPECT_EQ(a, b);
    EXPECT_LT(a, 1000);
  }
  {
    ASSERT_EQ(VRXC_LoadMetaField(table_, "TIME"), 0) << msg_;
    int a[16] = {}, b[16] = {}, ba = -1, bb = -2, wa = -1, wb = -2;
    ASSERT_EQ(VRXC_ReadMetaField(table_, "TIME", 0, 16, a, sizeof a, &ba, &wa), 0) << msg_;
    ASSERT_EQ(kernel(0, [&](char* m, int t) {
                char* array = nullptr;
                // The field is loaded before it is read, in the same transaction, as the client
                // does with its two calls.
                int rc = ts_table_load_meta_field_data(m, t, (char*)"TIME", &array);
                if (rc < 0) return rc;
                return ts_table_read_meta_field_data(m, t, (char*)"TIME", 0, 16, b, sizeof b, &bb, &wb);
              }),
              0)
        << kmsg_;
    EXPECT_EQ(ba, bb);
    EXPECT_EQ(wa, wb);
    EXPECT_EQ(std::vector<int>(a, a + 16), std::vector<int>(b, b + 16));
    char ta[32] = "", tb[32] = "";
    ASSERT_EQ(VRXC_PrintMetaValue(table_, "TIME", &a[3], ta), 0) << msg_;
    ASSERT_EQ(kernel(0, [&](char* m, int t) { return ts_table_print_meta_value(m, t, (char*)"TIME", &b[3], tb); }), 0);
    EXPECT_STREQ(ta, tb);
    // Body 3 holds neither selection word, so record 3 should still have its first time, 1111.
    EXPECT_STREQ(ta, docs[3].time.c_str());
  }
  close_all();
  ts_table_close(kmsg_, kt_);
  // With -1 in both handles TearDown does not close them a second time.
  kt_ = -1;
  ts_session_disconnect(kmsg_, ks_);
  ks_ = -1;
  // The link is finalized after the tables and sessions are closed; the log must then hold no
  // resource report.
  ASSERT_EQ(VRXC_Finalize(err_, link_), 0) << err_;
  link_ = nullptr;
  EXPECT_EQ(log_text().find("RESOURCE STATUS REPORT"), std::string::npos) << log_text();
}

// The kernel's 1 (an absent keyword) comes back unchanged.
TEST_F(Chain, NotFoundIsPassedOnAsOne) {
  open("DOC");
  Doc d = doc(1);
  d.bind();
  ASSERT_EQ(VRXC_Insert(table_, d.values.data(), d.lengths.data(), 1, 1), 0) << msg_;
  char* key[] = {d.key.data()};
  int id = -5;
  EXPECT_EQ(VRXC_GetROWID(table_, key, 1, &id), 0) << msg_;
  // The first record of a new table has id 0. Starting at -5 shows that the call wrote it.
  EXPECT_EQ(id, 0);
  int posts = -1, occurrences = -1;
  EXPECT_EQ(VRXC_GetDocumentFrequency(table_, "BODY", cp949("없는말").c_str(), &posts, &occurrences), 1) << msg_;
  EXPECT_EQ(posts, 0);
}

}  // namespace
