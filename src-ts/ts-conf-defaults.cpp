// Defaults of every setting, the fixed profile applied after a load, and
// the derived bounds.
#include <limits.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-conf-sched.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-intern.h"
#include "sys/sy-msg.h"

namespace {

// Gives a C_CONF record its built-in values and its final bounds. conf_set_defaults fills the
// record before a file is read, and conf_apply_profile then overrules part of what the file asked
// for. conf_derive_settings clamps what is left, reading limits the profile may have raised.
// Neither of the first two clears the record: members they don't name, such as listener_count,
// which the profile tests, keep what they already held.
const char* const kAgentLogs[CONF_AGENT_COUNT] = {"oracle.log", "db2.log",      "sybase.log", "mssql.log",
                                                  "mysql.log",  "exchange.log", "cubrid.log"};

// Slot 0 ends up all zero. For any other code the fields not named below, such as the user
// dictionaries, stay zero from the memset, which therefore has to come first.
void set_language_defaults(T_LANG_CONF* l, int code) {
  memset(l, 0, sizeof *l);
  if (code == 0) return;
  bool cjk = code == LC_KOREAN || code == LC_CHINESE || code == LC_JAPANESE;
  // The range test relies on the codes from LC_DANISH to LC_SWEDISH being contiguous; Russian lies
  // apart and is tested on its own.
  bool european = (code >= LC_DANISH && code <= LC_SWEDISH) || code == LC_RUSSIAN;
  l->query_compound_level = code == LC_UNIVERSAL ? 0 : 2;
  l->document_compound_level = code == LC_UNIVERSAL ? 0 : 2;
  l->ngram_level = 2;
  l->use_word_keyword_en = european ? 1 : 0;
  l->use_stem_keyword_en = 1;
  l->use_word_keyword = cjk ? 0 : 1;
  l->use_stem_keyword = cjk ? 0 : 1;
  l->use_morph_keyword = cjk ? 1 : 0;
  switch (code) {
    case LC_CHINESE: l->keyword_charset = CS_UTF8; break;
    case LC_JAPANESE: l->keyword_charset = CS_EUCJP; break;
    case LC_ENGLISH: l->keyword_charset = CS_USASCII; break;
    case LC_RUSSIAN: l->keyword_charset = CS_CYRILLIC; break;
    // Korean and LC_UNIVERSAL land here too and get CS_EUCKR, the same value conf_apply_profile
    // forces on them later.
    default: l->keyword_charset = (code >= LC_DANISH && code <= LC_SWEDISH) ? CS_LATIN1 : CS_EUCKR; break;
  }
  l->keyword_case = 1;
  l->use_space_insensitive_keyword_query = 1;
  l->use_space_insensitive_keyword_document = 1;
  l->use_syllable_based_word_no = 1;
  l->use_symbol_normalize = 1;
  l->max_keyword_occurrence = 12;
}

}  // namespace

// The text defaults are string literals or entries of kAgentLogs, not pool memory, so nothing may
// write through them or free them.
void conf_set_defaults(C_CONF* c) {
  c->trace_handle_creation = 0;
  c->max_no_of_open_files = 128;
  c->max_no_of_volume_handles = 32;
  c->max_no_of_connections = 16;
  c->max_no_of_table_handles = 64;
  c->max_no_of_storage_files = 8000;
  c->storage_file_partition_size = 32;
  c->max_buffer_cache_size = 131072;
  c->buffer_cache_address32 = 0;
  c->max_temp_buffer_size = 131072;
  c->buffer_cache_partition_size = 32;
  c->no_of_parallel_task = 1;
  c->data_location = ".";
  c->sys_log = "";
  c->sys_log_limit = 2097152;
  c->temp = ".";
  c->max_post_size = 350000;
  c->default_retrieval_method = "exact";
  c->file_server_host = "";
  c->file_server_port = 6186;
  c->no_of_transaction_handlers = 4;
  c->server_host = nullptr;
  c->server_port = 0;
  c->auto_volume_recovery = 1;
  c->volume_wait_time = 5;
  // Of the three INT_MAX waits here, the profile replaces the index and posting ones with 0; only
  // clob_wait_time can keep INT_MAX.
  c->index_wait_time = INT_MAX;
  c->posting_wait_time = INT_MAX;
  c->clob_wait_time = INT_MAX;
  c->max_volume_count = 128;
  for (int i = 0; i < CONF_AGENT_COUNT; ++i) {
    c->agents[i].port = 0;
    c->agents[i].log = (char*)kAgentLogs[i];
  }
  c->mean_record_size = 1024;
  c->gateway_run_time_limit = 86400;
  c->agent_start_time_limit = 30;
  c->agent_wait_time = 86400;
  c->working_memory_block_size = 65536;
  c->working_memory_idle_free_time = 0;
  c->allocation_retry_time = 200000;
  c->verbosity_level = 1;
  c->language = LC_KOREAN;
  c->charset = CS_EUCKR;
  c->trace_interval_indexing = 500000;
  c->trace_interval_storing = 500000;
  c->max_no_of_segments = INT_MAX;
  // With a time out of 0 conf_derive_settings also zeroes the decay interval, so the 600 below
  // counts only if the file sets a time out.
  c->connection_time_out = 0;
  c->connection_decay_interval = 600;
  c->clock_interval = 600;
  c->rpc_request_time_out = 10;
  c->rpc_idle_time_out = 255;
  c->rpc_accept_other_users = 0;
  c->max_field_size = 33554432;
  c->lang_max_text_size = 2097152;
  c->sys_log_message = 255;
  c->data_compression_level = 6;
  c->allow_incremental_copy = 1;
  c->reuse_undo_files = 1;
  c->allow_dirty_read = 1;
  c->create_implicit_index = 1;
  c->rlimit_cpu = 10000;
  c->create_volume_by_force = 1;
  c->create_managing_threads = 1;
  c->create_accelerator_threads = 1;
  c->working_memory_usage_in_bulk_indexing = 95;
  c->test_fast_hot_buffer = 1;
  c->test_fast_sort = 1;
  c->working_memory_usage_in_volume_copy = 70;
  for (int i = 0; i < CONF_LANG_COUNT; ++i) set_language_defaults(&c->lang[i], i);
  c->long_query_min_length = 128;
  c->long_query_max_keyword_count = 8;
  c->retrieval_time_out = 0;
  c->local_reference_root = "";
}

