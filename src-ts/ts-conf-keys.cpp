// The keys of the configuration file: what each sets, how its value is
// read, and whether a reconfiguration may change it.
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf-parse.h"

namespace {

// Drives both the reading and the republishing of settings from one table. conf_find_key turns a
// name into a row, conf_read_key_value reads the value by the row's kind and stores it at the
// row's offset, and conf_publish_reconfigurable walks the rows to copy changeable values between
// records. Values are written as raw bytes, so the kind must match the width of the member. The
// offset counts from T_LANG_CONF when the per-language flag is set, else from C_CONF. Rows sharing
// an offset are aliases, and the one read last wins.
const T_CONF_KEY kKeys[] = {
    {"TRACE_HANDLE_CREATION", CONF_V_YESNO, 1, 0, offsetof(C_CONF, trace_handle_creation), nullptr},
    {"MAX_NO_OF_OPEN_FILES", CONF_V_INT, 0, 0, offsetof(C_CONF, max_no_of_open_files), nullptr},
    {"MAX_NO_OF_VOLUME_HANDLES", CONF_V_INT, 0, 0, offsetof(C_CONF, max_no_of_volume_handles), nullptr},
    {"MAX_NO_OF_CONNECTIONS", CONF_V_INT, 0, 0, offsetof(C_CONF, max_no_of_connections), nullptr},
    {"MAX_NO_OF_SESSIONS", CONF_V_INT, 0, 0, offsetof(C_CONF, max_no_of_connections), nullptr},
    {"MAX_NO_OF_TABLE_HANDLES", CONF_V_INT, 0, 0, offsetof(C_CONF, max_no_of_table_handles), nullptr},
    {"MAX_NO_OF_STORAGE_FILES", CONF_V_INT, 0, 0, offsetof(C_CONF, max_no_of_storage_files), nullptr},
    {"STORAGE_FILE_PARTITION_SIZE", CONF_V_INT, 0, 0, offsetof(C_CONF, storage_file_partition_size), nullptr},
    {"MAX_BUFFER_CACHE_SIZE", CONF_V_SIZE, 0, 0, offsetof(C_CONF, max_buffer_cache_size), nullptr},
    {"BUFFER_CACHE_ADDRESS32", CONF_V_SIZE, 0, 0, offsetof(C_CONF, buffer_cache_address32), nullptr},
    {"MAX_TEMP_BUFFER_SIZE", CONF_V_SIZE, 0, 0, offsetof(C_CONF, max_temp_buffer_size), nullptr},
    {"MAX_WORKING_MEMORY_SIZE", CONF_V_SIZE, 0, 0, offsetof(C_CONF, max_temp_buffer_size), nullptr},
    {"BUFFER_CACHE_PARTITION_SIZE", CONF_V_INT, 0, 0, offsetof(C_CONF, buffer_cache_partition_size), nullptr},
    {"NO_OF_PARALLEL_TASK", CONF_V_INT, 0, 0, offsetof(C_CONF, no_of_parallel_task), nullptr},
    {"NO_OF_PARALLEL_TASKS", CONF_V_INT, 0, 0, offsetof(C_CONF, no_of_parallel_task), nullptr},
    {"NO_OF_ACCELERATORS", CONF_V_INT, 0, 0, offsetof(C_CONF, no_of_parallel_task), nullptr},
    {"DATA_LOCATION", CONF_V_PATH, 0, 0, offsetof(C_CONF, data_location), nullptr},
    {"SYS_LOG", CONF_V_PATH, 1, 0, offsetof(C_CONF, sys_log), nullptr},
    {"SYS_LOG_LIMIT", CONF_V_INT, 1, 0, offsetof(C_CONF, sys_log_limit), nullptr},
    {"TEMP", CONF_V_PATH, 1, 0, offsetof(C_CONF, temp), nullptr},
    {"MAX_POST_SIZE", CONF_V_INT, 1, 0, offsetof(C_CONF, max_post_size), nullptr},
    {"POST_RESERVATION_FACTOR", CONF_V_INT, 1, 0, offsetof(C_CONF, post_reservation_factor), nullptr},
    {"KEYWORD_STOP_THRESHOLD", CONF_V_INT, 1, 0, offsetof(C_CONF, keyword_stop_threshold), nullptr},
    {"KEYWORD_STOP_ACTION", CONF_V_BYTE, 1, 0, offsetof(C_CONF, keyword_stop_action), nullptr},
    {"USE_FILTER_DAEMON_FIFO_MODE", CONF_V_INT, 0, 0, offsetof(C_CONF, use_filter_daemon_fifo_mode), nullptr},
    {"DEFAULT_RETRIEVAL_METHOD", CONF_V_PATH, 1, 0, offsetof(C_CONF, default_retrieval_method), nullptr},
    {"FILE_SERVER", CONF_V_SPECIAL, 0, 0, 0, conf_read_file_server},
    {"LISTENER", CONF_V_SPECIAL, 0, 0, 0, conf_read_listener},
    {"NO_OF_TRANSACTION_HANDLERS", CONF_V_INT, 0, 0, offsetof(C_CONF, no_of_transaction_handlers), nullptr},
    {"SERVER_HOST", CONF_V_SPECIAL, 0, 0, 0, conf_read_server_host},
    {"AUTO_VOLUME_RECOVERY", CONF_V_YESNO, 1, 0, offsetof(C_CONF, auto_volume_recovery), nullptr},
    {"VOLUME_WAIT_TIME", CONF_V_TIME, 1, 0, offsetof(C_CONF, volume_wait_time), nullptr},
    {"INDEX_WAIT_TIME", CONF_V_TIME, 1, 0, offsetof(C_CONF, index_wait_time), nullptr},
    {"POSTING_WAIT_TIME", CONF_V_TIME, 1, 0, offsetof(C_CONF, posting_wait_time), nullptr},
    {"CLOB_WAIT_TIME", CONF_V_TIME, 1, 0, offsetof(C_CONF, clob_wait_time), nullptr},
    {"_BUSY_WAIT_TIME", CONF_V_INT, 1, 0, offsetof(C_CONF, busy_wait_time), nullptr},
    {"SEND_VOLUME_BIT_RATE", CONF_V_INT, 1, 0, offsetof(C_CONF, send_volume_bit_rate), nullptr},
    {"RECV_VOLUME_BIT_RATE", CONF_V_INT, 1, 0, offsetof(C_CONF, recv_volume_bit_rate), nullptr},
    {"COPY_VOLUME_BIT_RATE", CONF_V_INT, 1, 0, offsetof(C_CONF, recv_volume_bit_rate), nullptr},
    {"_MAX_VOLUME_COUNT", CONF_V_INT, 0, 0, offsetof(C_CONF, max_volume_count), nullptr},
    {"VOLUME", CONF_V_SPECIAL, 0, 0, 0, conf_read_volume},
    {"INDEX_SUMMARY", CONF_V_SPECIAL, 0, 0, 0, conf_read_index_summary},
    {"SCHEDULE", CONF_V_SPECIAL, 0, 0, 0, conf_read_schedule},
    {"DATABASE_CRAWLER", CONF_V_SPECIAL, 0, 0, 0, conf_read_database_agent},
    {"DATABASE_CONNECTION_AGENT", CONF_V_SPECIAL, 0, 0, 0, conf_read_database_agent},
    {"_MEAN_RECORD_SIZE", CONF_V_SPECIAL, 0, 0, 0, conf_read_mean_record_size},
    {"_WORKING_MEMORY_BLOCK_SIZE", CONF_V_SIZE, 0, 0, offsetof(C_CONF, working_memory_block_size), nullptr},
    {"WORKING_MEMORY_BLOCK_SIZE", CONF_V_SIZE, 0, 0, offsetof(C_CONF, working_memory_block_size), nullptr},
    {"WORKING_MEMORY_IDLE_FREE_TIME", CONF_V_TIME, 0, 0, offsetof(C_CONF, working_memory_idle_free_time), nullptr},
    {"_MAX_TABLE_RECORD_COUNT", CONF_V_INT, 0, 0, offsetof(C_CONF, max_table_record_count), nullptr},
    {"VERBOSITY_LEVEL", CONF_V_BYTE, 1, 0, offsetof(C_CONF, verbosity_level), nullptr},
    {"LANGUAGE", CONF_V_LANGUAGE, 0, 0, offsetof(C_CONF, language), nullptr},
    {"CHARSET", CONF_V_CHARSET, 0, 0, offsetof(C_CONF, charset), nullptr},
    {"TRACE_INTERVAL_INDEXING", CONF_V_INT, 1, 0, offsetof(C_CONF, trace_interval_indexing), nullptr},
    {"TRACE_INTERVAL_STORING", CONF_V_INT, 1, 0, offsetof(C_CONF, trace_interval_storing), nullptr},
    {"_MAX_NO_OF_SEGMENTS", CONF_V_INT, 0, 0, offsetof(C_CONF, max_no_of_segments), nullptr},
    {"CONNECTION_TIME_OUT", CONF_V_TIME, 1, 0, offsetof(C_CONF, connection_time_out), nullptr},
    {"_CONNECTION_DECAY_INTERVAL", CONF_V_TIME, 1, 0, offsetof(C_CONF, connection_decay_interval), nullptr},
    {"CLOCK_INTERVAL", CONF_V_TIME, 1, 0, offsetof(C_CONF, clock_interval), nullptr},
    {"RPC_REQUEST_TIME_OUT", CONF_V_TIME, 0, 0, offsetof(C_CONF, rpc_request_time_out), nullptr},
    {"RPC_IDLE_TIME_OUT", CONF_V_TIME, 0, 0, offsetof(C_CONF, rpc_idle_time_out), nullptr},
    {"RPC_ACCEPT_OTHER_USERS", CONF_V_YESNO, 0, 0, offsetof(C_CONF, rpc_accept_other_users), nullptr},
    {"IDLE_DELETION_TIME", CONF_V_TIME, 1, 0, offsetof(C_CONF, idle_deletion_time), nullptr},
    {"_MAX_FIELD_SIZE", CONF_V_INT, 1, 0, offsetof(C_CONF, max_field_size), nullptr},
    {"_LANG_MAX_TEXT_SIZE", CONF_V_INT, 1, 0, offsetof(C_CONF, lang_max_text_size), nullptr},
    {"DATA_VALIDATION_LEVEL", CONF_V_BYTE, 1, 0, offsetof(C_CONF, data_validation_level), nullptr},
    {"WEAK_KEY_CHECK", CONF_V_YESNO, 1, 0, offsetof(C_CONF, weak_key_check), nullptr},
    {"READ_ONLY_MODE", CONF_V_YESNO, 1, 0, offsetof(C_CONF, read_only_mode), nullptr},
    {"SYS_LOG_MESSAGE", CONF_V_LOGMASK, 1, 0, offsetof(C_CONF, sys_log_message), nullptr},
    {"DATA_COMPRESSION_LEVEL", CONF_V_BYTE, 1, 0, offsetof(C_CONF, data_compression_level), nullptr},
    {"ALLOW_INCREMENTAL_COPY", CONF_V_YESNO, 1, 0, offsetof(C_CONF, allow_incremental_copy), nullptr},
    {"ALLOW_SCHEMA_CHANGE_ON_VOLUME_COPY", CONF_V_YESNO, 1, 0, offsetof(C_CONF, allow_schema_change_on_volume_copy), nullptr},
    {"REUSE_UNDO_FILES", CONF_V_YESNO, 1, 0, offsetof(C_CONF, reuse_undo_files), nullptr},
    {"ALLOW_DIRTY_READ", CONF_V_YESNO, 1, 0, offsetof(C_CONF, allow_dirty_read), nullptr},
    {"WORKING_MEMORY_LAZY_BINDING", CONF_V_YESNO, 0, 0, offsetof(C_CONF, working_memory_lazy_binding), nullptr},
    {"BUFFER_CACHE_LAZY_BINDING", CONF_V_YESNO, 0, 0, offsetof(C_CONF, buffer_cache_lazy_binding), nullptr},
    {"CREATE_MAX_SIZED_SEGMENTS", CONF_V_YESNO, 1, 0, offsetof(C_CONF, create_max_sized_segments), nullptr},
    {"CREATE_IMPLICIT_INDEX", CONF_V_YESNO, 1, 0, offsetof(C_CONF, create_implicit_index), nullptr},
    {"CREATE_FILTER_SERVICE_ON_STARTUP", CONF_V_YESNO, 0, 0, offsetof(C_CONF, create_filter_service_on_startup), nullptr},
    {"IGNORE_POST_CORRUPTION", CONF_V_YESNO, 1, 0, offsetof(C_CONF, ignore_post_corruption), nullptr},
    {"USE_SIZE_MAX_SEGMENT", CONF_V_YESNO, 1, 0, offsetof(C_CONF, use_size_max_segment), nullptr},
    {"RLIMIT_CPU", CONF_V_INT, 1, 0, offsetof(C_CONF, rlimit_cpu), nullptr},
    {"USE_AWE", CONF_V_YESNO, 0, 0, offsetof(C_CONF, use_awe), nullptr},
    {"CREATE_VOLUME_BY_FORCE", CONF_V_YESNO, 1, 0, offsetof(C_CONF, create_volume_by_force), nullptr},
    {"ALLOW_EXEC_STATEMENT", CONF_V_YESNO, 0, 0, offsetof(C_CONF, allow_exec_statement), nullptr},
    {"CREATE_MANAGING_THREADS", CONF_V_YESNO, 0, 0, offsetof(C_CONF, create_managing_threads), nullptr},
    {"CREATE_ACCELERATOR_THREADS", CONF_V_YESNO, 0, 0, offsetof(C_CONF, create_accelerator_threads), nullptr},
    {"QUICK_UPDATE", CONF_V_YESNO, 1, 0, offsetof(C_CONF, quick_update), nullptr},
    {"WORKING_MEMORY_USAGE_IN_BULK_INDEXING", CONF_V_BYTE, 1, 0, offsetof(C_CONF, working_memory_usage_in_bulk_indexing), nullptr},
    {"EXCLUSIVE_KEYWORD_LOOKUP", CONF_V_YESNO, 0, 0, offsetof(C_CONF, exclusive_keyword_lookup), nullptr},
    {"IGNORE_REMOTE_FILTER_SERVER_FAILURE", CONF_V_YESNO, 1, 0, offsetof(C_CONF, ignore_remote_filter_server_failure), nullptr},
    {"TEST_FAST_HOT_BUFFER", CONF_V_YESNO, 1, 0, offsetof(C_CONF, test_fast_hot_buffer), nullptr},
    {"TEST_FAST_SORT", CONF_V_YESNO, 1, 0, offsetof(C_CONF, test_fast_sort), nullptr},
    {"WORKING_MEMORY_USAGE_IN_VOLUME_COPY", CONF_V_BYTE, 1, 0, offsetof(C_CONF, working_memory_usage_in_volume_copy), nullptr},
    {"PEER_WAIT_TIME", CONF_V_INT, 1, 0, offsetof(C_CONF, peer_wait_time), nullptr},
    {"GATEWAY_RUN_TIME_LIMIT", CONF_V_TIME, 1, 0, offsetof(C_CONF, gateway_run_time_limit), nullptr},
    {"AGENT_START_TIME_LIMIT", CONF_V_TIME, 1, 0, offsetof(C_CONF, agent_start_time_limit), nullptr},
    {"AGENT_WAIT_TIME", CONF_V_TIME, 1, 0, offsetof(C_CONF, agent_wait_time), nullptr},
    {"LONG_QUERY_MIN_LENGTH", CONF_V_INT, 1, 0, offsetof(C_CONF, long_query_min_length), nullptr},
    {"LONG_QUERY_MAX_KEYWORD_COUNT", CONF_V_INT, 1, 0, offsetof(C_CONF, long_query_max_keyword_count), nullptr},
    {"RETRIEVAL_TIME_OUT", CONF_V_TIME, 1, 0, offsetof(C_CONF, retrieval_time_out), nullptr},
    {"LOCAL_REFERENCE_ROOT", CONF_V_PATH, 1, 0, offsetof(C_CONF, local_reference_root), nullptr},
    {"USER_DIC_FOR_COINED_WORD", CONF_V_PATH, 0, 1, offsetof(T_LANG_CONF, user_dic_coined_word), nullptr},
    {"USER_DIC_FOR_STOP_WORD", CONF_V_PATH, 0, 1, offsetof(T_LANG_CONF, user_dic_stop_word), nullptr},
    {"USER_DIC_FOR_SYNONYM", CONF_V_PATH, 0, 1, offsetof(T_LANG_CONF, user_dic_synonym), nullptr},
    {"USER_DIC_FOR_WORD_WEIGHT", CONF_V_PATH, 0, 1, offsetof(T_LANG_CONF, user_dic_word_weight), nullptr},
    {"QUERY_COMPOUND_LEVEL", CONF_V_BYTE, 0, 1, offsetof(T_LANG_CONF, query_compound_level), nullptr},
    {"_TEXT_QUERY_COMPOUND_LEVEL", CONF_V_BYTE, 0, 1, offsetof(T_LANG_CONF, query_compound_level), nullptr},
    {"DOCUMENT_COMPOUND_LEVEL", CONF_V_BYTE, 0, 1, offsetof(T_LANG_CONF, document_compound_level), nullptr},
    {"_TEXT_DOCUMENT_COMPOUND_LEVEL", CONF_V_BYTE, 0, 1, offsetof(T_LANG_CONF, document_compound_level), nullptr},
    {"NGRAM_LEVEL", CONF_V_BYTE, 0, 1, offsetof(T_LANG_CONF, ngram_level), nullptr},
    {"USE_STRING_SYNONYM", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_string_synonym), nullptr},
    {"USE_WORD_KEYWORD_EN", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_word_keyword_en), nullptr},
    {"USE_STEM_KEYWORD_EN", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_stem_keyword_en), nullptr},
    {"USE_WORD_KEYWORD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_word_keyword), nullptr},
    {"USE_STEM_KEYWORD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_stem_keyword), nullptr},
    {"USE_MORPH_KEYWORD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_morph_keyword), nullptr},
    {"USE_SYMBOL_KEYWORD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_symbol_keyword), nullptr},
    {"USE_TAGGED_KEYWORD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_tagged_keyword), nullptr},
    {"PREFER_NOUN_QUERY", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, prefer_noun_query), nullptr},
    {"ALLOW_QUERY_ESCAPING", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, allow_query_escaping), nullptr},
    {"KEYWORD_CHARSET", CONF_V_CHARSET, 0, 1, offsetof(T_LANG_CONF, keyword_charset), nullptr},
    {"KEYWORD_CASE", CONF_V_CASE, 0, 1, offsetof(T_LANG_CONF, keyword_case), nullptr},
    {"USE_HAN_SOUND_KEYWORD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_han_sound_keyword), nullptr},
    {"USE_INITIAL_SOUND_KEYWORD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_initial_sound_keyword), nullptr},
    {"STOP_KNX", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, stop_knx), nullptr},
    {"STOP_KAD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, stop_kad), nullptr},
    {"STOP_KVV", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, stop_kvv), nullptr},
    {"STOP_ENN", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, stop_enn), nullptr},
    {"STOP_NUD", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, stop_nud), nullptr},
    {"LANGUAGE_ALIAS", CONF_V_LANGUAGE, 0, 1, offsetof(T_LANG_CONF, language_alias), nullptr},
    {"USE_SPACE_INSENSITIVE_KEYWORD_QUERY", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_space_insensitive_keyword_query), nullptr},
    {"USE_SPACE_INSENSITIVE_KEYWORD_DOCUMENT", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_space_insensitive_keyword_document), nullptr},
    {"USE_SYLLABLE_BASED_WORD_NO", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_syllable_based_word_no), nullptr},
    {"USE_SYMBOL_NORMALIZE", CONF_V_YESNO, 0, 1, offsetof(T_LANG_CONF, use_symbol_normalize), nullptr},
    {"MAX_KEYWORD_OCCURRENCE", CONF_V_INT, 0, 1, offsetof(T_LANG_CONF, max_keyword_occurrence), nullptr},
    {"SBCS_STOP_LEVEL", CONF_V_INT, 0, 1, offsetof(T_LANG_CONF, sbcs_stop_level), nullptr},
    {"MBCS_STOP_LEVEL", CONF_V_INT, 0, 1, offsetof(T_LANG_CONF, mbcs_stop_level), nullptr},
};

