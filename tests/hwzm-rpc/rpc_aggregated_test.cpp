// Aggregated volumes on a local link over three real member daemons: the
// selection paged across the members in order, the ranked retrieval
// against the members' own answers merged, the global row ids and the
// operations by row id, the fan-out writes (a key one member holds, the
// selections' summed counts, a stopped member reported), the merged
// description and table list, and the opens that fail leaving nothing
// open on any member.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "client/api/vrxc-records.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-client.h"
#include "tests/hwzm-rpc/rpc_aggregated_fixture.h"

namespace {

using rpcagg::record;
using rpcagg::Record;

constexpr int kMembers = 3;
constexpr int kMemberShift = 30;  // 2 member bits for 3 members
constexpr int kShortPeerWaitUs = 500000;

const char* const kBodies[] = {"검색 엔진의 색인", "한국어 문서 검색", "전문 검색과 색인 페이지", "문서 요약",
                               "검색 검색 엔진 데몬"};

// Member i holds counts[i] records "<letter><j>" with N = 1, and one with
// N = 2 ("<letter>x"), put in the middle.
const int kCounts[kMembers] = {4, 5, 3};

class Agg : public rpcagg::Aggregated {
 protected:
  std::string aggregated() override {
    return "VOLUME = agg, { " + members_text() + " }\nVOLUME = one, { " + member(0).member_text() + " }\n";
  }
  void SetUp() override {
    rpcagg::Aggregated::SetUp();
    if (HasFatalFailure()) return;
    for (int m = 0; m < kMembers; m++) {
      char letter = static_cast<char>('a' + m);
      for (int j = 0; j < kCounts[m]; j++) {
        if (j == 2) member(m).insert(record(std::string(1, letter) + "x", 2, "다른 문서"));
        member(m).insert(record(std::string(1, letter) + std::to_string(j), 1, kBodies[j]));
        if (HasFatalFailure()) return;
      }
    }
    ASSERT_EQ(open(), 0) << msg_;
  }