// Plain assignments here win over the file, while the std::max lines only raise a value: 20
// connections become 30, 64 stay 64. Settings made before a failed allocation remain changed.
int conf_apply_profile(C_CONF* c, char* msg) {
  c->max_no_of_open_files = 30;
  // Thirty handles of each pool at the least; a file may ask for more. A
  // process whose server runs many requests at once, each opening several
  // tables, would otherwise fail requests for want of a handle (the
  // indexing engine's socket server runs 32, a search of every category
  // opens six tables).
  c->max_no_of_volume_handles = std::max(c->max_no_of_volume_handles, 30);
  c->max_no_of_connections = std::max(c->max_no_of_connections, 30);
  c->max_no_of_table_handles = std::max(c->max_no_of_table_handles, 30);
  c->max_no_of_storage_files = 200;
  c->max_buffer_cache_size = 2048;
  c->max_temp_buffer_size = 0;
  c->working_memory_block_size = 0;
  c->working_memory_idle_free_time = 10;
  c->no_of_parallel_task = 1;
  c->volume_wait_time = 10;
  c->index_wait_time = 0;
  c->posting_wait_time = 0;
  c->trace_interval_indexing = 50000;
  c->buffer_cache_lazy_binding = 1;
  c->ignore_post_corruption = 1;
  c->create_managing_threads = 0;
  c->create_accelerator_threads = 0;
  // One listener counts. When the file named none, the table gets the
  // loopback address on the default port (every server of the product
  // binds loopback only), so that the count and the entries agree.
  if (c->listener_count == 0) {
    const char host[] = "127.0.0.1";
    size_t n = strlen(host);
    // The record gets the two arrays only when both are filled, so a failed allocation never
    // leaves a host without its port.
    char** hosts = (char**)conf_pool_alloc(&c->pool, sizeof(char*));
    if (!hosts) return sy_msg(msg, "cannot allocate %d byte (C205).", (int)sizeof(char*));
    int32_t* ports = (int32_t*)conf_pool_alloc(&c->pool, sizeof(int32_t));
    if (!ports) return sy_msg(msg, "cannot allocate %d byte (C206).", (int)sizeof(int32_t));
    hosts[0] = conf_pool_strndup(&c->pool, host, n);
    if (!hosts[0]) return sy_msg(msg, "cannot allocate %d byte (C207).", (int)n + 1);
    ports[0] = 6176;
    c->listener_hosts = hosts;
    c->listener_ports = ports;
  }
  // Further listeners from the file stay in the arrays but are no longer counted; only entry 0
  // remains in use.
  c->listener_count = 1;
  // This and the three lines after it override the per-language keys of the file for these two
  // languages.
  c->lang[LC_KOREAN].keyword_charset = CS_EUCKR;
  c->lang[LC_UNIVERSAL].keyword_charset = CS_EUCKR;
  c->lang[LC_KOREAN].use_word_keyword_en = 1;
  c->lang[LC_KOREAN].use_stem_keyword_en = 1;
  return 0;
}

int conf_derive_settings(C_CONF* c, char*) {
  if (c->no_of_transaction_handlers > 16) c->no_of_transaction_handlers = 16;
  if (c->no_of_parallel_task >= c->max_no_of_connections) c->no_of_parallel_task = c->max_no_of_connections;
  // A time out of 10 becomes 30; 0 passes untouched, since the next line gives it a meaning of its
  // own.
  if (c->connection_time_out >= 1 && c->connection_time_out <= 29) c->connection_time_out = 30;
  if (c->connection_time_out == 0) c->connection_decay_interval = 0;
  // Keeps the count within 2 to 32768. The INT_MAX default therefore ends up as 32768.
  if (c->max_no_of_segments < 2) c->max_no_of_segments = 2;
  if (c->max_no_of_segments > 32768) c->max_no_of_segments = 32768;
  if (c->max_field_size > 33554432) c->max_field_size = 33554432;
  if (c->rlimit_cpu > 10000) c->rlimit_cpu = 10000;
  return 0;
}
