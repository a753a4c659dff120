// Aggregated volumes over scripted members, for the answers a real daemon
// cannot be made to give: rows of equal and of zero score, member row ids
// too large for the member bits, a member table of 257 fields or with
// gateways, a member that answers a write with its own refusal beside one
// that cuts the connection; and the refusals that must leave before any
// member is asked (the requests each member read are counted).
#include <gtest/gtest.h>

#include <limits.h>

#include <memory>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "tests/hwzm-rpc/rpc_aggregated_fixture.h"
#include "tests/hwzm-rpc/rpc_peers.h"

namespace {

using rpcpeer::reply;

constexpr int kMembers = 3;
constexpr int kFields = 3;

class AggPeers : public rpcagg::LocalLinkOver {
 protected:
  void SetUp() override {
    std::string list;
    for (int i = 0; i < kMembers; i++) {
      peers_.push_back(std::make_unique<rpcpeer::ScriptedPeer>());
      ASSERT_GT(peers_.back()->port(), 0);
      list += " //" + peers_.back()->address() + "/m" + std::to_string(i + 1);
      // Link, session and volume of the open, then the table's open.
      peers_.back()->add_link();
      peers_.back()->add_session(20 + i);
      peers_.back()->add(reply(0).i(30 + i).bytes());
      peers_.back()->add(reply(0).i(kFields).i(40 + i).bytes());
      peers_.back()->start();
    }
    start_local("VOLUME = agg, {" + list + " }\n");
    if (HasFatalFailure()) return;
    ASSERT_EQ(open(), 0) << msg_;
    // The closes at the end meet peers without a script: they are cut,
    // and a close ignores that; they give up at once.
    _VRXC_SetPeerWaitTime(kShortPeerWaitUs);
  }
  void TearDown() override {
    LocalLinkOver::TearDown();
    _VRXC_SetPeerWaitTime(kDefaultPeerWaitUs);
    for (auto& p : peers_) p->stop();
  }

  rpcpeer::ScriptedPeer& peer(int i) { return *peers_[static_cast<size_t>(i)]; }
  std::vector<size_t> requests() {
    std::vector<size_t> n;
    for (auto& p : peers_) n.push_back(p->request_count());
    return n;
  }
  static int global(int member, int row) { return static_cast<int>(static_cast<uint32_t>(member) << 30 | row); }

  // A 5022 or 5026 reply: rows (with scores for 5022), the total, the text.
  static std::string ranked(const std::vector<std::pair<int, int>>& rows, int total) {
    rpct::Req r = reply(0);
    r.i(static_cast<int32_t>(rows.size()));
    for (auto [id, score] : rows) r.i(id).i(score);
    return r.i(total).t("").bytes();
  }
  static std::string selected(const std::vector<int>& ids, int total) {
    rpct::Req r = reply(0);
    r.i(static_cast<int32_t>(ids.size()));
    for (int id : ids) r.i(id);
    return r.i(total).t("").bytes();
  }

