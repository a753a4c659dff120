// Two threads on one aggregated table handle through the in-process
// operations, as two of the daemon's handlers would use a handle passed
// between connections, and a third listing the volume's tables: the member
// sessions' buffers and connection slots are shared by all three, so every
// answer must still be whole and right (and, under ThreadSanitizer,
// nothing races).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "client/local/vrxc-local.h"
#include "tests/hwzm-rpc/rpc_aggregated_fixture.h"

namespace {

constexpr int kRounds = 25;
constexpr int kPerMember = 4;

class AggThreads : public rpcagg::Aggregated {};

TEST_F(AggThreads, TwoThreadsShareOneAggregatedTableHandle) {
  for (int m = 0; m < 3; m++)
    for (int j = 0; j < kPerMember; j++)
      member(m).insert(rpcagg::record("k" + std::to_string(m) + "-" + std::to_string(j), m, "검색 엔진 문서"));
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  int session = 0, volume = 0, table = 0, fields = 0;
  ASSERT_EQ(vrxc_local_connect(err, -1, &session), 0) << err;
  ASSERT_EQ(vrxc_local_open_volume(err, session, "agg", 3, &volume), 0) << err;
  ASSERT_EQ(vrxc_local_open_table(err, volume, "DOC", &table, &fields), 0) << err;
  std::atomic<int> failures{0};
  std::string where = "BODY = '" + vrx_to_cp949("검색", true) + "'";

  std::thread reader([&] {
    char e[VRXC_ERROR_BUFFER_SIZE] = "";
    for (int i = 0; i < kRounds; i++) {
      int ids[16], got = -1, total = -1;
      unsigned ranks[16];
      if (vrxc_local_select(e, table, "N = 1", nullptr, rpcagg::kLang, rpcagg::kCharset, 0, ids, 16, &got, &total,
                            nullptr, 0) != 0 ||
          got != kPerMember || total != kPerMember) {
        failures++;
      }
      if (vrxc_local_retrieve(e, table, where.c_str(), nullptr, rpcagg::kLang, rpcagg::kCharset, 0, ids, ranks, 16,
                              &got, &total, nullptr, 0) != 0 ||
          total != 3 * kPerMember) {
        failures++;
      }
      char* values[3] = {};
      int lengths[3] = {}, member = -1, row = -1;
      if (got > 0 && (vrxc_local_read_record(e, table, ids[0], values, lengths, &member, &row) != 0 || member < 0 ||
                      lengths[0] < 4)) {
        failures++;
      }
    }
  });
  std::thread writer([&] {
    char e[VRXC_ERROR_BUFFER_SIZE] = "";
    for (int i = 0; i < kRounds; i++) {
      // Rewrites a record of the third member with its own number: the
      // reader's counts stay as they are.
      rpcagg::Record r = rpcagg::record("k2-" + std::to_string(i % kPerMember), 2, "검색 엔진 문서 " + std::to_string(i));
      char* values[] = {r.key.data(), r.n.data(), r.body.data()};
      int lengths[] = {(int)r.key.size(), (int)r.n.size(), (int)r.body.size()};
      char* keys[] = {r.key.data()};
      if (vrxc_local_update_by_key(e, table, keys, 1, values, lengths, 3, rpcagg::kLang, rpcagg::kCharset) != 0)
        failures++;
      int records = -1;
      VrxcTableDescription d = {&records, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
      C_MBL pool;
      sy_mbl_init(&pool, 16, 4096, nullptr);
      if (vrxc_local_describe_table(e, table, &pool, &d) != 0 || records != 3 * kPerMember) failures++;
      sy_mbl_finalize(&pool);
    }
  });
  std::thread lister([&] {
    char e[VRXC_ERROR_BUFFER_SIZE] = "";
    for (int i = 0; i < kRounds; i++) {
      C_MBL pool;
      sy_mbl_init(&pool, 16, 4096, nullptr);
      char** names = nullptr;
      int n = -1;
      if (vrxc_local_list_tables(e, volume, &pool, &names, &n) != 0 || n != 1) failures++;
      sy_mbl_finalize(&pool);
    }
  });
  reader.join();
  writer.join();
  lister.join();
  EXPECT_EQ(failures.load(), 0);
  for (int j = 0; j < kPerMember; j++) EXPECT_EQ(member(2).n_of("k2-" + std::to_string(j)), "2");
  EXPECT_EQ(vrxc_local_close_table(err, table), 0) << err;
  EXPECT_EQ(vrxc_local_close_volume(err, volume), 0) << err;
  EXPECT_EQ(vrxc_local_disconnect(err, session), 0) << err;
}

}  // namespace