// Width of the member a key of this kind sets.
size_t value_width(int kind) {
  // Has to agree with the stores in conf_read_key_value, because conf_publish_reconfigurable picks
  // its copy by this result.
  switch (kind) {
    case CONF_V_INT:
    case CONF_V_TIME:
    case CONF_V_SIZE:
      return 4;
    case CONF_V_PATH:
      return sizeof(char*);
    // Byte, yes/no, language, charset, log mask and case values all take one byte. A new kind with
    // a wider member needs a case of its own, or only its first byte would be published. Special
    // keys would also land here, but the publisher skips them before asking.
    default:
      return 1;
  }
}

// Takes one or more words separated by commas and ORs their bits together. "INFO, ERROR" gives 1 |
// 2 | 8 = 11, and "WARNING" alone gives 1 | 4 = 5. The result is stored only after the whole list
// has been read, so an error in the middle leaves the previous mask in place.
int read_log_mask(T_CONF_PARSER* p, uint8_t* out) {
  // Bit 1 is set whatever the list says; no word turns it off. Naming a word twice changes
  // nothing, since the bits are only ORed.
  uint8_t mask = 1;
  for (;;) {
    if (conf_next(p) != 0) return -1;
    if (p->tok_kind != CONF_TK_IDENT) {
      char shown[64];
      return conf_error(p, "'%s' misplaced (a symbol expected).", conf_shown_token(p, shown, sizeof shown));
    }
    if (strcasecmp(p->tok, "INFO") == 0 || strcasecmp(p->tok, "INFORMATION") == 0)
      mask |= 2;
    else if (strcasecmp(p->tok, "WARNING") == 0)
      mask |= 4;
    else if (strcasecmp(p->tok, "ERROR") == 0)
      mask |= 8;
    else
      return conf_error(p, "INFO|WARNING|ERROR expected.");
    // The peek leaves a token that isn't a comma for whoever reads next. Once a comma is there it
    // is consumed, and the loop then insists on another word, so a list can't end in a comma.
    if (!conf_peek_is(p, ",")) break;
    if (conf_next(p) != 0) return -1;
  }
  *out = mask;
  return 0;
}

