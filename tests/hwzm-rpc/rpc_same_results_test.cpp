// One script of client calls run on a local link and on a remote link to
// tqv-engined, each over a volume of its own made the same way through
// VRXC_Query: every result code, output and message of the two runs is
// equal byte for byte (only the "(host:port) " prefix of some remote
// failures is allowed). 1,000 Korean documents in code page 949 are
// written by every write form, read by every read and search form, and
// the table described with null arrays and with arrays.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-rpc/rpc_fixture.h"

namespace {

// Sixteen Korean words that titles and bodies are drawn from by index modulo 16. The literal 16 in
// doc() is the length of this array, so both change together. Entry 6, 레이어, is the word that the
// searches in run_script look for.
const char* const kWords[] = {"검색", "문서", "색인", "파일", "메일", "이미지", "레이어", "채널",
                              "도구", "경로", "필터", "글꼴", "텍스트", "메뉴", "픽셀", "팔레트"};

// The order and number of the fields match Doc::bind and the BindField list "KEY TIME TITLE BODY".
// The primary KEY serves the by-key calls and the duplicate insert, and DOC_BODY is the index that
// the search queries name.
const char* kSchema =
    "create volume by force DOCS ;use volume DOCS ;"
    "create table DOC(KEY\tstring primary,TIME\tint32 meta,TITLE\tstring,BODY\ttext) ;"
    "create index DOC_KEY on DOC (KEY) ;create index DOC_TIME on DOC (TIME) ;"
    "create index DOC_BODY on DOC (BODY) ;";

// One record together with the pointer and length arrays that the write calls take.
struct Doc {
  std::string key, time, title, body;
  std::vector<char*> values;
  std::vector<int> lengths;
  // Points values at the strings' own storage, so the Doc must not be moved, copied from or have
  // its strings changed between bind() and the last use of values. Short strings such as time may
  // live inside the object itself, and a move leaves pointers to them behind. Lengths are in
  // bytes, not characters.
  void bind() {
    values = {key.data(), time.data(), title.data(), body.data()};
    lengths = {(int)key.size(), (int)time.size(), (int)title.size(), (int)body.size()};
  }
};

// Makes document i the same way on each call, so both runs write identical bytes; tag changes the
// title alone. The Doc is returned unbound, and the caller binds it where it will stay.
Doc doc(int i, const std::string& tag = "") {
  Doc d;
  d.key = "/home/user/doc" + std::to_string(i) + ".txt";
  // 37 and 500 have no common factor, so the times run through 500 different values and then
  // repeat: documents i and i + 500 share one. Document 1 gets 1037, and so does document 501,
  // since 501 * 37 = 18537 and 18537 % 500 = 37.
  d.time = std::to_string(1000 + (i * 37) % 500);
  d.title = vrx_to_cp949(std::string(kWords[i % 16]) + " 문서 " + tag + std::to_string(i), true);
  std::string body;
  // The start and the step both depend on i, so word counts differ between documents. Document 1
  // starts at word 7 with step 2; document 3 starts at 21 % 16 = 5 with step 4 and so repeats
  // words 5, 9, 13 and 1 three times each.
  for (int w = 0; w < 12; w++) body += std::string(kWords[(i * 7 + w * (i % 5 + 1)) % 16]) + "을 ";
  d.body = vrx_to_cp949(body, true);
  return d;
}

// What a run said, one line a call.
class Transcript {
 public:
  explicit Transcript(std::string prefix) : prefix_(std::move(prefix)) {}
  void add(const std::string& call, int rc, const char* message, const std::string& out = "") {
    std::string m = message != nullptr ? message : "";
    // Strips the prefix only at the very start and only once. The local run passes an empty
    // prefix, so its messages stay whole and a prefix anywhere else in a remote message still
    // shows up as a difference.
    if (!prefix_.empty() && m.rfind(prefix_, 0) == 0) m = m.substr(prefix_.size());
    lines_.push_back(call + " rc=" + std::to_string(rc) + " msg=[" + m + "]" + (out.empty() ? "" : " " + out));
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string prefix_;
  std::vector<std::string> lines_;
};

std::string ints(const int* v, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += std::to_string(v[i]) + ",";
  return s;
}

// Copies by length rather than up to a zero byte, so the whole value is compared. A null pointer
// gives [null] and an empty value gives [].
std::string row(char** v, int* l, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "[" + (v[i] != nullptr ? std::string(v[i], (size_t)l[i]) : "null") + "]";
  return s;
}

// The script, on a link whose configuration declares DOCS.
std::vector<std::string> run_script(T_VRXC_LINK* link, const std::string& prefix) {
  // Nothing is asserted inside the script: failures become lines like any other result. An early
  // return makes this transcript shorter, which the size check in the test then reports.
  Transcript t(prefix);
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  char volume[64] = "";
  VrxPages pages;
  int rc = VRXC_Query(err, link, "tag", volume, kSchema, vrx_keep_page, &pages);
  t.add("schema", rc, err, std::string(volume) + " pages=" + std::to_string(pages.seen.size()));
  // USE VOLUME into an empty buffer, a paging listing, a failing second
  // statement of three.
  volume[0] = '\0';
  rc = VRXC_Query(err, link, "tag", volume, "use volume DOCS ;", nullptr, nullptr);
  t.add("use", rc, err, volume);

  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* tb = nullptr;
  char msg[VRXC_ERROR_BUFFER_SIZE] = "";
  // The kept-open form of connect, so that on the remote link the many table calls below share one
  // connection instead of opening one each.
  rc = _VRXC_Connect(err, link, &s);
  t.add("connect", rc, err);
  if (rc != 0) return t.lines();
  // From here on the session, volume and table calls report into msg, while err stays with the
  // link calls. As msg is reused, each result has to be recorded before the next call.
  VRXC_BindMessage(s, msg);
  rc = VRXC_OpenVolume(s, "DOCS", 3, &v);
  t.add("open volume", rc, msg);
  T_VRXC_TABLE* none = nullptr;
  rc = VRXC_OpenTable(v, "NOPE", &none);
  t.add("open unknown table", rc, msg, none == nullptr ? "null" : "set");
  rc = VRXC_OpenTable(v, "DOC", &tb);
  t.add("open table", rc, msg);
  if (rc != 0) return t.lines();
  rc = VRXC_BindField(tb, "KEY NOPE");
  t.add("bind missing field", rc, msg);
  // Sets the field list that gives the positions in values and lengths their meaning. Later steps
  // that bind other fields must restore this one.
  rc = VRXC_BindField(tb, "KEY TIME TITLE BODY");
  t.add("bind", rc, msg);

  std::vector<Doc> docs;
  for (int i = 0; i < 1000; i++) docs.push_back(doc(i));
  // Bound only after the last push_back: growing the vector moves the Docs, and pointers taken
  // earlier could be left dangling.
  for (Doc& d : docs) d.bind();
  std::string codes;
  // The 990 return codes are joined into one string and compared as the call's output; the 0
  // recorded as rc below is a constant, and msg is what remains after the last insert.
  for (int i = 0; i < 990; i++) codes += std::to_string(VRXC_Insert(tb, docs[i].values.data(), docs[i].lengths.data(), 1, 1));
  t.add("insert 990", 0, msg, codes);
  // The bulk form takes flat arrays, record after record: 10 records of 4 fields make 40 entries,
  // and field f of record r is at r * 4 + f. The body of document 993 is thus at 3 * 4 + 3 = 15.
  std::vector<char*> bulk_v;
  std::vector<int> bulk_l;
  for (int i = 990; i < 1000; i++) {
    bulk_v.insert(bulk_v.end(), docs[i].values.begin(), docs[i].values.end());
    bulk_l.insert(bulk_l.end(), docs[i].lengths.begin(), docs[i].lengths.end());
  }
  rc = VRXC_BulkInsert(tb, bulk_v.data(), bulk_l.data(), 10, 1, 1);
  t.add("bulk insert", rc, msg);
  rc = VRXC_Insert(tb, docs[3].values.data(), docs[3].lengths.data(), 1, 1);
  t.add("insert duplicate", rc, msg);

  int n = -1;
  rc = VRXC_GetRecordCount(tb, &n);
  t.add("record count", rc, msg, rc >= 0 ? std::to_string(n) : "");
  rc = VRXC_GetLastROWID(tb, &n);
  t.add("last row id", rc, msg, rc >= 0 ? std::to_string(n) : "");

  // Same key, time and body as document 5 with a new title. No key or id is passed separately to
  // this form, unlike the two that follow.
  Doc u = doc(5, "U");
  u.bind();
  rc = VRXC_Update(tb, u.values.data(), u.lengths.data(), 1, 1);
  t.add("update", rc, msg);
  Doc k = doc(6, "K");
  k.bind();
  char* key6[] = {k.key.data()};
  rc = VRXC_UpdateByKey(tb, key6, 1, k.values.data(), k.lengths.data(), 1, 1);
  t.add("update by key", rc, msg);
  Doc b = doc(7, "I");
  b.bind();
  rc = VRXC_UpdateByID(tb, 7, b.values.data(), b.lengths.data(), 1, 1);
  t.add("update by id", rc, msg);
  rc = VRXC_UpdateByID(tb, 5000, b.values.data(), b.lengths.data(), 1, 1);
  t.add("update by missing id", rc, msg);
  Doc sel = doc(20, "S");
  sel.bind();
  n = -1;
  // The selection's records take a new title only.
  VRXC_BindField(tb, "TITLE");
  // With TITLE alone bound, the arrays must begin at the title, hence + 2 past key and time. The
  // condition matches documents 1 and 501.
  rc = VRXC_UpdateSelection(tb, "TIME = 1037", sel.values.data() + 2, sel.lengths.data() + 2, 1, 1, &n);
  t.add("update selection", rc, msg, rc >= 0 ? std::to_string(n) : "");
  VRXC_BindField(tb, "KEY TIME TITLE BODY");
  char* key8[] = {docs[8].key.data()};
  rc = VRXC_DeleteByKey(tb, key8, 1, 0);
  t.add("delete by key", rc, msg);
  rc = VRXC_DeleteByKey(tb, key8, 1, 0);
  t.add("delete by missing key", rc, msg);
  rc = VRXC_DeleteByID(tb, 9, 0);
  t.add("delete by id", rc, msg);
  int ids2[] = {10, 11};
  rc = VRXC_DeleteByIDs(tb, ids2, 2, 0);
  t.add("delete by ids", rc, msg);
  n = -1;
  // Matches documents 2 and 502, as 2 * 37 = 74.
  rc = VRXC_DeleteSelection(tb, "TIME = 1074", 1, 1, 0, &n);
  t.add("delete selection", rc, msg, rc >= 0 ? std::to_string(n) : "");
  rc = VRXC_GetRecordCount(tb, &n);
  t.add("record count", rc, msg, rc >= 0 ? std::to_string(n) : "");

  // Covers the ids used by the updates and deletes above, untouched rows, an id beyond the 1,000
  // inserted and a negative one. The call returns pointers instead of filling buffers, so row()
  // copies the bytes before the next call.
  for (int id : {0, 5, 6, 7, 8, 9, 12, 999, 5000, -1}) {
    char* vals[4] = {};
    int lens[4] = {};
    rc = VRXC_GetByID(tb, id, vals, lens);
    t.add("get by id " + std::to_string(id), rc, msg, rc == 0 ? row(vals, lens, 4) : "");
  }
  // Document 1 was retitled through the selection, 8 was deleted by key, and 500, with TIME 1000,
  // is outside both selections. The -7 would show a call that reports success without setting the
  // id.
  for (int i : {1, 8, 500}) {
    char* key[] = {docs[i].key.data()};
    char* vals[4] = {};
    int lens[4] = {};
    int id = -7;
    rc = VRXC_Get(tb, key, 1, vals, lens, &id);
    t.add("get " + std::to_string(i), rc, msg, rc == 0 ? std::to_string(id) + row(vals, lens, 4) : "");
    id = -7;
    rc = VRXC_GetROWID(tb, key, 1, &id);
    t.add("row id " + std::to_string(i), rc, msg, rc == 0 ? std::to_string(id) : "");
  }

  // Converted like the documents, because the search word has to be in the same encoding as the
  // stored text.
  std::string word = vrx_to_cp949("레이어", true);
  std::string where = "BODY = '" + word + "'";
  {
    int ids[64], got = -1, total = -1;
    // Documents i and i + 500 share a TIME, so where both match, the order among equals is
    // compared too. The count passed to ints() is 0 on failure, when got may not have been set.
    rc = VRXC_Select(tb, ids, &got, &total, 0, 64, where.c_str(), "ORDER BY TIME DESC", 1, 1);
    t.add("select", rc, msg, std::to_string(total) + ":" + ints(ids, rc == 0 ? got : 0));
    rc = VRXC_Select(tb, ids, &got, &total, 0, 64, "NOPE = 'x'", nullptr, 1, 1);
    t.add("select bad field", rc, msg);
  }
  {
    int ids[32], got = -1, total = -1;
    unsigned ranks[32];
    rc = VRXC_Retrieve(tb, ids, ranks, &got, &total, 0, 32, where.c_str(), nullptr, 1, 1);
    std::string r;
    for (int i = 0; rc == 0 && i < got; i++) r += std::to_string(ids[i]) + "/" + std::to_string(ranks[i]) + ",";
    t.add("retrieve", rc, msg, std::to_string(total) + ":" + r);
  }
  {
    // VRXC_Search takes no condition of its own; what it looks for is the query put on the table
    // handle here.
    rc = VRXC_AddSearchQuery(tb, "DOC_BODY", word.c_str(), nullptr, 0, 0, 0, 1, 1);
    t.add("add search query", rc, msg);
    int ids[32], got = -1, total = -1, klen = -1;
    unsigned ranks[32];
    char keywords[256] = "";
    rc = VRXC_Search(tb, ids, ranks, 0, 32, &got, &total, keywords, &klen, sizeof keywords);
    std::string r;
    for (int i = 0; rc == 0 && i < got; i++) r += std::to_string(ids[i]) + "/" + std::to_string(ranks[i]) + ",";
    t.add("search", rc, msg, std::to_string(total) + ":" + r + " kw=" + std::string(keywords) + "/" + std::to_string(klen));
  }
  for (int form = 0; form < 2; form++) {
    int ids[32], matches[32], got = -1, total = -1, kc = -1;
    unsigned ranks[32];
    char text[8][64] = {};
    char* kw[8];
    int kl[8] = {};
    // The keywords are written into the caller's storage, so each pointer needs its own 64-byte
    // row. The 8 and 64 passed to the calls must agree with these arrays.
    for (int i = 0; i < 8; i++) kw[i] = text[i];
    if (form == 0) {
      // Only the search form depends on a query added beforehand; the retrieve form carries its
      // condition in where.
      VRXC_AddSearchQuery(tb, "DOC_BODY", word.c_str(), nullptr, 0, 0, 0, 1, 1);
      rc = VRXC_QXSearch(tb, ids, ranks, matches, &got, &total, 0, 32, 8, kw, kl, &kc, 64);
    } else {
      rc = VRXC_QXRetrieve(tb, ids, ranks, matches, &got, &total, 0, 32, 8, kw, kl, &kc, 64, where.c_str(), nullptr,
                           1, 1);
    }
    std::string r;
    for (int i = 0; rc == 0 && i < got; i++)
      r += std::to_string(ids[i]) + "/" + std::to_string(ranks[i]) + "/" + std::to_string(matches[i]) + ",";
    for (int i = 0; rc == 0 && i < kc; i++) r += " " + std::string(kw[i]) + "/" + std::to_string(kl[i]);
    t.add(form == 0 ? "qx search" : "qx retrieve", rc, msg, std::to_string(total) + ":" + r);
  }
  {
    // The entries listed are those of the bound field, so TIME is bound alone and the full list is
    // restored afterwards.
    rc = VRXC_BindField(tb, "TIME");
    char text[4][32] = {};
    char* keys[4];
    int lists[4][8] = {};
    int* rl[4];
    for (int i = 0; i < 4; i++) keys[i] = text[i], rl[i] = lists[i];
    int kc = -1, counts[4] = {};
    rc = VRXC_SelectEntry(tb, 4, 8, 32, keys, rl, &kc, counts, 1);
    std::string r;
    // counts[i] may be larger than the list it describes, so reading stops at the 8 slots there
    // are. With this data a TIME value has at most two documents.
    for (int i = 0; rc == 0 && i < kc; i++) r += std::string(keys[i]) + ":" + std::to_string(counts[i]) + ":" + ints(lists[i], counts[i] < 8 ? counts[i] : 8) + " ";
    t.add("select entry", rc, msg, r);
    VRXC_BindField(tb, "KEY TIME TITLE BODY");
  }
  {
    int posts = -1, occurrences = -1;
    rc = VRXC_GetDocumentFrequency(tb, "BODY", word.c_str(), &posts, &occurrences);
    t.add("document frequency", rc, msg, rc >= 0 ? std::to_string(posts) + "/" + std::to_string(occurrences) : "");
    rc = VRXC_GetDocumentFrequency(tb, "NOPE", word.c_str(), &posts, &occurrences);
    t.add("document frequency of no field", rc, msg);
  }
  {
    int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
    // Null arrays ask for the counts alone; the second call passes arrays and gets the names as
    // well.
    rc = VRXC_DescribeTable(tb, &records, &hwm, &fields, nullptr, nullptr, nullptr, &constraints, nullptr, nullptr,
                            &indexes, nullptr, nullptr, &gateways, nullptr, nullptr);
    t.add("describe counts", rc, msg,
          std::to_string(records) + "/" + std::to_string(hwm) + "/" + std::to_string(fields) + "/" +
              std::to_string(constraints) + "/" + std::to_string(indexes) + "/" + std::to_string(gateways));
    char* names[8];
    char* types[8];
    char* stats[8];
    char* cn[8];
    char* ct[8];
    char* in[8];
    char* ix[8];
    char* gn[8];
    char* gt[8];
    rc = VRXC_DescribeTable(tb, &records, &hwm, &fields, names, types, stats, &constraints, cn, ct, &indexes, in, ix,
                            &gateways, gn, gt);
    std::string r;
    for (int i = 0; rc == 0 && i < fields; i++) r += std::string(names[i]) + ":" + types[i] + ":" + stats[i] + " ";
    for (int i = 0; rc == 0 && i < constraints; i++) r += std::string(cn[i]) + ":" + ct[i] + " ";
    for (int i = 0; rc == 0 && i < indexes; i++) r += std::string(in[i]) + ":" + ix[i] + " ";
    t.add("describe", rc, msg, r);
  }
  {
    char** names = nullptr;
    int count = -1;
    rc = VRXC_ListTables(v, &names, &count);
    std::string r;
    for (int i = 0; rc == 0 && i < count; i++) r += std::string(names[i]) + " ";
    t.add("list tables", rc, msg, r);
    // Each listed table described: the listed names stay valid.
    for (int i = 0; rc == 0 && i < count; i++) {
      T_VRXC_TABLE* each = nullptr;
      int e = VRXC_OpenTable(v, names[i], &each);
      int fields = -1;
      // e keeps the first failure of open or describe; the result of the close is not recorded. If
      // the open failed, fields stays -1.
      if (e == 0) e = VRXC_DescribeTable(each, nullptr, nullptr, &fields, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (each != nullptr) VRXC_CloseTable(each);
      t.add("describe listed", e, msg, std::string(names[i]) + ":" + std::to_string(fields));
    }
  }
  rc = VRXC_CloseTable(tb);
  t.add("close table", rc, msg);
  rc = VRXC_CloseVolume(v);
  t.add("close volume", rc, msg);
  rc = VRXC_Disconnect(s);
  t.add("disconnect", rc, msg);

  // Statements: a paging listing, then a failing second statement of
  // three.
  pages.seen.clear();
  // The statement below has no USE VOLUME, so the volume comes from this buffer.
  std::snprintf(volume, sizeof volume, "DOCS");
  rc = VRXC_Query(err, link, "tag", volume, "select KEY from DOC pagelength = 400 ;", vrx_keep_page, &pages);
  std::string r;
  for (const VrxPage& p : pages.seen) r += std::to_string(p.more) + ":" + std::to_string(p.output.size()) + " ";
  t.add("paging", rc, err, r + (pages.seen.empty() ? "" : pages.seen[0].output.substr(0, 200)));
  pages.seen.clear();
  rc = VRXC_Query(err, link, "tag", volume, "use volume DOCS ; bogus ; use volume DOCS ;", vrx_keep_page, &pages);
  t.add("second of three fails", rc, err, std::to_string(pages.seen.size()));
  return t.lines();
}

class SameResults : public rpcfix::RemoteLink {};

TEST_F(SameResults, LocalAndRemoteLinksAnswerAlike) {
  // A separate root gives the local run its own DOCS volume, so neither run sees the other's
  // records.
  rpcfix::EngineRoot local_root;
  ASSERT_TRUE(local_root.make("local", {"DOCS"}, 0));
  T_VRXC_LINK* local = nullptr;
  ASSERT_EQ(VRXC_Initialize(err_, "TQV", local_root.conf.c_str(), &local), 0) << err_;
  std::vector<std::string> want = run_script(local, "");
  VRXC_Finalize(err_, local);
  std::vector<std::string> got = run_script(link_, prefix());
  // Must stop the test, since the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << i;
  // Sanity: the script did what it says.
  EXPECT_NE(want[0].find("rc=0"), std::string::npos) << want[0];
  // The failures went to the daemon's trace.
  EXPECT_TRUE(root_.trace_has("VRXC_OpenTable() ")) << root_.trace();
}

}  // namespace
