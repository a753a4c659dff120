// The code converter that counts how often each pair's table is loaded.
#include <atomic>

static std::atomic<int> table_loads[14];
#define UCC_ON_TABLE_LOAD(pair) table_loads[pair].fetch_add(1)
#include "modules/ucc/ucc.cpp"

extern "C" __attribute__((visibility("default"))) int ucc_test_load_count(int pair) {
  return table_loads[pair].load();
}