// Stores the position of the matching word: MIXED is 0, LOWER 1 and UPPER 2. The default of 1 in
// set_language_defaults thus means LOWER. An unknown word is an error and leaves the member as it
// was.
int read_case(T_CONF_PARSER* p, int8_t* out) {
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_IDENT) {
    char shown[64];
    return conf_error(p, "'%s' misplaced (a symbol expected).", conf_shown_token(p, shown, sizeof shown));
  }
  // The order of these words is the stored value, so reordering them would change the meaning of
  // every keyword_case already set, including the default.
  static const char* const words[] = {"MIXED", "LOWER", "UPPER"};
  for (int i = 0; i < 3; ++i)
    if (strcasecmp(p->tok, words[i]) == 0) {
      *out = (int8_t)i;
      return 0;
    }
  return conf_error(p, "MIXED|LOWER|UPPER required.");
}

}  // namespace

// Compares without regard to letter case and returns the first matching row, or null for an
// unknown name. The row lies in the constant table, so the pointer stays valid for the life of the
// program and is never freed.
const T_CONF_KEY* conf_find_key(const char* name) {
  for (const T_CONF_KEY& k : kKeys)
    if (strcasecmp(k.name, name) == 0) return &k;
  return nullptr;
}

// Reads the value that comes next in the text and stores it where the row says. The key is used
// without a null test, so a caller has to deal with a null from conf_find_key first. Returns 0 on
// success and otherwise the failure code of the reader it called.
int conf_read_key_value(T_CONF_PARSER* p, const T_CONF_KEY* key) {
  // Must come before any use of the offset: special rows carry offset 0, which is the start of
  // C_CONF and not their target. Their own reader decides which members to fill.
  if (key->kind == CONF_V_SPECIAL) return key->read(p);
  char* base;
  if (key->per_language) {
    // Before the first section a per-language key sets the language that
    // LANGUAGE holds at this point of the text.
    int lang = p->lang >= 0 ? p->lang : p->conf->language;
    // A language outside the array falls back to slot 0, which keeps the index on the next line in
    // bounds.
    if (lang < 0 || lang >= CONF_LANG_COUNT) lang = 0;
    base = (char*)&p->conf->lang[lang];
  } else {
    base = (char*)p->conf;
  }
  // From here on the address is untyped; each case below writes exactly as many bytes as
  // value_width reports for its kind.
  void* at = base + key->offset;
  // Integer values are read into this local first and copied only on success, so a bad number
  // leaves the default or the earlier value in the record.
  int32_t i32 = 0;
  int rc;
  switch (key->kind) {
    case CONF_V_INT:
      if ((rc = conf_read_int(p, &i32)) == 0) memcpy(at, &i32, 4);
      return rc;
    case CONF_V_BYTE:
      // The member is a single byte, so the number is narrowed first; a four-byte copy as in the
      // integer case would overwrite the members next to it.
      if ((rc = conf_read_int(p, &i32)) == 0) *(int8_t*)at = (int8_t)i32;
      return rc;
    case CONF_V_TIME:
      if ((rc = conf_read_time(p, &i32)) == 0) memcpy(at, &i32, 4);
      return rc;
    case CONF_V_SIZE:
      // The size reader delivers a 32-bit result, so size keys share the four-byte store with
      // plain integers and times.
      if ((rc = conf_read_size_kb(p, &i32)) == 0) memcpy(at, &i32, 4);
      return rc;
    case CONF_V_YESNO:
      // Yes/no, language and charset readers get the member's address and write the byte
      // themselves, without a local in between.
      return conf_read_yes_no(p, (uint8_t*)at);
    case CONF_V_PATH: {
      char* text = nullptr;
      // Only the pointer goes into the record, not the characters, so the text has to live as long
      // as the record that points to it.
      if ((rc = conf_read_path(p, &text)) == 0) memcpy(at, &text, sizeof text);
      return rc;
    }
    case CONF_V_LANGUAGE:
      return conf_read_language(p, (int8_t*)at);
    case CONF_V_CHARSET:
      return conf_read_charset(p, (int8_t*)at);
    case CONF_V_LOGMASK:
      return read_log_mask(p, (uint8_t*)at);
    case CONF_V_CASE:
      return read_case(p, (int8_t*)at);
    // Catches a row whose kind has no case here, for example after a new kind was added to the
    // table only. Special keys never get this far.
    default:
      return conf_error(p, "unknown parameter '%s'.", key->name);
  }
}