  // What member m's own table selects, all of it.
  std::vector<int> member_select(int m, const char* where) {
    int ids[64], got = 0, total = 0;
    EXPECT_EQ(VRXC_Select(member(m).table, ids, &got, &total, 0, 64, where, nullptr, rpcagg::kLang, rpcagg::kCharset),
              0)
        << member(m).msg;
    return std::vector<int>(ids, ids + got);
  }
  static int global(int m, int row) { return static_cast<int>(static_cast<uint32_t>(m) << kMemberShift | row); }
  std::string key_at(T_VRXC_TABLE* t, int id) {
    char* values[3] = {};
    int lengths[3] = {};
    if (VRXC_GetByID(t, id, values, lengths) != 0) return "";
    return std::string(values[0], lengths[0]);
  }
};

TEST_F(Agg, SelectionPagesRunThroughTheMembersInOrder) {
  std::vector<int> all;
  for (int m = 0; m < kMembers; m++)
    for (int row : member_select(m, "N = 1")) all.push_back(global(m, row));
  ASSERT_EQ(all.size(), 12u);
  struct Case {
    int start, count;
  } cases[] = {
      {0, 20},  // every row
      {6, 4},   // from the middle of the second member on into the third
      {4, 5},   // the second member whole
      {11, 5},  // the last row
      {12, 3},  // past every hit: no rows, the total of all
      {100, 3},
      {3, 0},   // no rows asked
  };
  for (const Case& c : cases) {
    int ids[32] = {}, got = -1, total = -1;
    ASSERT_EQ(VRXC_Select(table_, ids, &got, &total, c.start, c.count, "N = 1", nullptr, rpcagg::kLang,
                          rpcagg::kCharset),
              0)
        << msg_;
    size_t from = std::min<size_t>(static_cast<size_t>(c.start), all.size());
    size_t to = std::min<size_t>(from + static_cast<size_t>(c.count), all.size());
    EXPECT_EQ(std::vector<int>(ids, ids + got), std::vector<int>(all.begin() + from, all.begin() + to))
        << c.start << "+" << c.count;
    EXPECT_EQ(total, 12) << c.start << "+" << c.count;
  }
  // The top two bits name the member, the rest is its own row id: each
  // global id reads the member's own record.
  for (int id : all) {
    int m = static_cast<int>(static_cast<uint32_t>(id) >> kMemberShift);
    int row = id & ((1 << kMemberShift) - 1);
    ASSERT_LT(m, kMembers);
    EXPECT_EQ(key_at(table_, id), key_at(member(m).table, row)) << id;
  }
}

TEST_F(Agg, OneMemberKeepsItsRowIds) {
  ASSERT_EQ(open("one"), 0) << msg_;
  int ids[16], got = -1, total = -1;
  ASSERT_EQ(VRXC_Select(table_, ids, &got, &total, 0, 16, "N = 1", nullptr, rpcagg::kLang, rpcagg::kCharset), 0)
      << msg_;
  EXPECT_EQ(std::vector<int>(ids, ids + got), member_select(0, "N = 1"));
  EXPECT_EQ(total, kCounts[0]);
}

TEST_F(Agg, RetrievalIsTheMembersRankedRowsMerged) {
  std::string where = "BODY = '" + vrx_to_cp949("검색", true) + "'";
  struct Row {
    int id;
    unsigned rank;
  };
  // The members' own rows, by descending rank, ties to the lower member.
  std::vector<Row> merged;
  int all_total = 0;
  for (int m = 0; m < kMembers; m++) {
    ASSERT_EQ(VRXC_SetSearchCondition2(member(m).table, -1, 6), 0) << member(m).msg;
    int ids[64], got = 0, total = 0;
    unsigned ranks[64];
    ASSERT_EQ(VRXC_Retrieve(member(m).table, ids, ranks, &got, &total, 0, 64, where.c_str(), nullptr,
                            rpcagg::kLang, rpcagg::kCharset),
              0)
        << member(m).msg;
    for (int i = 0; i < got; i++) merged.push_back({global(m, ids[i]), ranks[i]});
    all_total += total;
  }
  std::stable_sort(merged.begin(), merged.end(), [](const Row& a, const Row& b) { return a.rank > b.rank; });
  // Rows of one member come in its own order; stable_sort by rank then
  // keeps lower members first among equals only when the members' lists
  // are each sorted, as a retrieval's are.
  ASSERT_FALSE(merged.empty());
  for (auto [start, count] : std::vector<std::pair<int, int>>{{0, 32}, {2, 3}, {0, 1}, {5, 0}}) {
    int ids[32] = {}, got = -1, total = -1;
    unsigned ranks[32] = {};
    ASSERT_EQ(VRXC_Retrieve(table_, ids, ranks, &got, &total, start, count, where.c_str(), nullptr, rpcagg::kLang,
                            rpcagg::kCharset),
              0)
        << msg_;
    std::vector<std::string> want, seen;
    for (size_t i = static_cast<size_t>(start); i < merged.size() && i < static_cast<size_t>(start + count); i++)
      want.push_back(std::to_string(merged[i].id) + "/" + std::to_string(merged[i].rank));
    for (int i = 0; i < got; i++) seen.push_back(std::to_string(ids[i]) + "/" + std::to_string(ranks[i]));
    EXPECT_EQ(seen, want) << start << "+" << count;
    EXPECT_EQ(total, all_total);
  }
}

TEST_F(Agg, FanOutWritesReachEveryMemberAndReportOneTheyDidNot) {
  // A key only the second member holds: the others' refusals are ignored.
  Record b1 = record("b1", 7, "고친 문서");
  char* values[] = {b1.key.data(), b1.n.data(), b1.body.data()};
  int lengths[] = {(int)b1.key.size(), (int)b1.n.size(), (int)b1.body.size()};
  char* key_b1[] = {b1.key.data()};
  ASSERT_EQ(VRXC_UpdateByKey(table_, key_b1, 1, values, lengths, rpcagg::kLang, rpcagg::kCharset), 0) << msg_;
  EXPECT_STREQ(msg_, "");
  EXPECT_EQ(member(1).n_of("b1"), "7");
  std::string c0 = "c0";
  char* key_c0[] = {c0.data()};
  ASSERT_EQ(VRXC_DeleteByKey(table_, key_c0, 1, 0), 0) << msg_;
  EXPECT_EQ(member(2).row_of("c0"), -1);
  EXPECT_GE(member(0).row_of("a0"), 0);

  // The selections add up the members' counts.
  ASSERT_EQ(VRXC_BindField(table_, "N"), 0) << msg_;
  std::string three = "3";
  char* n3[] = {three.data()};
  int n3_length[] = {1};
  int count = -1;
  ASSERT_EQ(VRXC_UpdateSelection(table_, "N = 2", n3, n3_length, rpcagg::kLang, rpcagg::kCharset, &count), 0)
      << msg_;
  EXPECT_EQ(count, kMembers);
  ASSERT_EQ(VRXC_BindField(table_, "KEY N BODY"), 0) << msg_;
  for (int m = 0; m < kMembers; m++) EXPECT_EQ(member(m).n_of(std::string(1, static_cast<char>('a' + m)) + "x"), "3");
  count = -1;
  ASSERT_EQ(VRXC_DeleteSelection(table_, "N = 3", rpcagg::kLang, rpcagg::kCharset, 0, &count), 0) << msg_;
  EXPECT_EQ(count, kMembers);

  // The third member stopped: the change reaches the other two, and the
  // call fails with the stopped member's message behind its address. (Its
  // connects are given up after half a second.)
  _VRXC_SetPeerWaitTime(kShortPeerWaitUs);
  std::string third = member(2).address();
  member(2).stop();
  Record a0 = record("a0", 9, "세 번째가 없는 문서");
  char* a0_values[] = {a0.key.data(), a0.n.data(), a0.body.data()};
  int a0_lengths[] = {(int)a0.key.size(), (int)a0.n.size(), (int)a0.body.size()};
  ASSERT_LT(VRXC_Update(table_, a0_values, a0_lengths, rpcagg::kLang, rpcagg::kCharset), 0);
  EXPECT_EQ(std::string(msg_).rfind("(" + third + ") ", 0), 0u) << msg_;
  EXPECT_EQ(member(0).n_of("a0"), "9");
  count = -1;
  EXPECT_LT(VRXC_DeleteSelection(table_, "N = 9", rpcagg::kLang, rpcagg::kCharset, 0, &count), 0);
  EXPECT_EQ(std::string(msg_).rfind("(" + third + ") ", 0), 0u) << msg_;
  EXPECT_EQ(count, 1) << "the members reached still count";
  EXPECT_EQ(member(0).row_of("a0"), -1);
  close();
  _VRXC_SetPeerWaitTime(RPC_PEER_WAIT_POLLS * RPC_PEER_WAIT_UNIT_US);
}

TEST_F(Agg, RowIdOperationsGoToTheMemberTheIdNames) {
  int b2 = global(1, member(1).row_of("b2")), c1 = global(2, member(2).row_of("c1")),
      a1 = global(0, member(0).row_of("a1")), b3 = global(1, member(1).row_of("b3")),
      b4 = global(1, member(1).row_of("b4"));
  EXPECT_EQ(key_at(table_, b2), "b2");
  Record r = record("b2", 5, "아이디로 고친 문서");
  char* values[] = {r.key.data(), r.n.data(), r.body.data()};
  int lengths[] = {(int)r.key.size(), (int)r.n.size(), (int)r.body.size()};
  ASSERT_EQ(VRXC_UpdateByID(table_, b2, values, lengths, rpcagg::kLang, rpcagg::kCharset), 0) << msg_;
  EXPECT_EQ(member(1).n_of("b2"), "5");
  // Ids of two members, each deleted on its own.
  int two[] = {c1, a1};
  ASSERT_EQ(VRXC_DeleteByIDs(table_, two, 2, 0), 0) << msg_;
  EXPECT_EQ(member(2).row_of("c1"), -1);
  EXPECT_EQ(member(0).row_of("a1"), -1);
  // A failing id does not stop the next; only the last one's result counts.
  int stale_first[] = {a1, b3};
  EXPECT_EQ(VRXC_DeleteByIDs(table_, stale_first, 2, 0), 0) << msg_;
  EXPECT_EQ(member(1).row_of("b3"), -1);
  int stale_last[] = {b4, global(0, 999999)};
  EXPECT_LT(VRXC_DeleteByIDs(table_, stale_last, 2, 0), 0);
  EXPECT_STRNE(msg_, "");
  EXPECT_EQ(member(1).row_of("b4"), -1);
  // Member part 3 names no member: refused before any id is tried.
  int none = static_cast<int>(3u << kMemberShift);
  int b0 = global(1, member(1).row_of("b0"));
  const std::string refusal = "row id " + std::to_string(none) + " names no member of the aggregated table (3 members).";
  char* got[3] = {};
  int got_lengths[3] = {};
  EXPECT_EQ(VRXC_GetByID(table_, none, got, got_lengths), -1);
  EXPECT_EQ(msg_, refusal);
  EXPECT_EQ(VRXC_UpdateByID(table_, none, values, lengths, rpcagg::kLang, rpcagg::kCharset), -1);
  EXPECT_EQ(msg_, refusal);
  int mixed[] = {b0, none};
  EXPECT_EQ(VRXC_DeleteByIDs(table_, mixed, 2, 0), -1);
  EXPECT_EQ(msg_, refusal);
  EXPECT_GE(member(1).row_of("b0"), 0) << "nothing was deleted";
}

TEST_F(Agg, DescriptionMergesTheMembers) {
  int records = -1, hwm = -1, fields = -1, constraints = -1, indexes = -1, gateways = -1;
  char* names[8] = {};
  char* types[8] = {};
  char* stats[8] = {};
  char* index_names[8] = {};
  char* index_fields[8] = {};
  ASSERT_EQ(VRXC_DescribeTable(table_, &records, &hwm, &fields, names, types, stats, &constraints, nullptr, nullptr,
                               &indexes, index_names, index_fields, &gateways, nullptr, nullptr),
            0)
      << msg_;
  int sum = 0, widest = 0;
  std::vector<std::vector<std::string>> member_stats(kMembers);
  std::vector<int> member_records(kMembers);
  for (int m = 0; m < kMembers; m++) {
    int r = 0, h = 0, f = 0, c = 0, x = 0, g = 0;
    char* n[8] = {};
    char* t[8] = {};
    char* s[8] = {};
    ASSERT_EQ(VRXC_DescribeTable(member(m).table, &r, &h, &f, n, t, s, &c, nullptr, nullptr, &x, nullptr, nullptr,
                                 &g, nullptr, nullptr),
              0)
        << member(m).msg;
    ASSERT_EQ(f, fields);
    for (int i = 0; i < f; i++) {
      EXPECT_STREQ(n[i], names[i]);
      EXPECT_STREQ(t[i], types[i]);
      member_stats[m].push_back(s[i]);
    }
    sum += r;
    widest = std::max(widest, h);
    member_records[m] = r;
  }
  EXPECT_EQ(records, sum);
  EXPECT_EQ(hwm, widest);
  EXPECT_EQ(indexes, 3);
  EXPECT_EQ(gateways, 0);
  // Largest statistics, the mean weighted by the members' record counts.
  for (int i = 0; i < fields; i++) {
    int first = 0, second = 0;
    double weighted = 0;
    for (int m = 0; m < kMembers; m++) {
      const char* p = member_stats[m][static_cast<size_t>(i)].c_str();
      if (*p == '*') p++;
      char* end;
      first = std::max(first, static_cast<int>(strtol(p, &end, 10)));
      p = end + 1;
      if (*p == '*') p++;
      second = std::max(second, static_cast<int>(strtol(p, &end, 10)));
      weighted += member_records[m] * strtod(end, nullptr);
    }
    char want[64];
    snprintf(want, sizeof want, "%d %d %.2f", first, second, weighted / sum);
    EXPECT_STREQ(stats[i], want) << names[i];
  }
  // Counts only: null arrays are left alone.
  records = fields = -1;
  ASSERT_EQ(VRXC_DescribeTable(table_, &records, nullptr, &fields, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0)
      << msg_;
  EXPECT_EQ(records, sum);
  EXPECT_EQ(fields, 3);
}

// The in-process operations, as the daemon's handlers call them: a table
// handle may outlive its volume's handle there.
TEST_F(Agg, ATableWhoseVolumeClosedTouchesNoMember) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  int session = 0, volume = 0, table = 0, fields = 0;
  ASSERT_EQ(vrxc_local_connect(err, -1, &session), 0) << err;
  ASSERT_EQ(vrxc_local_open_volume(err, session, "agg", 3, &volume), 0) << err;
  ASSERT_EQ(vrxc_local_open_table(err, volume, "DOC", &table, &fields), 0) << err;
  EXPECT_EQ(fields, 3);
  int before = member(0).sessions();
  ASSERT_EQ(vrxc_local_close_volume(err, volume), 0) << err;
  EXPECT_EQ(member(0).sessions(), before - 1);
  int ids[4], got = -1, total = -1;
  EXPECT_EQ(vrxc_local_select(err, table, "N = 1", nullptr, rpcagg::kLang, rpcagg::kCharset, 0, ids, 4, &got, &total,
                              nullptr, 0),
            -99);
  EXPECT_STREQ(err, "invalid table handle");
  EXPECT_EQ(vrxc_local_close_table(err, table), 0) << err;
  EXPECT_EQ(vrxc_local_disconnect(err, session), 0) << err;
}

// Members whose tables differ from the first's, with tables of their own
// beside DOC, and an empty table E on every member.
class AggSchemas : public rpcagg::Aggregated {
 protected:
  std::string member_schema(int i) override {
    static const char* const own[] = {"create table A(X\tint32) ;", "create table B(X\tint32) ;",
                                      "create table A(X\tint32) ;"};
    std::string doc = i == 2 ? "create table DOC(KEY\tstring primary,N\tstring,BODY\ttext) ;" : rpcagg::kSchema;
    return doc + own[i] + "create table E(K\tstring primary,V\ttext) ;";
  }
};

TEST_F(AggSchemas, DifferentTablesAreRefusedAndTheListIsEveryName) {
  ASSERT_EQ(open(), 0) << msg_;
  int records = -1;
  EXPECT_EQ(VRXC_DescribeTable(table_, &records, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            -1);
  EXPECT_STREQ(msg_, "tables differ.");
  // The names of every member, each once, in the order first seen.
  std::vector<std::string> want;
  for (int m = 0; m < kMembers; m++) {
    char** names = nullptr;
    int n = 0;
    ASSERT_EQ(VRXC_ListTables(member(m).vol, &names, &n), 0) << member(m).msg;
    for (int i = 0; i < n; i++)
      if (std::find(want.begin(), want.end(), names[i]) == want.end()) want.push_back(names[i]);
  }
  char** names = nullptr;
  int n = -1;
  ASSERT_EQ(VRXC_ListTables(volume_, &names, &n), 0) << msg_;
  EXPECT_EQ(std::vector<std::string>(names, names + n), want);
  EXPECT_EQ(n, 4);
  // Empty members: every mean 0.00, not a division by nothing.
  T_VRXC_TABLE* e = nullptr;
  ASSERT_EQ(VRXC_OpenTable(volume_, "E", &e), 0) << msg_;
  int fields = -1;
  char* field_names[4] = {};
  char* stats[4] = {};
  ASSERT_EQ(VRXC_DescribeTable(e, &records, nullptr, &fields, field_names, nullptr, stats, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0)
      << msg_;
  EXPECT_EQ(records, 0);
  ASSERT_EQ(fields, 2);
  for (int i = 0; i < fields; i++) EXPECT_STREQ(stats[i], "0 0 0.00") << field_names[i];
  EXPECT_EQ(VRXC_CloseTable(e), 0);
}

// Opens that fail: a member that does not answer, one that names no
// daemon, one on another machine, a table a member lacks. None leaves a
// member session on a daemon or a member record in this process.
class AggOpens : public rpcagg::Aggregated {
 protected:
  std::string aggregated() override {
    proxy_ = std::make_unique<rpcpeer::CountingProxy>(member(0).root.port);
    proxy_->start();
    dead_port_ = tqvFreePort();
    std::string proxied = "//127.0.0.1:" + std::to_string(proxy_->port()) + "/m1";
    return "VOLUME = agg, { " + members_text() + " }\n" + "VOLUME = gone, { " + member(0).member_text() + " " +
           member(1).member_text() + " //127.0.0.1:" + std::to_string(dead_port_) + "/m3 }\n" +
           "VOLUME = half, { " + proxied + " /local }\n" + "VOLUME = far, { " + proxied + " //10.9.8.7:6176/x }\n";
  }
  void TearDown() override {
    rpcagg::Aggregated::TearDown();
    if (proxy_) proxy_->stop();
  }
  std::unique_ptr<rpcpeer::CountingProxy> proxy_;
  int dead_port_ = 0;
};

TEST_F(AggOpens, AFailedOpenLeavesNoMemberOpen) {
  ASSERT_EQ(VRXC_Connect(err_, link_, &session_), 0) << err_;
  VRXC_BindMessage(session_, msg_);
  int before[2] = {member(0).sessions(), member(1).sessions()};
  int records = vrxc_live_record_count();
  EXPECT_LT(VRXC_OpenVolume(session_, "gone", 3, &volume_), 0);
  EXPECT_NE(std::string(msg_).find(std::to_string(dead_port_)), std::string::npos) << msg_;
  EXPECT_EQ(volume_, nullptr);
  EXPECT_EQ(member(0).sessions(), before[0]);
  EXPECT_EQ(member(1).sessions(), before[1]);
  EXPECT_EQ(vrxc_live_record_count(), records);

  // Refused before any member is asked: the proxy in front of the first
  // member sees no connection.
  struct Case {
    const char* volume;
    std::string message;
  } cases[] = {
      {"half", "member 2 of aggregated volume 'half' names no engine daemon."},
      {"far", "remote host '10.9.8.7' (10.9.8.7) is not this machine; only engine daemons on this machine are "
              "reached."},
  };
  for (const Case& c : cases) {
    int connections = proxy_->connections();
    EXPECT_EQ(VRXC_OpenVolume(session_, c.volume, 3, &volume_), -1) << c.volume;
    EXPECT_EQ(msg_, c.message);
    if (std::string(c.volume) == "half") {
      EXPECT_EQ(proxy_->connections(), connections) << c.volume;
    }
    EXPECT_EQ(vrxc_live_record_count(), records) << c.volume;
  }

  // A table one member lacks: the member tables opened are closed again.
  ASSERT_EQ(VRXC_OpenVolume(session_, "agg", 3, &volume_), 0) << msg_;
  int with_volume = vrxc_live_record_count();
  T_VRXC_TABLE* t = nullptr;
  EXPECT_LT(VRXC_OpenTable(volume_, "NOPE", &t), 0);
  EXPECT_EQ(std::string(msg_).rfind("(" + member(0).address() + ") ", 0), 0u) << msg_;
  EXPECT_EQ(vrxc_live_record_count(), with_volume);
  ASSERT_EQ(VRXC_CloseVolume(volume_), 0) << msg_;
  volume_ = nullptr;
  EXPECT_EQ(member(0).sessions(), before[0]);
  EXPECT_EQ(vrxc_live_record_count(), records);
}

// The statements read through the aggregated volume as the calls do:
// SELECT shows each record's member and member row id, DESC the merged
// totals.
TEST_F(Agg, StatementsReadThroughTheMembers) {
  VrxPages pages;
  char current[64] = "";
  ASSERT_EQ(VRXC_Query(err_, link_, "tag", current, "use volume agg ;select KEY from DOC where N = 2 ;desc DOC ;",
                       vrx_keep_page, &pages),
            0)
      << err_;
  ASSERT_EQ(pages.seen.size(), 3u);
  std::string want;
  for (int m = 0; m < kMembers; m++) {
    std::string key(1, static_cast<char>('a' + m));
    key += "x";
    want += "---------- " + std::to_string(m) + " of total 3 (ROWID [" + std::to_string(m) + "," +
            std::to_string(member(m).row_of(key)) + "]) ---------\nKEY (2): " + key + "\n";
  }
  EXPECT_EQ(pages.seen[1].output, want + "Total 3 records.\n");
  EXPECT_NE(pages.seen[2].output.find("Total 15 records stored.\n"), std::string::npos) << pages.seen[2].output;
  EXPECT_NE(pages.seen[2].output.find("Total 0 gateway defined.\n"), std::string::npos) << pages.seen[2].output;
}

}  // namespace