  static constexpr int kShortPeerWaitUs = 200000;
  static constexpr int kDefaultPeerWaitUs = 5000000;
  std::vector<std::unique_ptr<rpcpeer::ScriptedPeer>> peers_;
};

TEST_F(AggPeers, EqualScoresGoToTheLowerMemberAndZeroScoresAreRows) {
  struct Case {
    int start, count;
    std::vector<std::string> want;  // "member:row/score"
  } cases[] = {
      {0, 10, {"0:1/5", "1:1/5", "0:2/0", "1:3/0"}},
      {1, 2, {"1:1/5", "0:2/0"}},
      {3, 5, {"1:3/0"}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < kMembers; i++) peer(i).add(reply(0).bytes());  // the search condition
    peer(0).add(ranked({{1, 5}, {2, 0}}, 2));
    peer(1).add(ranked({{1, 5}, {3, 0}}, 2));
    peer(2).add(ranked({}, 0));
    int ids[16] = {}, got = -1, total = -1;
    unsigned ranks[16] = {};
    ASSERT_EQ(VRXC_Retrieve(table_, ids, ranks, &got, &total, c.start, c.count, "T = 'x'", nullptr, 1, 1), 0)
        << msg_;
    std::vector<std::string> seen;
    for (int i = 0; i < got; i++) {
      seen.push_back(std::to_string(static_cast<uint32_t>(ids[i]) >> 30) + ":" + std::to_string(ids[i] & 0x3FFFFFFF) +
                     "/" + std::to_string(ranks[i]));
    }
    EXPECT_EQ(seen, c.want) << c.start << "+" << c.count;
    EXPECT_EQ(total, 4);
  }
  // Every member was asked for the whole depth of the page (offset +
  // length, here 3 + 5), from its first row.
  std::string last = peer(2).requests().back();
  ASSERT_GE(last.size(), 28u);
  EXPECT_EQ(rpct::get32(last, 8), 5022);
  EXPECT_EQ(rpct::get32(last, 16), 0);
  EXPECT_EQ(rpct::get32(last, 20), 8);
}

TEST_F(AggPeers, AMemberRowIdTooLargeForTheMemberBitsFails) {
  const std::string refusal = "row id 1073741824 of member 2 does not fit the aggregated volume.";
  for (int i = 0; i < kMembers; i++) peer(i).add(reply(0).bytes());
  peer(0).add(ranked({{1, 5}}, 1));
  peer(1).add(ranked({{0x40000000, 9}}, 1));
  peer(2).add(ranked({}, 0));
  int ids[8], got = -1, total = -1;
  unsigned ranks[8];
  EXPECT_EQ(VRXC_Retrieve(table_, ids, ranks, &got, &total, 0, 8, "T = 'x'", nullptr, 1, 1), -1);
  EXPECT_EQ(msg_, refusal);
  // The selection: the first member counted, then fetched; the second's
  // row stops it.
  peer(0).add(selected({}, 1));
  peer(0).add(selected({5}, 1));
  peer(1).add(selected({0x40000000}, 1));
  EXPECT_EQ(VRXC_Select(table_, ids, &got, &total, 0, 8, "T = 'x'", nullptr, 1, 1), -1);
  EXPECT_EQ(msg_, refusal);
  // Just below the bound the id is the member's own.
  peer(0).add(selected({}, 1));
  peer(0).add(selected({5}, 1));
  peer(1).add(selected({0x3FFFFFFF}, 1));
  peer(2).add(selected({}, 0));
  ASSERT_EQ(VRXC_Select(table_, ids, &got, &total, 0, 8, "T = 'x'", nullptr, 1, 1), 0) << msg_;
  ASSERT_EQ(got, 2);
  EXPECT_EQ(ids[0], global(0, 5));
  EXPECT_EQ(ids[1], global(1, 0x3FFFFFFF));
  EXPECT_EQ(total, 2);
}

TEST_F(AggPeers, PagesOutOfRangeAndIdsOfNoMemberAskNoMember) {
  std::vector<size_t> before = requests();
  int ids[8];
  unsigned ranks[8];
  int got = -1, total = -1;
  struct Case {
    int start, count;
  } retrieves[] = {{-1, 5}, {0, -1}, {INT_MAX, 10}, {131000, 73}, {0, 131073}};
  for (const Case& c : retrieves) {
    EXPECT_EQ(VRXC_Retrieve(table_, ids, ranks, &got, &total, c.start, c.count, "T = 'x'", nullptr, 1, 1), -1)
        << c.start << "+" << c.count;
    EXPECT_EQ(msg_, "page offset " + std::to_string(c.start) + " and length " + std::to_string(c.count) +
                        " out of range for an aggregated table (at most 131072 rows).");
  }
  EXPECT_EQ(VRXC_Select(table_, ids, &got, &total, -1, 5, "T = 'x'", nullptr, 1, 1), -1);
  EXPECT_EQ(VRXC_Select(table_, ids, &got, &total, 0, -5, "T = 'x'", nullptr, 1, 1), -1);
  char* values[kFields] = {};
  int lengths[kFields] = {};
  int none = static_cast<int>(3u << 30);
  EXPECT_EQ(VRXC_GetByID(table_, none, values, lengths), -1);
  EXPECT_EQ(msg_, "row id " + std::to_string(none) + " names no member of the aggregated table (3 members).");
  EXPECT_EQ(requests(), before);
  // The deepest page there is goes out.
  for (int i = 0; i < kMembers; i++) {
    peer(i).add(reply(0).bytes());
    peer(i).add(ranked({}, 0));
  }
  EXPECT_EQ(VRXC_Retrieve(table_, ids, ranks, &got, &total, 131000, 72, "T = 'x'", nullptr, 1, 1), 0) << msg_;
  EXPECT_EQ(got, 0);
}

TEST_F(AggPeers, DescriptionsOfWideTablesAreRefusedAndGatewaysLeftOut) {
  // A describe reply: counts, then each list's texts.
  auto description = [](int records, int hwm, const std::vector<std::string>& stats, int gateways) {
    rpct::Req r = reply(0);
    r.i(records).i(hwm).i(static_cast<int32_t>(stats.size())).i(0).i(0).i(gateways);
    for (size_t f = 0; f < stats.size(); f++) r.t("F" + std::to_string(f)).t("INT32").t(stats[f]);
    for (int g = 0; g < gateways; g++) r.t("G" + std::to_string(g)).t("gateway text");
    return r.bytes();
  };
  // Counts first, then the lists: two answers a member.
  const std::vector<std::string> stats[kMembers] = {{"*12 3 4.00"}, {"0 0 0.00"}, {"7 *5 8.00"}};
  const int records[kMembers] = {2, 0, 2};
  for (int i = 0; i < kMembers; i++) {
    for (int k = 0; k < 2; k++) peer(i).add(description(records[i], 3 + i, stats[i], 2));
  }
  int count = -1, hwm = -1, fields = -1, gateways = -1;
  char* stat[4] = {};
  char* gateway_names[4] = {};
  ASSERT_EQ(VRXC_DescribeTable(table_, &count, &hwm, &fields, nullptr, nullptr, stat, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &gateways, gateway_names, nullptr),
            0)
      << msg_;
  EXPECT_EQ(count, 4);
  EXPECT_EQ(hwm, 5);
  ASSERT_EQ(fields, 1);
  EXPECT_STREQ(stat[0], "12 5 6.00");
  EXPECT_EQ(gateways, 0);
  EXPECT_EQ(gateway_names[0], nullptr);

  // The second member's table has 257 fields: refused before its lists are
  // asked for.
  std::vector<std::string> wide(257, "1 1 1.00");
  for (int k = 0; k < 2; k++) peer(0).add(description(1, 1, {"1 1 1.00"}, 0));
  peer(1).add(description(1, 1, wide, 0));
  size_t asked = peer(1).request_count();
  EXPECT_EQ(VRXC_DescribeTable(table_, &count, &hwm, &fields, nullptr, nullptr, stat, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &gateways, nullptr, nullptr),
            -1);
  EXPECT_STREQ(msg_, "the table of member 2 has 257 fields, more than an aggregated table takes (256).");
  EXPECT_EQ(peer(1).request_count(), asked + 1);
}

TEST_F(AggPeers, AWriteFailsForACutMemberNotForARefusingOne) {
  std::vector<size_t> before = requests();
  peer(0).add(reply(0).i(2).bytes());
  peer(1).add(reply(-1, "'k' not exists.").bytes());
  peer(2).add(rpcpeer::ScriptedPeer::Script{{}, true});  // cut before any answer
  std::string n = "1";
  char* values[kFields] = {n.data(), n.data(), n.data()};
  int lengths[kFields] = {1, 1, 1};
  int updated = -1;
  EXPECT_LT(VRXC_UpdateSelection(table_, "N = 2", values, lengths, 1, 1, &updated), 0);
  EXPECT_EQ(std::string(msg_).rfind("(" + peer(2).address() + ") ", 0), 0u) << msg_;
  EXPECT_EQ(updated, 2);
  std::vector<size_t> after = requests();
  EXPECT_EQ(after[0], before[0] + 1);
  EXPECT_EQ(after[1], before[1] + 1);
  // The refusing member alone: ignored.
  peer(0).add(reply(0).bytes());
  peer(1).add(reply(-1, "'k' not exists.").bytes());
  peer(2).add(reply(0).bytes());
  std::string key = "k";
  char* keys[] = {key.data()};
  EXPECT_EQ(VRXC_DeleteByKey(table_, keys, 1, 0), 0) << msg_;
  EXPECT_STREQ(msg_, "");
}

}  // namespace
