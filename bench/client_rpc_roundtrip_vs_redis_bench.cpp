// rpc_roundtrip_vs_redis: the client library's round trip to tqv-engined
// against Redis's on the same loopback, one client, one request at a time.
//
//   our side: 100,000 VRXC_GetRecordCount calls on a table of 10,000
//     records, through the client library's remote link: over a
//     _VRXC_Connect session (one kept-open connection) and over a
//     VRXC_Connect session (a connection per call); every call must answer
//     the table's count;
//   Redis's: redis-benchmark -h 127.0.0.1 -p <port> -c 1 -P 1 -n 100000 -t
//     get against a redis-server this program starts (no persistence), with
//     -k 1 and with -k 0 (a connection per request).
//
// Both run on the cores the program is pinned to. Figures: calls per
// second of each side and mode, and our share of Redis's rate in each
// mode (the goal: at least 0.5).
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/engined_side.h"
#include "bench/gimp_corpus.h"
#include "bench/redis_side.h"
#include "client/hwzm.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 10000;
constexpr int kCalls = 100000;

// Calls per second of kCalls record counts on a table of the session.
double counts_per_second(T_VRXC_LINK* link, bool kept_open) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  if ((kept_open ? _VRXC_Connect(err, link, &s) : VRXC_Connect(err, link, &s)) != 0) bench_fail("connect", err);
  VRXC_BindMessage(s, msg);
  if (VRXC_OpenVolume(s, "DOCS", 1, &v) != 0 || VRXC_OpenTable(v, "T", &t) != 0) bench_fail("open", msg);
  auto start = Clock::now();
  for (int i = 0; i < kCalls; i++) {
    int n = -1;
    if (VRXC_GetRecordCount(t, &n) != 0 || n != kRecords) bench_fail("record count", msg);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  VRXC_CloseTable(t);
  VRXC_CloseVolume(v);
  VRXC_Disconnect(s);
  return kCalls / seconds;
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string dir = bench_temp_folder("rpc-roundtrip-bench");
  for (const char* d : {"/v", "/l"}) mkdir((dir + d).c_str(), 0700);
  const int port = bench_free_port();
  std::ofstream(dir + "/docs.rc") << "VOLUME_DEVICE = \"" << dir << "/v\"\nLOG_DEVICE = \"" << dir << "/l\"\n";
  std::ofstream(dir + "/sys.rc") << "SYS_LOG = \"" << dir << "/kernel.log\"\nDATA_LOCATION = \"" << TQV_DATA_DIR
                                 << "\"\nVOLUME = DOCS, \"" << dir << "/docs.rc\"\nLISTENER = 127.0.0.1, " << port
                                 << "\n";
  EnginedSide daemon;
  if (!daemon.start(dir + "/sys.rc", port, dir + "/engined.out")) bench_fail("tqv-engined", "did not start");
  char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  std::string address = "127.0.0.1:" + std::to_string(port);
  if (VRXC_Initialize(err, "bench", address.c_str(), &link) != 0) bench_fail("link", err);
  char volume[64] = "";
  if (VRXC_Query(err, link, "", volume,
                 "create volume by force DOCS ;use volume DOCS ;create table T(KEY\tstring primary,BODY\tstring) ;",
                 nullptr, nullptr) != 0)
    bench_fail("schema", err);
  {
    T_VRXC_SESSION* s = nullptr;
    T_VRXC_VOLUME* v = nullptr;
    T_VRXC_TABLE* t = nullptr;
    if (_VRXC_Connect(err, link, &s) != 0) bench_fail("connect", err);
    VRXC_BindMessage(s, msg);
    if (VRXC_OpenVolume(s, "DOCS", 3, &v) != 0 || VRXC_OpenTable(v, "T", &t) != 0 ||
        VRXC_BindField(t, "KEY BODY") != 0)
      bench_fail("open", msg);
    for (int i = 0; i < kRecords; i++) {
      std::string key = "/home/user/doc" + std::to_string(i), body = "record " + std::to_string(i);
      char* values[] = {key.data(), body.data()};
      int lengths[] = {static_cast<int>(key.size()), static_cast<int>(body.size())};
      if (VRXC_Insert(t, values, lengths, 0, 0) != 0) bench_fail("insert", msg);
    }
    VRXC_CloseTable(t);
    VRXC_CloseVolume(v);
    VRXC_Disconnect(s);
  }
  double kept = counts_per_second(link, true);
  double one_shot = counts_per_second(link, false);
  VRXC_Finalize(err, link);
  daemon.stop();

  RedisSide redis;
  RedisFigures redis_kept, redis_new;
  if (redis.start()) {
    std::string common = "-c 1 -P 1 -n " + std::to_string(kCalls) + " -t get";
    redis_kept = redis_benchmark(redis.port, common + " -k 1");
    redis_new = redis_benchmark(redis.port, common + " -k 0");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  printf("VRXC_GetRecordCount of %d records, %d calls: kept-open %.0f calls/s, a connection each %.0f calls/s\n",
         kRecords, kCalls, kept, one_shot);
  printf("rpc_roundtrip_kept_open_per_s %.0f\n", kept);
  printf("rpc_roundtrip_one_shot_per_s %.0f\n", one_shot);
  if (redis_kept.per_second > 0 && redis_new.per_second > 0) {
    printf("redis-benchmark -c 1 -P 1 -t get: -k 1 %.0f requests/s, -k 0 %.0f requests/s\n", redis_kept.per_second,
           redis_new.per_second);
    printf("redis_get_kept_open_per_s %.0f\n", redis_kept.per_second);
    printf("redis_get_one_shot_per_s %.0f\n", redis_new.per_second);
    printf("rpc_roundtrip_vs_redis %.2f\n", kept / redis_kept.per_second);
    printf("rpc_roundtrip_one_shot_vs_redis %.2f\n", one_shot / redis_new.per_second);
  } else {
    printf("redis: not installed (redis-server and redis-tools), no comparison\n");
  }
  return 0;
}
