// Key texts of field values: one million mixed values (INT8, INT16, INT32,
// INT64, DATE, DATE LONG, TIME and STRING, in turn) checked and encoded
// into their index keys the way indexing and key look-ups do, in one
// caller's buffer, nothing allocated. The values are made before the clock
// starts. Printed at the end (a figure to track):
//   codec_keys_per_s <values encoded per second>
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "sys/sy-msg.h"

namespace {

const int kValues = 1000000;
double g_rate = 0;

struct Value {
  uint32_t flags;
  std::string text;
};

std::vector<Value> make_values() {
  std::mt19937_64 rng(17);
  const uint32_t kinds[] = {FT_INT8, FT_INT16, FT_INT32, FT_INT64, FT_DATE, FT_DATE | FT_LONG, FT_TIME, FT_STRING};
  std::vector<Value> v;
  v.reserve(kValues);
  char b[32];
  for (int i = 0; i < kValues; i++) {
    uint32_t k = kinds[i % 8];
    uint64_t r = rng();
    switch (k) {
      case FT_INT8: snprintf(b, sizeof b, "%u", (unsigned)(r % 256)); break;
      case FT_INT16: snprintf(b, sizeof b, "%u", (unsigned)(r % 65536)); break;
      case FT_INT32: snprintf(b, sizeof b, "%u", (unsigned)r); break;
      case FT_INT64: snprintf(b, sizeof b, "%llu", (unsigned long long)r); break;
      case FT_DATE:
        snprintf(b, sizeof b, "%04d%02d%02d", 1900 + (int)(r % 134), 1 + (int)(r >> 8) % 12, 1 + (int)(r >> 16) % 28);
        break;
      case FT_TIME:
        snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", 1900 + (int)(r % 8000), 1 + (int)(r >> 8) % 12,
                 1 + (int)(r >> 16) % 28, (int)(r >> 24) % 24, (int)(r >> 32) % 60, (int)(r >> 40) % 60);
        break;
      case FT_STRING: snprintf(b, sizeof b, "word%llu", (unsigned long long)(r % 100000)); break;
      default:
        snprintf(b, sizeof b, "%04d%02d%02d", (int)(r % 10000), 1 + (int)(r >> 8) % 12, 1 + (int)(r >> 16) % 28);
    }
    v.push_back({k, b});
  }
  return v;
}

void BM_EncodeKeys(benchmark::State& state) {
  std::vector<Value> values = make_values();
  char msg[SY_MSG_SIZE];
  char key[FVAL_KEY_SIZE];
  for (auto _ : state) {
    uint64_t sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (const Value& v : values) {
      const char* k = nullptr;
      int n = 0;
      if (fval_validate_and_encode(msg, "f", v.flags, v.text.data(), (int)v.text.size(), key, &k, &n) == 0)
        sum += (uint8_t)k[n - 1];
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(s);
    g_rate = kValues / s;
  }
}
BENCHMARK(BM_EncodeKeys)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printf("codec_keys_per_s %.0f\n", g_rate);
  return 0;
}
