// Every served opcode against the in-process call it stands for, on twin
// volumes: "twin_a" and "twin_b" are made by the same statements with the
// same records, the local calls work on twin_a and the daemon's request
// path (whole packets through daemon_serve_packet, in order) on twin_b, so
// that both sides always hold the same state. A row runs its local call,
// writes the reply the daemon must give for it from the protocol's layout
// (code, message, results), and compares the daemon's reply byte for byte;
// a reply naming a volume is compared with twin_b read as twin_a.
// Handles are the only results that differ: their rows compare the code
// and message and take the daemon's handle for the rows after.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "client/daemon/daemon-dispatch.h"
#include "client/daemon/daemon-ops.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-wire.h"
#include "client/statements/run/vrx-context.h"
#include "client/statements/run/vrx-interpreter.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-api/hwzm_fixture.h"
#include "tests/hwzm-daemon/daemon_answers.h"
#include "tests/hwzm-daemon/rpc-test-client.h"

namespace {

using daemontest::Expect;
using daemontest::replace_all;
using daemontest::Values;
using rpct::Reply;
using rpct::Req;

// Both %s take the same volume name. The field order K, T, N, M is the order of the four-value
// arrays in this file, so a change here means changing those too. The index DOC_T is named by the
// search query rows, and conditions such as "N >= 12" rely on N being a number field. M has no
// index and is the one field declared meta.
const char* kSchema =
    "create volume by force %s ;use volume %s ;"
    "create table DOC(K\tstring verbatim primary,T\ttext null,N\tint32 null,M\tint32 null meta) ;"
    "create index DOC_K on DOC (K) ;create index DOC_N on DOC (N) ;create index DOC_T on DOC (T) ;";

// Korean texts of the records, in CP949.
const char* kTexts[] = {"검색 엔진 색인",        "한국어 문서 검색",   "전문 검색 엔진의 색인",
                        "문서 요약과 검색어 제안", "엔진 데몬의 연결",   "색인 페이지와 검색"};

// Fills both volumes the same way before the daemon side starts. The local calls load twin_b as
// well as twin_a, so a difference found later comes from a row of the test and not from the
// loading.
class Twins : public daemontest::DaemonBeside {
 protected:
  Twins() : DaemonBeside("twin_b", "twin_a") {}
  std::string more_conf() override { return volume_conf("twin_a") + volume_conf("twin_b"); }
  void SetUp() override {
    DaemonBeside::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // loading would go on with a broken setup.
    if (HasFatalFailure()) return;
    for (const char* name : {"twin_a", "twin_b"}) {
      char volume[64] = "";
      char text[512];
      // The name is passed twice, once for the create and once for the use. The finished text is
      // about 230 characters, well within the 512; a much longer schema would be cut by snprintf
      // and fail as a statement.
      snprintf(text, sizeof text, kSchema, name, name);
      ASSERT_EQ(VRXC_Query(err_, link_, "", volume, text, nullptr, nullptr), 0) << err_;
      // The records through the local calls, in CP949 with its character
      // set, so that the text index holds their words.
      int session = 0, volume_handle = 0, table = 0, fields = 0;
      ASSERT_EQ(vrxc_local_connect(err_, 1, &session), 0) << err_;
      ASSERT_EQ(vrxc_local_open_volume(err_, session, name, 3, &volume_handle), 0) << err_;
      ASSERT_EQ(vrxc_local_open_table(err_, volume_handle, "DOC", &table, &fields), 0) << err_;
      for (size_t i = 0; i < sizeof kTexts / sizeof *kTexts; i++) {
        // Numbers are handed over as decimal text. For i = 2 the record is key "k2", N "12", M
        // "2", so the six records have N from 10 to 15 and M from 0 to 5. The conditions on N
        // further down are chosen against these values.
        std::string key = "k" + std::to_string(i), text = vrx_to_cp949(kTexts[i], true),
                    n = std::to_string(10 + i), m = std::to_string(i);
        // None of the source texts is empty, so an empty result means the conversion gave nothing,
        // and the searches would then lack the words they look for.
        ASSERT_FALSE(text.empty());
        char* values[] = {key.data(), text.data(), n.data(), m.data()};
        // Lengths are in bytes, not characters: a Korean syllable takes two bytes in CP949. The
        // pointers above lead into strings of this pass of the loop, so they are good for this
        // insert only.
        int lengths[] = {(int)key.size(), (int)text.size(), (int)n.size(), (int)m.size()};
        ASSERT_EQ(vrxc_local_insert(err_, table, values, lengths, 4, kLang, cs_), 0) << err_;
      }
      ASSERT_EQ(vrxc_local_build_index(err_, table), 0) << err_;
      // The loading handles are closed from the inside out, table, volume, session, and the test
      // opens its own. A handle kept here would still be open while the rows run.
      ASSERT_EQ(vrxc_local_close_table(err_, table), 0) << err_;
      ASSERT_EQ(vrxc_local_close_volume(err_, volume_handle), 0) << err_;
      ASSERT_EQ(vrxc_local_disconnect(err_, session), 0) << err_;
    }
    // Comes last, when both volumes are loaded, indexed and closed.
    start_daemon_side();
  }
};

// One long test, because rows build on each other: handles, record numbers, stored records and
// pending queries carry over from row to row. In a row the local call runs first and leaves its
// message in err_, which Expect then takes, so no other local call may come between the two. The
// numbers in the row names are the opcodes.
TEST_F(Twins, EveryServedOpcodeAnswersAsTheLocalCall) {
  int la = 0, lb = 0;  // link ids
  // Names ending in a are the local side's handles on twin_a, those ending in b the daemon's on
  // twin_b. Both sides live in one process, so a mixed-up handle could reach the wrong twin
  // instead of failing.
  int sa = 0, sb = 0, va = 0, vb = 0, ta = 0, tb = 0;
  // ---- Link level ----
  Reply link = serve(Req(_OP_LINK_INITIALIZE).t("twins"));
  ASSERT_EQ(link.code, 0);
  lb = link.i();
  Reply admin_link = serve(Req(_OP_ADMIN_LINK).t("twins"));
  EXPECT_EQ(admin_link.code, 0);
  // Holds only while no other link id is made between the two requests.
  EXPECT_EQ(admin_link.i(), lb + 1) << "2 makes a link id as 1000 does";
  // The local side makes no link of its own. Sharing the daemon's id gives calls that carry a
  // link, such as 2001, the same argument on both sides.
  la = lb;
  same("1 answers and stops nothing here", Req(_OP_ADMIN_STOP), Expect(0, ""));
  same("3", Req(_OP_ADMIN_PING), Expect(0, ""));
  same("7035", Req(_OP_API_PING), Expect(0, ""));
  // The count is an argument of the call, so it is read before the request is served. No session
  // may be opened or closed in between.
  same("1002", Req(_OP_LINK_GET_ACTIVE_SESSION_COUNT), Expect(0, "").i(ts_sys_get_active_session_count()));
  {
    int rc = vrxc_local_put_log(fresh(), 0, "twin line");
    same("2001", Req(_OP_API_PUT_LOG).i(la).i(0).t("twin line"), Expect(rc, err_));
  }
  for (const char* item : {"PACKAGE VERSION", "VOLUME VERSION", "NO_SUCH_ITEM"}) {
    // Zero-filled, so that a call that writes nothing gives an empty text. The reply is expected
    // to carry this text after the code and message even for the unknown item.
    char out[256] = "";
    int rc = vrxc_local_get_sys_info(fresh(), item, out);
    same(item, Req(_OP_API_GET_SYS_INFO).t(item), Expect(rc, err_).t(out));
  }
  struct {
    const char* item;
    int value;
  } limits[] = {{"CPU", 0}, {"CPU", 100000}, {"NO_SUCH_LIMIT", 0}};
  for (const auto& l : limits) {
    int rc = vrxc_local_configure_rlimit(fresh(), l.item, l.value);
    same(l.item, Req(_OP_API_CONFIGURE_RLIMIT).t(l.item).i(l.value), Expect(rc, err_));
  }
  {
    int rc = vrxc_local_abort_task(fresh(), 987654, 0);
    same("2005", Req(_OP_API_ABORT_TASK).i(987654).i(0), Expect(rc, err_));
  }

  // 2003: one statement as the interpreter runs it for a remote link.
  for (const char* text : {"show volumes ;show volumes ;", "show nothing ;", "exec 'true' ;"}) {
    // The first text holds two statements but one call runs only one, so end and more have to tell
    // the client where to go on. The position and the two numbers after it go back in the reply as
    // well.
    VrxPosition at;
    VrxOutput output = {};
    int end = 0, more = 0, first = 0, second = 0;
    char returned[RPC_RETURNED_TEXT_SIZE] = "", new_volume[VRX_VOLUME_BUFFER_SIZE] = "";
    int rc = vrx_evaluate_statement(fresh(), "", text, static_cast<int64_t>(strlen(text)), &end, &more, &at, &first,
                                    &second, returned, new_volume, &output, 1);
    Expect e(rc, err_);
    // The output may have no text at all, and building a string from a null pointer is undefined,
    // so that case becomes an empty text of length 0. The copy also lets the output be freed
    // before the comparison.
    std::string out = output.text != nullptr ? std::string(output.text, static_cast<size_t>(output.length)) : "";
    // The order is fixed by the protocol: returned text, new volume, output and its length, end,
    // more, then offset, line, column, first and second. The length is sent although the text is
    // there too.
    e.t(returned).t(new_volume).t(out).i(static_cast<int32_t>(out.size())).i(end).i(more);
    e.i(static_cast<int32_t>(at.offset)).i(at.line).i(at.column).i(first).i(second);
    vrx_out_free(&output);
    same(text, Req(_OP_API_EVALUATE_VRX_STATEMENT).i(la).t("").t(text).i(0).i(0).i(1).i(0).i(0).i(0), e);
  }

  // ---- Sessions, volumes, tables ----
  int rc = vrxc_local_connect(fresh(), la, &sa);
  sb = handle("3000", Req(_OP_API_SESSION_CONNECT).i(lb), rc, nullptr, 0);
  // Stops the test here, since the later requests that need a session would carry a useless handle
  // and fail one after another.
  ASSERT_GT(sb, 0);
  {
    // A second session, closed twice on each side, so that the main session stays open for the
    // rows below.
    int s2 = 0;
    rc = vrxc_local_connect(fresh(), la, &s2);
    int s2b = handle("3001", Req(_OP_API_SESSION_CONNECT2).i(lb), rc, nullptr, 0);
    rc = vrxc_local_disconnect(fresh(), s2);
    same("3002", Req(_OP_API_SESSION_DISCONNECT).i(s2b), Expect(rc, err_));
    rc = vrxc_local_disconnect(fresh(), s2);
    same("3002 again (C106)", Req(_OP_API_SESSION_DISCONNECT).i(s2b), Expect(rc, err_));
    // Equal answers alone would also pass if both second closes succeeded. Looking for C106 shows
    // that the row met the failure it is named for.
    EXPECT_NE(std::string(err_).find("C106"), std::string::npos) << err_;
  }
  rc = vrxc_local_open_volume(fresh(), sa, "twin_a", 3, &va);
  vb = handle("4002", Req(_OP_API_VOLUME_OPEN).i(sb).t("twin_b").i(3), rc, nullptr, 0);
  ASSERT_GT(vb, 0);
  {
    int none = 0;
    rc = vrxc_local_open_volume(fresh(), sa, "twin_nope", 3, &none);
    // The returned handle is dropped: this row is about the code and message of the refusal.
    handle("4002 unknown volume", Req(_OP_API_VOLUME_OPEN).i(sb).t("twin_nope").i(3), rc, nullptr, 0);
  }
  same_table_list("4004", va, vb);
  int fields = 0;
  rc = vrxc_local_open_table(fresh(), va, "DOC", &ta, &fields);
  {
    Reply got = serve(Req(_OP_API_TABLE_OPEN).i(vb).t("DOC"));
    ASSERT_EQ(got.code, rc) << got.message;
    // The field count comes before the table handle in this reply, and each i() takes the next
    // number, so the two reads can't be swapped. The handle itself can't be compared with ta.
    EXPECT_EQ(got.i(), fields);
    tb = got.i();
    ASSERT_GT(tb, 0);
  }
  {
    int none = 0, f = 0;
    rc = vrxc_local_open_table(fresh(), va, "NOPE", &none, &f);
    // A failed open still carries both numbers in the usual order, count then handle, with
    // whatever the local call left in them; both start at 0.
    same("5002 unknown table", Req(_OP_API_TABLE_OPEN).i(vb).t("NOPE"), Expect(rc, err_).i(f).i(none));
  }
  same_description("5004", ta, tb);
  {
    int count = 0;
    rc = vrxc_local_bind_field(fresh(), ta, "K T N M", &count);
    same("5005", Req(_OP_API_TABLE_BIND_FIELD).i(tb).t("K T N M"), Expect(rc, err_).i(count));
  }

  // ---- Writes ----
  const std::string korean = "새 기록의 본문";
  using Write = std::function<int(char*, int, char**, int*, int, int, int)>;
  // The single-record writes share one parameter list and one request layout, so a row only needs
  // its opcode, its local call and its values.
  struct WriteRow {
    const char* what;
    int32_t opcode;
    Write local;
    Values values;
  } writes[] = {
      {"5007", _OP_API_TABLE_INSERT_RECORD, vrxc_local_insert, Values({"n1", korean, "21", "1"})},
      {"5007 duplicated key", _OP_API_TABLE_INSERT_RECORD, vrxc_local_insert, Values({"n1", korean, "21", "1"})},
      {"5007 empty key (C9192)", _OP_API_TABLE_INSERT_RECORD, vrxc_local_insert, Values({"", "x", "1", "1"})},
      {"5006", _OP_API_TABLE_STORE_RECORD, vrxc_local_store_record, Values({"n2", "두 번째", "22", "2"})},
      {"5009", _OP_API_TABLE_UPDATE_RECORD, vrxc_local_update, Values({"n1", "고친 본문", "31", "3"})},
      {"5009 no such key", _OP_API_TABLE_UPDATE_RECORD, vrxc_local_update, Values({"zz", "x", "1", "1"})},
  };
  // The order of the rows matters. The first stores n1, which makes the second a duplicate and
  // gives the first 5009 row a record to change, its N going from 21 to 31. The key zz is never
  // stored. Each request has the table, value count, language and character set ahead of the
  // values.
  for (WriteRow& w : writes) {
    rc = w.local(fresh(), ta, w.values.p(), w.values.n(), w.values.count(), kLang, cs_);
    Req r(w.opcode);
    r.i(tb).i(w.values.count()).i(kLang).i(cs_);
    same(w.what, w.values.on(r), Expect(rc, err_));
  }
  {
    // Two records of four fields lie one after the other in a flat list: the value of field f in
    // record r is at r * 4 + f, so "b2" is at 4. The counts 4 and 2 must multiply to the number of
    // values.
    Values bulk({"b1", "묶음 하나", "41", "4", "b2", "묶음 둘", "42", "5"});
    rc = vrxc_local_bulk_insert(fresh(), ta, bulk.p(), bulk.n(), 4, 2, kLang, cs_);
    Req r(_OP_API_TABLE_INSERT_RECORD_BULK);
    r.i(tb).i(4).i(2).i(kLang).i(cs_);
    same("5008", bulk.on(r), Expect(rc, err_));
    Values again({"b1", "묶음 하나 고침", "43", "6", "b2", "묶음 둘 고침", "44", "7"});
    rc = vrxc_local_update_bulk(fresh(), ta, again.p(), again.n(), 4, 2, kLang, cs_);
    Req u(_OP_API_TABLE_UPDATE_RECORD_BULK);
    u.i(tb).i(4).i(2).i(kLang).i(cs_);
    same("5010", again.on(u), Expect(rc, err_));
  }
  {
    // The key travels apart from the new values. Both counts, 1 and 4, stand before the key text,
    // and the four values follow it. The record's N becomes 45.
    Values keys({"b1"}), values({"b1", "열쇠로 고침", "45", "8"});
    rc = vrxc_local_update_by_key(fresh(), ta, keys.p(), 1, values.p(), values.n(), 4, kLang, cs_);
    Req r(_OP_API_TABLE_UPDATE_RECORD_BY_KEY);
    r.i(tb).i(1).i(4).i(kLang).i(cs_).t("b1");
    same("5011", values.on(r), Expect(rc, err_));
  }
  // The record number of b2, found on twin_a and later sent to the daemon for twin_b as well. That
  // works because both volumes took the same writes in the same order, and the 5032 row checks
  // that the numbers agree. A write made on one side only would break the rows for 5012, 5019 and
  // 5016.
  int row = 0;
  {
    Values keys({"b2"});
    rc = vrxc_local_get_record_no(fresh(), ta, keys.p(), 1, &row);
    same("5032", Req(_OP_API_TABLE_GET_RECORD_NO).i(tb).i(1).t("b2"), Expect(rc, err_).i(row));
    int none = 0;
    Values missing({"nope"});
    rc = vrxc_local_get_record_no(fresh(), ta, missing.p(), 1, &none);
    same("5032 not found", Req(_OP_API_TABLE_GET_RECORD_NO).i(tb).i(1).t("nope"), Expect(rc, err_).i(none));
  }
  {
    Values values({"b2", "번호로 고침", "46", "9"});
    rc = vrxc_local_update_by_id(fresh(), ta, row, values.p(), values.n(), 4, kLang, cs_);
    Req r(_OP_API_TABLE_UPDATE_RECORD_BY_ID);
    r.i(tb).i(row).i(4).i(kLang).i(cs_);
    same("5012", values.on(r), Expect(rc, err_));
  }
  {
    // The row before gave b2 an N of 46 and no other record has it, so the condition picks that
    // one record.
    Values values({"b2", "고른 기록", "46", "10"});
    int updated = 0;
    rc = vrxc_local_update_selection(fresh(), ta, "N = 46", values.p(), values.n(), 4, kLang, cs_, &updated);
    Req r(_OP_API_TABLE_UPDATE_RECORD_SELECTION);
    r.i(tb).t("N = 46").i(4).i(kLang).i(cs_);
    same("5013", values.on(r), Expect(rc, err_).i(updated));
  }
  // A number that exists and one far past the few records stored here. The eight slots are more
  // than the four fields, and the reply is expected to give the fields, not the slots.
  for (int id : {row, 999999}) {
    const int slots = 8;
    char* values[slots] = {};
    int lengths[slots] = {}, member = 0, member_row = 0;
    rc = vrxc_local_read_record(fresh(), ta, id, values, lengths, &member, &member_row);
    Expect e(rc, err_);
    e.i(fields);
    // A field without a value has a null pointer and is expected as an empty value of length 0.
    // After a failed read the reply still has the field count and one value for each field, so the
    // loop runs whatever rc is.
    for (int i = 0; i < fields; i++) e.v(std::string(values[i] ? values[i] : "", values[i] ? lengths[i] : 0));
    same("5019", Req(_OP_API_TABLE_READ_RECORD).i(tb).i(id).i(slots), e);
  }
  {
    const int slots = 8;
    char* values[slots] = {};
    int lengths[slots] = {}, id = 0;
    Values keys({"k1"});
    rc = vrxc_local_read_record_by_key(fresh(), ta, keys.p(), 1, slots, values, lengths, &id);
    Expect e(rc, err_);
    // Unlike 5019, this reply gives the record number first, ahead of the field count.
    e.i(id).i(fields);
    for (int i = 0; i < fields; i++) e.v(std::string(values[i] ? values[i] : "", values[i] ? lengths[i] : 0));
    same("5033", Req(_OP_API_TABLE_READ_RECORD_BY_PRIMARY_KEY).i(tb).i(1).i(slots).t("k1"), e);
  }
  for (const char* item : {"record count", "NO_SUCH_ITEM"}) {
    int value = 0;
    rc = vrxc_local_get_info_int32(fresh(), ta, item, &value);
    same(item, Req(_OP_API_TABLE_GET_INFO_INT32).i(tb).t(item), Expect(rc, err_).i(value));
  }

  // ---- Selections and searches ----
  rc = vrxc_local_build_index(fresh(), ta);
  // Built again after the write rows, and on both sides, so that the searches below run over the
  // same indexed records.
  same("5042", Req(_OP_API_TABLE_BUILD_INDEX).i(tb), Expect(rc, err_));
  {
    int ids[10] = {}, count = 0, total = 0;
    char term[64] = "";
    // Count is the number of ids put in the page of 10, total the number of matches. By the writes
    // above the condition fits k2 to k5, n1 (31), n2 (22), b1 (45) and b2 (46), eight records, so
    // one page holds them.
    rc = vrxc_local_select(fresh(), ta, "N >= 12", "", kLang, cs_, 0, ids, 10, &count, &total, term, sizeof term);
    Expect e(rc, err_);
    e.i(count);
    for (int i = 0; i < count; i++) e.i(ids[i]);
    e.i(total).t(term);
    same("5026", Req(_OP_API_TABLE_SELECT).i(tb).i(0).i(10).i(sizeof term).t("N >= 12").t("").i(kLang).i(cs_), e);
  }
  for (int start : {0, -1}) {  // -1: the kernel's C3234
    const std::string query = vrx_to_cp949("검색", true);
    int ids[10] = {}, count = 0, total = 0;
    unsigned ranks[10] = {};
    char term[64] = "";
    rc = vrxc_local_retrieve(fresh(), ta, ("T = '" + query + "'").c_str(), "", kLang, cs_, start, ids, ranks, 10, &count, &total,
                             term, sizeof term);
    Expect e(rc, err_);
    e.i(count);
    for (int i = 0; i < count; i++) e.i(ids[i]).i(static_cast<int32_t>(ranks[i]));
    e.i(total).t(term);
    std::string where = "T = '" + query + "'";
    // The request gives the byte lengths of the two texts before the texts themselves: that of the
    // condition, then 0 for the empty one. A hit in the reply is an id followed by its rank, where
    // 5026 has ids alone.
    same("5022", Req(_OP_API_TABLE_RETRIEVE).i(tb).i(start).i(10).i(sizeof term).i((int)where.size()).i(0).t(where).t("")
                     .i(kLang).i(cs_),
         e);
  }
  {
    // 5028 then 5025 and 5024 on the queries it set; 5029's select query.
    const std::string word = vrx_to_cp949("엔진", true);
    // The query is kept with the open table and used by the search that follows, so each side must
    // add the same queries in the same order before searching.
    rc = vrxc_local_add_search_query(fresh(), ta, "DOC_T", word.c_str(), "", 0, 0, 0, 0, kLang, cs_);
    same("5028", Req(_OP_API_TABLE_ADD_SEARCH_QUERY).i(tb).t("DOC_T").t(word).t("").i(0).i(0).i(0).i(0).i(kLang).i(cs_),
         Expect(rc, err_));
    int ids[10] = {}, count = 0, total = 0, term_length = 0;
    unsigned ranks[10] = {};
    char term[64] = "";
    rc = vrxc_local_search(fresh(), ta, ids, ranks, 0, 10, &count, &total, term, &term_length, sizeof term);
    Expect e(rc, err_);
    e.i(count);
    for (int i = 0; i < count; i++) e.i(ids[i]).i(static_cast<int32_t>(ranks[i]));
    // The text is cut at its first zero byte or at the end of the buffer, whichever comes first,
    // and the length the call reported goes beside it as a number of its own.
    e.i(total).i(term_length).t(std::string(term, strnlen(term, sizeof term)));
    same("5025", Req(_OP_API_TABLE_SEARCH).i(tb).i(0).i(10).i(sizeof term), e);
    rc = vrxc_local_add_select_query(fresh(), ta, "N >= 10", "");
    same("5029", Req(_OP_API_TABLE_ADD_SELECT_QUERY).i(tb).t("N >= 10").t(""), Expect(rc, err_));
    rc = vrxc_local_add_search_query(fresh(), ta, "DOC_T", word.c_str(), "", 0, 0, 0, 0, kLang, cs_);
    // Added on the daemon's side to match the local call above. The reply is not compared, as 5028
    // has had its row, but without this request 5024 would search with other queries than the
    // local side.
    serve(Req(_OP_API_TABLE_ADD_SEARCH_QUERY).i(tb).t("DOC_T").t(word).t("").i(0).i(0).i(0).i(0).i(kLang).i(cs_));
    int matches[10] = {}, keyword_count = 0;
    char room[4][32] = {};
    char* keywords[4] = {room[0], room[1], room[2], room[3]};
    int keyword_lengths[4] = {};
    rc = vrxc_local_qx_search(fresh(), ta, ids, ranks, matches, &count, &total, 0, 10, 4, keywords, keyword_lengths,
                              &keyword_count, 32);
    Expect q(rc, err_);
    // Here total comes before count, the other way round from 5025, and the keyword count follows
    // the hits.
    q.i(total).i(count);
    for (int i = 0; i < count; i++) q.i(ids[i]).i(static_cast<int32_t>(ranks[i])).i(matches[i]);
    q.i(keyword_count);
    for (int i = 0; i < keyword_count; i++)
      q.i(keyword_lengths[i]).t(std::string(keywords[i], strnlen(keywords[i], 32)));
    same("5024", Req(_OP_API_TABLE_QX_SEARCH).i(tb).i(0).i(10).i(4).i(32), q);
  }
  {
    const std::string query = vrx_to_cp949("문서", true);
    std::string where = "T = '" + query + "'";
    int ids[10] = {}, matches[10] = {}, count = 0, total = 0, keyword_count = 0;
    unsigned ranks[10] = {};
    char room[4][32] = {};
    char* keywords[4] = {room[0], room[1], room[2], room[3]};
    int keyword_lengths[4] = {};
    rc = vrxc_local_qx_retrieve(fresh(), ta, ids, ranks, matches, &count, &total, 0, 10, 4, keywords, keyword_lengths,
                                &keyword_count, 32, where.c_str(), "", kLang, cs_);
    Expect q(rc, err_);
    // The same results as 5024 in another layout: the keyword count stands before the hits, not
    // after them.
    q.i(total).i(count).i(keyword_count);
    for (int i = 0; i < count; i++) q.i(ids[i]).i(static_cast<int32_t>(ranks[i])).i(matches[i]);
    for (int i = 0; i < keyword_count; i++)
      q.i(keyword_lengths[i]).t(std::string(keywords[i], strnlen(keywords[i], 32)));
    same("5023", Req(_OP_API_TABLE_QX_RETRIEVE).i(tb).i(0).i(10).i(4).i(32).i((int)where.size()).i(0).t(where).t("")
                     .i(kLang).i(cs_),
         q);
  }
  {
    const int keys = 4, records = 4;
    std::vector<char> key_room(keys * 32);
    char* key_text[keys];
    std::vector<int> lists(keys * records);
    int* list[keys];
    int counts[keys] = {}, key_count = 0;
    // Both rooms are flat and cut into equal parts: key 2 has its text at byte 64 and its ids at
    // element 8.
    for (int i = 0; i < keys; i++) key_text[i] = key_room.data() + i * 32, list[i] = lists.data() + i * records;
    rc = vrxc_local_select_entry(fresh(), ta, keys, records, 32, key_text, list, &key_count, counts, 0);
    Expect e(rc, err_);
    e.i(key_count);
    for (int i = 0; i < key_count; i++) {
      e.t(std::string(key_text[i], strnlen(key_text[i], 32)));
      // The count of a key may be larger than the four ids its part can hold. With a count of 6
      // the reply has 4, four ids, then 6; without the limit the loop would run on into the next
      // key's ids.
      int m = std::min(counts[i], records);
      e.i(m);
      for (int j = 0; j < m; j++) e.i(list[i][j]);
      e.i(counts[i]);
    }
    same("5027", Req(_OP_API_TABLE_SELECT_ENTRY).i(tb).i(keys).i(records).i(32).i(0), e);
  }
  {
    const std::string word = vrx_to_cp949("색인", true);
    int posts = 0, occurrences = 0;
    rc = vrxc_local_get_document_frequency(fresh(), ta, "T", word.c_str(), &posts, &occurrences);
    same("5020", Req(_OP_API_TABLE_GET_DOCUMENT_FREQUENCY).i(tb).t("T").t(word), Expect(rc, err_).i(posts).i(occurrences));
    rc = vrxc_local_add_search_query_by_record_no(fresh(), ta, "DOC_T", "T", 1, 0, kLang, cs_);
    same("5030", Req(_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_NO).i(tb).t("DOC_T").t("T").i(1).i(0).i(kLang).i(cs_),
         Expect(rc, err_));
    rc = vrxc_local_add_search_query_by_record_value(fresh(), ta, "DOC_T", "T", word.c_str(), (int)word.size(), kLang, cs_);
    same("5031", Req(_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_VALUE).i(tb).t("DOC_T").t("T").i((int)word.size()).t(word)
                     .i(kLang).i(cs_),
         Expect(rc, err_));
  }
  {
    // Search queries past the list's room: the last one is refused (C8517)
    // on both sides alike.
    const std::string word = vrx_to_cp949("문서", true);
    bool refused = false;
    // The limit of 60 only makes sure that the loop ends. The refused query is still sent to the
    // daemon in the same pass, so both sides have had equally many tries when it stops.
    for (int i = 0; i < 60 && !refused; i++) {
      rc = vrxc_local_add_search_query(fresh(), ta, "DOC_T", word.c_str(), "", 0, 0, 0, 0, kLang, cs_);
      refused = rc < 0;
      same("5028 past the room",
           Req(_OP_API_TABLE_ADD_SEARCH_QUERY).i(tb).t("DOC_T").t(word).t("").i(0).i(0).i(0).i(0).i(kLang).i(cs_),
           Expect(rc, err_));
    }
    EXPECT_TRUE(refused);
    // Makes sure that the refusal came from the full list and not from some other failure of the
    // call.
    EXPECT_NE(std::string(err_).find("C8517"), std::string::npos) << err_;
  }
  {
    rc = vrxc_local_set_search_condition(fresh(), ta, 1, 0);
    same("5036", Req(_OP_API_TABLE_SET_SEARCH_CONDITION).i(tb).i(1).i(0), Expect(rc, err_));
    int values[3] = {2, 3, 4};
    rc = vrxc_local_control_relevant_keyword_count(fresh(), ta, values, 3, 0);
    // The request has the 0 and the count in front of the three numbers, where the local call
    // takes the 0 last.
    same("5043", Req(_OP_API_TABLE_CONTROL_RELEVANT_KEYWORD_COUNT).i(tb).i(0).i(3).i(2).i(3).i(4), Expect(rc, err_));
    // M is a meta field in the schema and N is not, so the pair tries one field of each sort.
    for (const char* field : {"M", "N"}) {
      rc = vrxc_local_load_page_rank_field(fresh(), ta, field);
      same("5034", Req(_OP_API_TABLE_LOAD_PAGE_RANK_FIELD).i(tb).t(field), Expect(rc, err_));
    }
    rc = vrxc_local_load_meta_field(fresh(), ta, "M");
    same("5035", Req(_OP_API_TABLE_LOAD_META_FIELD).i(tb).t("M"), Expect(rc, err_));
    rc = vrxc_local_age_table(fresh(), ta);
    same("5021", Req(_OP_API_TABLE_AGE).i(tb), Expect(rc, err_));
  }
  {
    // The clustering module is not installed: both say so.
    int out1 = 0, out4 = 0, ids[2] = {1, 2}, field_count = 0;
    char* out2 = nullptr;
    int* out3 = nullptr;
    VrxcClusterOptions o = {nullptr, nullptr, nullptr, &field_count, ""};
    rc = vrxc_local_cluster_record(fresh(), ta, &out1, &out2, &out3, &out4, ids, 2, &o, 16, 4, 0, 0, kLang, cs_);
    // The comparison below expects a code and a message and no results, which is the layout of a
    // failure only.
    EXPECT_LT(rc, 0);
    same("5038", Req(_OP_API_TABLE_CLUSTER_RECORD).i(tb).i(16).i(4).i(0).i(0).i(kLang).i(cs_).i(2).i(1).i(2).i(0).i(0).t(""),
         Expect(rc, err_));
  }

  // ---- Session-level modules ----
  {
    const std::string query = vrx_to_cp949("검색 엔진", true);
    char keywords[256] = "";
    int length = 0;
    rc = vrxc_local_cook_user_query(fresh(), sa, keywords, &length, query.c_str(), sizeof keywords, 0, kLang, cs_, 0);
    Expect e(rc, err_);
    e.i(length).t(std::string(keywords, strnlen(keywords, sizeof keywords)));
    // This opcode takes the session's handle, although its name speaks of a table.
    same("5037", Req(_OP_API_TABLE_COOK_USER_QUERY).i(sb).t(query).i(sizeof keywords).i(0).i(kLang).i(cs_).i(0), e);
    char out[256] = "";
    int count = 0;
    rc = vrxc_local_get_term_associate(fresh(), sa, out, sizeof out, &count, query.c_str(), "", 0, kLang, cs_);
    EXPECT_LT(rc, 0) << "the suggestion module is not installed";
    // In contrast to 5038, a failure here still carries its results: the text, empty unless the
    // call wrote to it, and the count.
    same("6001", Req(_OP_API_MOD_QUERY_SUGGESTION).i(sb).i(sizeof out).t(query).t("").i(0).i(kLang).i(cs_),
         Expect(rc, err_).t(out).i(count));
  }
  {
    const std::string text = vrx_to_cp949("전문 검색 엔진의 색인은 문서를 빨리 찾게 한다", true);
    const std::string keywords = vrx_to_cp949("색인", true);
    char out[256] = "";
    int length = 0;
    rc = vrxc_local_summarize_text(fresh(), keywords.c_str(), text.c_str(), (int)text.size(), "[", "]", out, sizeof out,
                                   &length);
    // This request and 6002 below carry no handle. The reply has the summary first and its length
    // after it, while 6002 gives each length ahead of its text.
    same("6000", Req(_OP_API_MOD_SUMMARIZE_TEXT).t(keywords).t(text).i((int)text.size()).t("[").t("]").i(sizeof out),
         Expect(rc, err_).t(std::string(out, strnlen(out, sizeof out))).i(length));
    char buffer[512];
    char* aliases[8] = {};
    int lengths[8] = {}, count = 0;
    rc = vrxc_local_get_term_aliases(fresh(), &count, aliases, lengths, buffer, sizeof buffer, 8, keywords.c_str(),
                                     (int)keywords.size(), kLang, cs_);
    Expect e(rc, err_);
    e.i(count);
    // Each alias is taken by its pointer and length, so it needs no closing zero byte. Only the
    // first count entries are read; the buffer itself is never cleared.
    for (int i = 0; i < count; i++) e.i(lengths[i]).t(std::string(aliases[i], lengths[i]));
    same("6002", Req(_OP_API_MOD_GET_TERM_ALIASES).t(keywords).i((int)keywords.size()).i(kLang).i(cs_).i(8).i(sizeof buffer), e);
  }

  // ---- Deletes, then the closes ----
  {
    Values keys({"n2"});
    rc = vrxc_local_delete_by_key(fresh(), ta, keys.p(), 1, 0);
    same("5015", Req(_OP_API_TABLE_DELETE_RECORD_BY_KEY).i(tb).i(1).i(0).t("n2"), Expect(rc, err_));
    // Still the number found for b2 by 5032. Deleting it here leaves b1, with N 45, as the one
    // record for the condition "N >= 40" below.
    int ids[1] = {row};
    rc = vrxc_local_delete_by_id(fresh(), ta, ids, 1, 0);
    same("5016", Req(_OP_API_TABLE_DELETE_RECORD_BY_ID).i(tb).i(1).i(0).i(row), Expect(rc, err_));
    int deleted = 0;
    rc = vrxc_local_delete_selection(fresh(), ta, "N >= 40", kLang, cs_, 0, &deleted);
    // The condition text comes last in this request, after the language, the character set and the
    // 0.
    same("5018", Req(_OP_API_TABLE_DELETE_RECORD_SELECTION).i(tb).i(kLang).i(cs_).i(0).t("N >= 40"),
         Expect(rc, err_).i(deleted));
  }
  // Closed from the inside out, so that each handle has its first close while what it was opened
  // from is still open. The second closes of the table and the volume must be refused by both
  // sides.
  rc = vrxc_local_close_table(fresh(), ta);
  same("5003", Req(_OP_API_TABLE_CLOSE).i(tb), Expect(rc, err_));
  rc = vrxc_local_close_table(fresh(), ta);
  same("5003 again (C108)", Req(_OP_API_TABLE_CLOSE).i(tb), Expect(rc, err_));
  EXPECT_NE(std::string(err_).find("C108"), std::string::npos) << err_;
  rc = vrxc_local_close_volume(fresh(), va);
  same("4003", Req(_OP_API_VOLUME_CLOSE).i(vb), Expect(rc, err_));
  rc = vrxc_local_close_volume(fresh(), va);
  same("4003 again (C107)", Req(_OP_API_VOLUME_CLOSE).i(vb), Expect(rc, err_));
  EXPECT_NE(std::string(err_).find("C107"), std::string::npos) << err_;
  rc = vrxc_local_disconnect(fresh(), sa);
  // Closed once only; closing a session twice has been tried above on the second session.
  same("3002", Req(_OP_API_SESSION_DISCONNECT).i(sb), Expect(rc, err_));
}

}  // namespace