// Copies the values that may change at run time from one record into another that other threads
// may be reading. Each value is stored atomically, but the set as a whole is not: a reader can see
// one key already new and another still old. The source is read with plain loads, so nobody may be
// changing it meanwhile.
void conf_publish_reconfigurable(C_CONF* to, const C_CONF* from) {
  for (const T_CONF_KEY& k : kKeys) {
    // Per-language rows have to be skipped because their offsets count from T_LANG_CONF; added to
    // a C_CONF they would hit an unrelated member. Special rows have no usable offset at all.
    // Aliases such as RECV_VOLUME_BIT_RATE and COPY_VOLUME_BIT_RATE pass this test twice and
    // simply store the same value again.
    if (!k.reconfigurable || k.per_language || k.kind == CONF_V_SPECIAL) continue;
    const char* src = (const char*)from + k.offset;
    char* dst = (char*)to + k.offset;
    switch (value_width(k.kind)) {
      case 1:
        // Relaxed order is enough for a number or flag that stands alone: the reader gets the old
        // or the new value and follows no pointer from it.
        __atomic_store_n((uint8_t*)dst, *(const uint8_t*)src, __ATOMIC_RELAXED);
        break;
      case 4: {
        // The value goes through a typed local so that the store below is one whole 32-bit write,
        // which a reader can't see half done as it might with a bytewise copy.
        int32_t v;
        memcpy(&v, src, 4);
        __atomic_store_n((int32_t*)dst, v, __ATOMIC_RELAXED);
        break;
      }
      // What remains is the pointer width, 8 bytes on a 64-bit platform, used by path keys such as
      // SYS_LOG and TEMP.
      default: {
        char* v;
        memcpy(&v, src, sizeof v);
        // Release order makes the characters of the text, written earlier by this thread, visible
        // to a reader that loads the pointer with acquire order. Since only the pointer is copied,
        // the storage behind the source's texts must outlive every use through the target record.
        __atomic_store_n((char**)dst, v, __ATOMIC_RELEASE);
        break;
      }
    }
  }
}
