// The code converter adapter: conversions between the Korean, Chinese and
// Japanese code pages and UTF-8 through the code converter module
// ("vrx048.mod"), lent to the language modules.
//
// Each of the fourteen pairs has a table-loading entry ("ucc_load_<pair>")
// and a conversion entry ("ucc_conv_<pair>"); all thirty entries with
// ucc_initialize and ucc_finalize are required. A pair's table is loaded on
// its first conversion, once, under the adapter's lock with its flag tested
// again there; a failed table load leaves the flag clear so the next
// conversion tries again. Conversions run with no kernel lock held.
#ifndef SRC_TS_TS_MOD_UCC_H
#define SRC_TS_TS_MOD_UCC_H

#include <atomic>

#include "src-ts/ts-mod.h"

// The pairs, in the module's entry order.
enum {
  UCC_KSC_TO_UTF8,
  UCC_UTF8_TO_KSC,
  UCC_GB_TO_UTF8,
  UCC_UTF8_TO_GB,
  UCC_BIG5_TO_UTF8,
  UCC_UTF8_TO_BIG5,
  UCC_BIG5_TO_GB,
  UCC_GB_TO_BIG5,
  UCC_JIS_TO_UTF8,
  UCC_UTF8_TO_JIS,
  UCC_SJIS_TO_UTF8,
  UCC_UTF8_TO_SJIS,
  UCC_SJIS_TO_JIS,
  UCC_JIS_TO_SJIS,
  UCC_PAIR_COUNT
};

#define UCC_MODULE_FILE "vrx048.mod"

typedef int (*T_UCC_INIT)(char* msg);
typedef void (*T_UCC_FINAL)(void);
typedef int (*T_UCC_LOAD)(char* msg, const char* data_location);
typedef int (*T_UCC_CONV)(char* msg, const char* source, int source_len, char* target,
                          int target_size, int* out_len);

struct C_UCC_MODULE {
  C_MODULE_SHORT_HEAD head;
  T_UCC_INIT ucc_initialize;
  T_UCC_FINAL ucc_finalize;
  T_UCC_LOAD load[UCC_PAIR_COUNT];
  T_UCC_CONV conv[UCC_PAIR_COUNT];
  std::atomic<uint8_t> table_loaded[UCC_PAIR_COUNT];
  int initialized;
};

// The pair's name as in the entry names ("ksc_to_utf8", ...).
const char* mod_ucc_pair_name(int pair);

void mod_ucc_init(C_UCC_MODULE* u, const char* data_location);
// ucc_finalize when initialised, then the library goes.
void mod_ucc_free(C_UCC_MODULE* u);
int mod_ucc_load(char* msg, C_UCC_MODULE* u);
// Loads the module and the pair's table when needed, then converts; the
// conversion entry's result is returned unchanged.
int mod_ucc_convert(char* msg, C_UCC_MODULE* u, int pair, const char* source, int source_len,
                    char* target, int target_size, int* out_len);

#endif
