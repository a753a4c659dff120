// An aggregated volume served by the daemon answers as the in-process
// calls do: the same aggregated volume "agg" (its members on a real
// tqv-engined) is opened on both sides, and every table opcode is sent
// through the daemon's request path after its local call, its reply
// compared byte for byte with the one the local result makes. The
// refusals of both kinds ("not applicable to aggregated tables.", "not
// supported for aggregated volumes."), an open whose member names no
// daemon and a row id naming no member are among the rows. Both sides
// share the member, so each write row leaves it as the other side finds
// it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/local/vrxc-local.h"
#include "tests/hwzm-daemon/daemon_answers.h"
#include "tests/hwzm-rpc/rpc_aggregated_fixture.h"

namespace {

using daemontest::Expect;
using daemontest::Values;
using rpct::Reply;
using rpct::Req;

// Records k0 to k4, with N running from 0 to 4. The write rows below each take a different key, so
// a change made by one row does not disturb the next.
constexpr int kRecords = 5;
// Must equal the number of times more_conf() repeats the member text. The expected totals are
// multiples of it, since one stored record is counted once per member.
constexpr int kMembers = 3;

// Adds a running member daemon to the local link and the daemon's request path. The member has to
// be up before the engine reads its configuration, filled before the test queries it, and alive
// until the link is finalised; the overrides below keep that order.
class AggregatedBeside : public daemontest::DaemonBeside {
 protected:
  // Called by LocalLink::SetUp while it writes the configuration, before VRXC_Initialize. The
  // member is started here because its text goes into the volume lines.
  std::string more_conf() override {
    member_ = std::make_unique<rpcagg::Member>();
    member_->start("m1");
    // Three members, all the one volume: row ids carry two member bits, so
    // a member part of 3 names none.
    std::string m = member_->member_text();
    // The volume half pairs a usable member with "/local", which names no daemon, so opening it
    // has to fail at its second member.
    return "VOLUME = agg, { " + m + " " + m + " " + m + " }\nVOLUME = half, { " + m + " /local }\n";
  }
  void SetUp() override {
    DaemonBeside::SetUp();
    // A fatal assertion in a called function returns from that function alone, so SetUp must check
    // for it and stop by itself. The same holds after each insert.
    if (HasFatalFailure()) return;
    for (int i = 0; i < kRecords; i++) {
      // Every body contains 검색, the word that the search rows below look for.
      member_->insert(rpcagg::record("k" + std::to_string(i), i, "검색 엔진 문서 " + std::to_string(i)));
      if (HasFatalFailure()) return;
    }
    // Sets up the pool, reply buffer and operations that serve() uses, so it has to come before
    // the first request.
    start_daemon_side();
  }
  // The link is finalised before the member is released, so the member outlives the engine that
  // was configured with it.
  void TearDown() override {
    DaemonBeside::TearDown();
    member_.reset();
  }
  std::unique_ptr<rpcagg::Member> member_;
};

// Names ending in a hold the local side's handles and names ending in b the daemon's. In each row
// the local call runs first, fresh() empties err_, and Expect then copies rc and err_ into the
// reply that the daemon has to match. Another local call placed between the call and its Expect
// would overwrite the message being compared.
TEST_F(AggregatedBeside, EveryTableOpcodeAnswersAsTheLocalCall) {
  Reply link = serve(Req(_OP_LINK_INITIALIZE).t("aggregated"));
  ASSERT_EQ(link.code, 0);
  int lb = link.i();
  int sa = 0, va = 0, ta = 0;
  int rc = vrxc_local_connect(fresh(), 1, &sa);
  int sb = handle("3000", Req(_OP_API_SESSION_CONNECT).i(lb), rc, nullptr, 0);
  // handle() reports a mismatch without stopping and gives 0 for a failed reply, so the test stops
  // here rather than send later requests with a handle of 0.
  ASSERT_GT(sb, 0);
  {
    int none = 0;
    rc = vrxc_local_open_volume(fresh(), sa, "half", 3, &none);
    EXPECT_EQ(rc, -1);
    // The message counts members from 1: the text "/local" is the second in the list. Checking the
    // literal text shows that the open failed for this reason, not merely that both sides failed
    // alike.
    EXPECT_STREQ(err_, "member 2 of aggregated volume 'half' names no engine daemon.");
    handle("4002 member without daemon", Req(_OP_API_VOLUME_OPEN).i(sb).t("half").i(3), rc, nullptr, 0);
  }
  rc = vrxc_local_open_volume(fresh(), sa, "agg", 3, &va);
  int vb = handle("4002", Req(_OP_API_VOLUME_OPEN).i(sb).t("agg").i(3), rc, nullptr, 0);
  ASSERT_GT(vb, 0);
  same_table_list("4004", va, vb);
  int fields = 0;
  rc = vrxc_local_open_table(fresh(), va, "DOC", &ta, &fields);
  ASSERT_EQ(rc, 0) << err_;
  int tb = 0;
  {
    // This reply carries the field count first and the table handle second. handle() would take
    // the first word as the handle, so the reply is read by hand, in that order.
    Reply got = serve(Req(_OP_API_TABLE_OPEN).i(vb).t("DOC"));
    ASSERT_EQ(got.code, 0) << got.message;
    EXPECT_EQ(got.i(), fields);
    tb = got.i();
  }
  same_description("5004", ta, tb);
  {
    int count = 0;
    // The bound order is KEY, N, BODY. The writes below pass three values in the same order.
    rc = vrxc_local_bind_field(fresh(), ta, "KEY N BODY", &count);
    same("5005", Req(_OP_API_TABLE_BIND_FIELD).i(tb).t("KEY N BODY"), Expect(rc, err_).i(count));
  }

  // ---- Refused: record writes and table-wide reads ----
  Values record({"new", "9", "새 문서"});
  rc = vrxc_local_insert(fresh(), ta, record.p(), record.n(), 3, kLang, cs_);
  EXPECT_STREQ(err_, "not applicable to aggregated tables.");
  {
    Req r(_OP_API_TABLE_INSERT_RECORD);
    r.i(tb).i(3).i(kLang).i(cs_);
    // For a negative code Expect keeps the code and message and drops any results. With this
    // message the whole reply is 49 bytes: 4 for the length, 4 for the code, 4 for the text length
    // and 37 for the text with its closing zero.
    same("5007", record.on(r), Expect(rc, err_));
  }
  rc = vrxc_local_store_record(fresh(), ta, record.p(), record.n(), 3, kLang, cs_);
  {
    Req r(_OP_API_TABLE_STORE_RECORD);
    r.i(tb).i(3).i(kLang).i(cs_);
    same("5006", record.on(r), Expect(rc, err_));
  }
  rc = vrxc_local_bulk_insert(fresh(), ta, record.p(), record.n(), 3, 1, kLang, cs_);
  {
    Req r(_OP_API_TABLE_INSERT_RECORD_BULK);
    r.i(tb).i(3).i(1).i(kLang).i(cs_);
    same("5008", record.on(r), Expect(rc, err_));
  }
  rc = vrxc_local_build_index(fresh(), ta);
  same("5042", Req(_OP_API_TABLE_BUILD_INDEX).i(tb), Expect(rc, err_));
  rc = vrxc_local_age_table(fresh(), ta);
  same("5021", Req(_OP_API_TABLE_AGE).i(tb), Expect(rc, err_));
  {
    int value = 0;
    rc = vrxc_local_get_info_int32(fresh(), ta, "RECORD COUNT", &value);
    EXPECT_STREQ(err_, "not applicable to aggregated tables.");
    // The value is chained on although the call is refused: Expect::i() adds nothing when rc is
    // negative, so the row needs no branch.
    same("5044", Req(_OP_API_TABLE_GET_INFO_INT32).i(tb).t("RECORD COUNT"), Expect(rc, err_).i(value));
  }

  // ---- Refused: the search side ----
  const std::string word = vrx_to_cp949("검색", true);
  const std::string where = "BODY = '" + word + "'";
  {
    int posts = 0, occurrences = 0;
    rc = vrxc_local_get_document_frequency(fresh(), ta, "BODY", word.c_str(), &posts, &occurrences);
    EXPECT_STREQ(err_, "not supported for aggregated volumes.");
    same("5020", Req(_OP_API_TABLE_GET_DOCUMENT_FREQUENCY).i(tb).t("BODY").t(word),
         Expect(rc, err_).i(posts).i(occurrences));
  }
  rc = vrxc_local_add_search_query(fresh(), ta, "DOC_BODY", word.c_str(), "", 0, 0, 0, 0, kLang, cs_);
  same("5028",
       Req(_OP_API_TABLE_ADD_SEARCH_QUERY).i(tb).t("DOC_BODY").t(word).t("").i(0).i(0).i(0).i(0).i(kLang).i(cs_),
       Expect(rc, err_));
  rc = vrxc_local_add_select_query(fresh(), ta, "N >= 1", "");
  same("5029", Req(_OP_API_TABLE_ADD_SELECT_QUERY).i(tb).t("N >= 1").t(""), Expect(rc, err_));
  rc = vrxc_local_add_search_query_by_record_no(fresh(), ta, "DOC_BODY", "BODY", 1, 0, kLang, cs_);
  same("5030",
       Req(_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_NO).i(tb).t("DOC_BODY").t("BODY").i(1).i(0).i(kLang).i(cs_),
       Expect(rc, err_));
  rc = vrxc_local_add_search_query_by_record_value(fresh(), ta, "DOC_BODY", "BODY", word.c_str(),
                                                   static_cast<int>(word.size()), kLang, cs_);
  same("5031",
       Req(_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_VALUE)
           .i(tb)
           .t("DOC_BODY")
           .t("BODY")
           .i(static_cast<int>(word.size()))
           .t(word)
           .i(kLang)
           .i(cs_),
       Expect(rc, err_));
  {
    int ids[10] = {}, count = 0, total = 0, term_length = 0;
    unsigned ranks[10] = {};
    char term[64] = "";
    rc = vrxc_local_search(fresh(), ta, ids, ranks, 0, 10, &count, &total, term, &term_length, sizeof term);
    // The request carries the inputs alone: offset, room for results and size of the term buffer.
    // The output arrays exist just for the local call.
    same("5025", Req(_OP_API_TABLE_SEARCH).i(tb).i(0).i(10).i(sizeof term), Expect(rc, err_));
    int matches[10] = {}, keyword_count = 0;
    char room[4][32] = {};
    char* keywords[4] = {room[0], room[1], room[2], room[3]};
    int keyword_lengths[4] = {};
    rc = vrxc_local_qx_search(fresh(), ta, ids, ranks, matches, &count, &total, 0, 10, 4, keywords, keyword_lengths,
                              &keyword_count, 32);
    same("5024", Req(_OP_API_TABLE_QX_SEARCH).i(tb).i(0).i(10).i(4).i(32), Expect(rc, err_));
    rc = vrxc_local_qx_retrieve(fresh(), ta, ids, ranks, matches, &count, &total, 0, 10, 4, keywords, keyword_lengths,
                                &keyword_count, 32, where.c_str(), "", kLang, cs_);
    same("5023",
         Req(_OP_API_TABLE_QX_RETRIEVE)
             .i(tb)
             .i(0)
             .i(10)
             .i(4)
             .i(32)
             .i(static_cast<int>(where.size()))
             .i(0)
             .t(where)
             .t("")
             .i(kLang)
             .i(cs_),
         Expect(rc, err_));
  }
  {
    char room[4][32] = {};
    char* keys[4] = {room[0], room[1], room[2], room[3]};
    int lists[4][4] = {};
    int* list[4] = {lists[0], lists[1], lists[2], lists[3]};
    int counts[4] = {}, key_count = 0;
    rc = vrxc_local_select_entry(fresh(), ta, 4, 4, 32, keys, list, &key_count, counts, 0);
    same("5027", Req(_OP_API_TABLE_SELECT_ENTRY).i(tb).i(4).i(4).i(32).i(0), Expect(rc, err_));
  }
  {
    Values keys({"k1"});
    int row = 0;
    rc = vrxc_local_get_record_no(fresh(), ta, keys.p(), 1, &row);
    same("5032", Req(_OP_API_TABLE_GET_RECORD_NO).i(tb).i(1).t("k1"), Expect(rc, err_).i(row));
    char* values[8] = {};
    int lengths[8] = {}, id = 0;
    rc = vrxc_local_read_record_by_key(fresh(), ta, keys.p(), 1, 8, values, lengths, &id);
    same("5033", Req(_OP_API_TABLE_READ_RECORD_BY_PRIMARY_KEY).i(tb).i(1).i(8).t("k1"), Expect(rc, err_));
  }
  rc = vrxc_local_load_page_rank_field(fresh(), ta, "N");
  same("5034", Req(_OP_API_TABLE_LOAD_PAGE_RANK_FIELD).i(tb).t("N"), Expect(rc, err_));
  rc = vrxc_local_load_meta_field(fresh(), ta, "N");
  same("5035", Req(_OP_API_TABLE_LOAD_META_FIELD).i(tb).t("N"), Expect(rc, err_));
  {
    int values[3] = {2, 3, 4};
    rc = vrxc_local_control_relevant_keyword_count(fresh(), ta, values, 3, 0);
    // The word order differs from the local call: the last argument, 0, goes first, then the count
    // 3, then the three values.
    same("5043", Req(_OP_API_TABLE_CONTROL_RELEVANT_KEYWORD_COUNT).i(tb).i(0).i(3).i(2).i(3).i(4), Expect(rc, err_));
    int out1 = 0, out4 = 0, ids[2] = {1, 2}, field_count = 0;
    char* out2 = nullptr;
    int* out3 = nullptr;
    VrxcClusterOptions o = {nullptr, nullptr, nullptr, &field_count, ""};
    rc = vrxc_local_cluster_record(fresh(), ta, &out1, &out2, &out3, &out4, ids, 2, &o, 16, 4, 0, 0, kLang, cs_);
    EXPECT_STREQ(err_, "not supported for aggregated volumes.");
    // After the character set come the record count 2 and ids 1 and 2, then the empty options as
    // two zeros and an empty text.
    same("5038",
         Req(_OP_API_TABLE_CLUSTER_RECORD).i(tb).i(16).i(4).i(0).i(0).i(kLang).i(cs_).i(2).i(1).i(2).i(0).i(0).t(""),
         Expect(rc, err_));
  }

  // ---- Served over the member ----
  int first_id = 0;
  {
    int ids[10] = {}, count = 0, total = 0;
    rc = vrxc_local_select(fresh(), ta, "N >= 1", "", kLang, cs_, 1, ids, 10, &count, &total, nullptr, 0);
    ASSERT_EQ(rc, 0) << err_;
    // k1 to k4 satisfy N >= 1, and each is seen through three members: 3 * 4 = 12. The room is 10,
    // so the total can exceed the number of ids returned.
    EXPECT_EQ(total, kMembers * (kRecords - 1));
    Expect e(rc, err_);
    e.i(count);
    for (int i = 0; i < count; i++) e.i(ids[i]);
    e.i(total).t("");
    same("5026", Req(_OP_API_TABLE_SELECT).i(tb).i(1).i(10).i(0).t("N >= 1").t("").i(kLang).i(cs_), e);
    // Kept for the rows by id further down. Both sides open the same member list, so one id names
    // the same row on each.
    first_id = ids[0];
  }
  {
    // One request shape for both offsets, so the two rows below differ in the start word alone.
    auto retrieve = [&](int start) {
      return Req(_OP_API_TABLE_RETRIEVE)
          .i(tb)
          .i(start)
          .i(10)
          .i(0)
          .i(static_cast<int>(where.size()))
          .i(0)
          .t(where)
          .t("")
          .i(kLang)
          .i(cs_);
    };
    int ids[10] = {}, count = 0, total = 0;
    unsigned ranks[10] = {};
    rc = vrxc_local_retrieve(fresh(), ta, where.c_str(), "", kLang, cs_, 0, ids, ranks, 10, &count, &total, nullptr,
                             0);
    ASSERT_EQ(rc, 0) << err_;
    Expect e(rc, err_);
    e.i(count);
    // Ids and ranks travel as alternating pairs, not as two lists. The cast keeps the rank's bits
    // in a signed word.
    for (int i = 0; i < count; i++) e.i(ids[i]).i(static_cast<int32_t>(ranks[i]));
    e.i(total).t("");
    same("5022", retrieve(0), e);
    rc = vrxc_local_retrieve(fresh(), ta, where.c_str(), "", kLang, cs_, -1, ids, ranks, 10, &count, &total, nullptr,
                             0);
    EXPECT_EQ(rc, -1);
    same("5022 negative offset", retrieve(-1), Expect(rc, err_));
  }
  rc = vrxc_local_set_search_condition(fresh(), ta, 1, 0);
  same("5036", Req(_OP_API_TABLE_SET_SEARCH_CONDITION).i(tb).i(1).i(0), Expect(rc, err_));
  // A member's row, and an id whose member part names none.
  for (int id : {first_id, static_cast<int>(3u << 30)}) {
    char* values[8] = {};
    int lengths[8] = {}, member = 0, member_row = 0;
    rc = vrxc_local_read_record(fresh(), ta, id, values, lengths, &member, &member_row);
    Expect e(rc, err_);
    e.i(fields);
    // A failed read can leave the pointers null, and a null must not reach std::string, so it is
    // replaced by an empty text of length 0. Expect then drops these results if rc is negative.
    for (int i = 0; i < fields; i++) e.v(std::string(values[i] ? values[i] : "", values[i] ? lengths[i] : 0));
    same("5019", Req(_OP_API_TABLE_READ_RECORD).i(tb).i(id).i(8), e);
  }
  {
    Values values({"k2", "2", "고친 문서"});
    rc = vrxc_local_update(fresh(), ta, values.p(), values.n(), 3, kLang, cs_);
    ASSERT_EQ(rc, 0) << err_;
    Req r(_OP_API_TABLE_UPDATE_RECORD);
    r.i(tb).i(3).i(kLang).i(cs_);
    same("5009", values.on(r), Expect(rc, err_));
    // The key travels ahead of the values, so it is put into the request before on() appends them.
    Values keys({"k3"}), by_key({"k3", "3", "열쇠로 고친 문서"});
    rc = vrxc_local_update_by_key(fresh(), ta, keys.p(), 1, by_key.p(), by_key.n(), 3, kLang, cs_);
    Req k(_OP_API_TABLE_UPDATE_RECORD_BY_KEY);
    k.i(tb).i(1).i(3).i(kLang).i(cs_).t("k3");
    same("5011", by_key.on(k), Expect(rc, err_));
    Values by_id({"k1", "1", "번호로 고친 문서"});
    rc = vrxc_local_update_by_id(fresh(), ta, first_id, by_id.p(), by_id.n(), 3, kLang, cs_);
    Req i(_OP_API_TABLE_UPDATE_RECORD_BY_ID);
    i.i(tb).i(first_id).i(3).i(kLang).i(cs_);
    same("5012", by_id.on(i), Expect(rc, err_));
    int updated = 0;
    // The new values keep N at 4. The local update runs first, and the daemon's must still find
    // the record: k4 through three members gives 3 on both sides. A changed N would leave the
    // second update nothing to select.
    Values selected({"k4", "4", "고른 문서"});
    rc = vrxc_local_update_selection(fresh(), ta, "N = 4", selected.p(), selected.n(), 3, kLang, cs_, &updated);
    EXPECT_EQ(updated, kMembers);
    Req s(_OP_API_TABLE_UPDATE_RECORD_SELECTION);
    s.i(tb).t("N = 4").i(3).i(kLang).i(cs_);
    same("5013", selected.on(s), Expect(rc, err_).i(updated));
  }
  {
    Values keys({"k0"});
    // The local delete goes first, so the daemon's request comes to a member that has already lost
    // k0. The two answers must still agree.
    rc = vrxc_local_delete_by_key(fresh(), ta, keys.p(), 1, 0);
    same("5015 (the member no longer holds it: ignored)", Req(_OP_API_TABLE_DELETE_RECORD_BY_KEY).i(tb).i(1).i(0).t("k0"),
         Expect(rc, err_));
    int none[1] = {static_cast<int>(3u << 30)};
    rc = vrxc_local_delete_by_id(fresh(), ta, none, 1, 0);
    same("5016 no member", Req(_OP_API_TABLE_DELETE_RECORD_BY_ID).i(tb).i(1).i(0).i(none[0]), Expect(rc, err_));
    int deleted = 0;
    // No record has N = 99, so neither side removes anything. With a matching condition the local
    // call would take the rows away and the daemon's count would differ.
    rc = vrxc_local_delete_selection(fresh(), ta, "N = 99", kLang, cs_, 0, &deleted);
    same("5018", Req(_OP_API_TABLE_DELETE_RECORD_SELECTION).i(tb).i(kLang).i(cs_).i(0).t("N = 99"),
         Expect(rc, err_).i(deleted));
  }
  // Handles are closed from the inside out, table, volume, then session, and each side closes its
  // own.
  rc = vrxc_local_close_table(fresh(), ta);
  same("5003", Req(_OP_API_TABLE_CLOSE).i(tb), Expect(rc, err_));
  rc = vrxc_local_close_volume(fresh(), va);
  same("4003", Req(_OP_API_VOLUME_CLOSE).i(vb), Expect(rc, err_));
  rc = vrxc_local_disconnect(fresh(), sa);
  same("3002", Req(_OP_API_SESSION_DISCONNECT).i(sb), Expect(rc, err_));
}

}  // namespace
