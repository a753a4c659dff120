/*
 * Holds the single configuration record, zeroed at program start, and gives atomic access to its
 * read-only flag.
 */
#include "src-ts/ts-conf.h"

namespace {
C_CONF g_conf;
}  // namespace

C_CONF* ts_conf(void) { return &g_conf; }

int conf_read_only_mode(void) { return __atomic_load_n(&g_conf.read_only_mode, __ATOMIC_RELAXED); }

void conf_set_read_only_mode(int on) { __atomic_store_n(&g_conf.read_only_mode, (uint8_t)(on ? 1 : 0), __ATOMIC_RELAXED); }
