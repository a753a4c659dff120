/*
 * Checks which value each configuration key ends up with, from the built-in defaults through a
 * loaded file and the fixed profile to later reconfigurations. Most tests load a text through the
 * fixture, which writes it as sys.rc, and then read the one shared record directly, through
 * getters or by item name. A new load replaces that record, so a test can load several times in a
 * row. The log tests go one step further and check that written lines obey the device, level mask
 * and limit held in the record.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-conf-api.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-log.h"
#include "tests/src-ts/ts-conf_fixture.h"

namespace {

// A null path means that no file is read, and then the profile is not applied either. That is why
// the open-file limit is 128 here, while a load of any file gives 30. The fixture's load() cannot
// reach this case, since it always writes a file.
TEST_F(ConfTest, DefaultsWithoutAFile) {
  ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg();
  C_CONF* c = conf();
  EXPECT_EQ(ts_sys_conf_get_max_no_of_open_files(), 128);
  EXPECT_EQ(ts_sys_conf_get_max_temp_buffer_size(), 134217728);
  EXPECT_EQ(c->max_buffer_cache_size, 131072);
  EXPECT_EQ(c->max_no_of_segments, INT_MAX);  // no profile, no bounds
  EXPECT_EQ(c->max_no_of_storage_files, 8000);
  EXPECT_EQ(c->volume_wait_time, 5);
  EXPECT_EQ(c->index_wait_time, INT_MAX);
  EXPECT_EQ(c->sys_log_limit, 2097152);
  EXPECT_EQ(c->sys_log_message, 255);
  EXPECT_STREQ(c->sys_log, "");
  EXPECT_STREQ(c->data_location, ".");
  EXPECT_STREQ(c->temp, ".");
  EXPECT_STREQ(c->default_retrieval_method, "exact");
  EXPECT_EQ(c->file_server_port, 6186);
  EXPECT_EQ(ts_sys_conf_get_language(), LC_KOREAN);
  EXPECT_EQ(ts_sys_conf_get_charset(), CS_EUCKR);
  EXPECT_EQ(ts_sys_conf_allow_dirty_read(), 1);
  EXPECT_EQ(ts_sys_conf_get_connection_decay_interval(), 600);
  EXPECT_EQ(ts_sys_conf_get_transaction_handler_count(), 4);
  EXPECT_EQ(c->listener_count, 0);
  EXPECT_EQ(ts_sys_conf_get_schedule_period(), 600);
  EXPECT_EQ(c->long_query_min_length, 128);
  EXPECT_EQ(c->long_query_max_keyword_count, 8);
  EXPECT_EQ(c->allocation_retry_time, 200000);
  // Per-language defaults.
  EXPECT_EQ(c->lang[0].ngram_level, 0);
  EXPECT_EQ(c->lang[LC_KOREAN].use_morph_keyword, 1);
  EXPECT_EQ(c->lang[LC_KOREAN].use_word_keyword, 0);
  EXPECT_EQ(c->lang[LC_KOREAN].use_word_keyword_en, 0);
  EXPECT_EQ(c->lang[LC_ENGLISH].use_word_keyword, 1);
  EXPECT_EQ(c->lang[LC_ENGLISH].keyword_charset, CS_USASCII);
  EXPECT_EQ(c->lang[LC_CHINESE].keyword_charset, CS_UTF8);
  EXPECT_EQ(c->lang[LC_JAPANESE].keyword_charset, CS_EUCJP);
  // Some languages are addressed by their bare index in these tests, so their position in the lang
  // array must not move.
  EXPECT_EQ(c->lang[19].keyword_charset, CS_LATIN1);  // FRENCH
  EXPECT_EQ(c->lang[19].use_word_keyword_en, 1);
  EXPECT_EQ(c->lang[LC_RUSSIAN].keyword_charset, CS_CYRILLIC);
  EXPECT_EQ(c->lang[LC_UNIVERSAL].query_compound_level, 0);
  EXPECT_EQ(c->lang[LC_USER0 + 9].document_compound_level, 2);
  EXPECT_EQ(c->lang[LC_KOREAN].keyword_case, 1);
  EXPECT_EQ(c->lang[LC_KOREAN].max_keyword_occurrence, 12);
  EXPECT_EQ(c->lang[LC_KOREAN].use_symbol_normalize, 1);
}

// Times are held in seconds, so 2 MIN reads back as 120, and YES reads back as 1.
TEST_F(ConfTest, EngineDaemonConnectionKeys) {
  ASSERT_EQ(load("RPC_REQUEST_TIME_OUT = 3 SEC\nRPC_IDLE_TIME_OUT = 2 MIN\nRPC_ACCEPT_OTHER_USERS = YES\n"), 0) << msg();
  struct {
    const char* key;
    int value;
  } want[] = {{"RPC_REQUEST_TIME_OUT", 3}, {"RPC_IDLE_TIME_OUT", 120}, {"RPC_ACCEPT_OTHER_USERS", 1}};
  for (const auto& w : want) {
    // The lookup takes a char*, so the constant key is copied into a writable buffer. The longest
    // key here has 22 characters and fits in 32 with its terminator.
    char item[32];
    snprintf(item, sizeof item, "%s", w.key);
    // Starting from -1, which no row expects, shows a lookup that returns 0 but leaves the
    // variable unset.
    int v = -1;
    ASSERT_EQ(ts_sys_conf_get_value(nullptr, item, &v), 0) << w.key;
    EXPECT_EQ(v, w.value) << w.key;
  }
  // Set at start only: a reconfiguration cannot open the daemon to others.
  EXPECT_EQ(reconfigure("RPC_ACCEPT_OTHER_USERS = NO"), -1);
}

// The first load names an unrelated key, so the three bounds must show their fallbacks. The second
// sets all three in different units, for example 2 HOUR = 2 * 3600 = 7200.
TEST_F(ConfTest, GatewayBoundsHaveDefaultsAndFollowReconfiguration) {
  struct Bound {
    const char* key;
    int fallback, set;
  } bounds[] = {{"GATEWAY_RUN_TIME_LIMIT", 86400, 7200},
                {"AGENT_START_TIME_LIMIT", 30, 120},
                {"AGENT_WAIT_TIME", 86400, 60}};
  // EXPECT_EQ is used because the lambda returns a value; the ASSERT macros work only in functions
  // that return void.
  auto value = [](const char* key) {
    char item[64];
    snprintf(item, sizeof item, "%s", key);
    int v = -1;
    EXPECT_EQ(ts_sys_conf_get_value(nullptr, item, &v), 0) << key;
    return v;
  };
  ASSERT_EQ(load("PEER_WAIT_TIME = 5\n"), 0) << msg();
  for (const Bound& b : bounds) EXPECT_EQ(value(b.key), b.fallback) << b.key;
  ASSERT_EQ(load("GATEWAY_RUN_TIME_LIMIT = 2 HOUR\nAGENT_START_TIME_LIMIT = 2 MIN\nAGENT_WAIT_TIME = 60 SEC\n"), 0)
      << msg();
  for (const Bound& b : bounds) EXPECT_EQ(value(b.key), b.set) << b.key;
  // A long import may need more time without a restart of the engine.
  ASSERT_EQ(reconfigure("AGENT_WAIT_TIME = 3 HOUR"), 0) << msg();
  EXPECT_EQ(value("AGENT_WAIT_TIME"), 10800);
}

// Each value in the text differs from the profile's, so a result equal to the profile's proves
// that the profile is applied after the file: 500 open files become 30, and a wait of 20 seconds
// becomes 10. A reconfiguration runs without the profile, so the same 20 seconds then stays. The
// open-file limit cannot be changed that way and keeps its 30.
TEST_F(ConfTest, ProfileOverridesTheFileAndReconfigurationDoesNot) {
  ASSERT_EQ(load("MAX_NO_OF_OPEN_FILES = 500\nVOLUME_WAIT_TIME = 20 SEC\nMAX_TEMP_BUFFER_SIZE = 64 MB\n"
                 "CREATE_ACCELERATOR_THREADS = Y\n[KOREAN]\nKEYWORD_CHARSET = UTF8\nUSE_WORD_KEYWORD_EN = N\n"),
            0)
      << msg();
  EXPECT_EQ(ts_sys_conf_get_max_no_of_open_files(), 30);
  EXPECT_EQ(conf()->volume_wait_time, 10);
  EXPECT_EQ(ts_sys_conf_get_max_temp_buffer_size(), 0);
  EXPECT_EQ(conf()->create_accelerator_threads, 0);
  EXPECT_EQ(conf()->lang[LC_KOREAN].keyword_charset, CS_EUCKR);
  EXPECT_EQ(conf()->lang[LC_KOREAN].use_word_keyword_en, 1);
  ASSERT_EQ(reconfigure("VOLUME_WAIT_TIME = 20 SEC"), 0) << msg();
  EXPECT_EQ(conf()->volume_wait_time, 20);
  EXPECT_EQ(reconfigure("MAX_NO_OF_OPEN_FILES = 500"), -1);
  EXPECT_EQ(ts_sys_conf_get_max_no_of_open_files(), 30);
}

// Out-of-range values are moved to the nearest bound and the load still succeeds. Segments are
// kept within 2 to 32768, so 1 becomes 2, 100000 becomes 32768 and 500 is unchanged. A connection
// time-out of 10 or 29 seconds is raised to 30. The decay interval follows the time-out: 0 gives
// 0, and 1 HOUR, which is 3600 seconds, gives no more than 600.
TEST_F(ConfTest, DerivedBounds) {
  struct Case {
    const char* text;
    // A pointer to member lets each row name the field it checks, which need not be the one its
    // key sets. It fits int32_t fields only.
    int32_t C_CONF::*member;
    int32_t value;
  } cases[] = {
      {"CONNECTION_TIME_OUT = 10 SEC", &C_CONF::connection_time_out, 30},
      {"CONNECTION_TIME_OUT = 29 SEC", &C_CONF::connection_time_out, 30},
      {"CONNECTION_TIME_OUT = 1 MIN", &C_CONF::connection_time_out, 60},
      {"CONNECTION_TIME_OUT = 0 SEC", &C_CONF::connection_decay_interval, 0},
      {"CONNECTION_TIME_OUT = 1 HOUR", &C_CONF::connection_decay_interval, 600},
      {"_MAX_NO_OF_SEGMENTS = 1", &C_CONF::max_no_of_segments, 2},
      {"_MAX_NO_OF_SEGMENTS = 100000", &C_CONF::max_no_of_segments, 32768},
      {"_MAX_NO_OF_SEGMENTS = 500", &C_CONF::max_no_of_segments, 500},
      {"NO_OF_TRANSACTION_HANDLERS = 40", &C_CONF::no_of_transaction_handlers, 16},
      {"_MAX_FIELD_SIZE = 50000000", &C_CONF::max_field_size, 33554432},
      {"RLIMIT_CPU = 20000", &C_CONF::rlimit_cpu, 10000},
      {"RLIMIT_CPU = 50", &C_CONF::rlimit_cpu, 50},
  };
  // Every row is loaded on its own, so a bound reached in one row cannot affect the next.
  for (const Case& c : cases) {
    ASSERT_EQ(load(std::string(c.text) + "\n"), 0) << c.text << ": " << msg();
    EXPECT_EQ(conf()->*c.member, c.value) << c.text;
  }
}

TEST_F(ConfTest, ValueFormsAndSynonymKeys) {
  ASSERT_EQ(load("SYS_LOG_MESSAGE = ERROR\nMAX_NO_OF_SESSIONS = 7\nCOPY_VOLUME_BIT_RATE = 9\n"
                 "BUFFER_CACHE_ADDRESS32 = 2 GB\nCLOCK_INTERVAL = 2 DAY\nCLOB_WAIT_TIME = 3 HOUR\n"
                 "_MEAN_RECORD_SIZE = : 2048\nPEER_WAIT_TIME = 3\nLANGUAGE = english\nCHARSET = ksc5601\n"),
            0)
      << msg();
  C_CONF* c = conf();
  // The mask is a sum of level bits. ERROR alone gives 8 + 1 = 9, INFO with WARNING gives 2 + 4 +
  // 1 = 7, and INFO with ERROR gives 2 + 8 + 1 = 11. The 1 is present whichever levels are named.
  EXPECT_EQ(c->sys_log_message, 9);
  EXPECT_EQ(c->recv_volume_bit_rate, 9);
  // This size is held in KB: 2 GB = 2 * 1024 * 1024 = 2097152.
  EXPECT_EQ(c->buffer_cache_address32, 2097152);
  EXPECT_EQ(c->clock_interval, 172800);
  EXPECT_EQ(c->clob_wait_time, 10800);
  EXPECT_EQ(c->mean_record_size, 2048);
  // The key is given in seconds and this getter answers in milliseconds.
  EXPECT_EQ(ts_sys_conf_get_peer_wait_time_msec(), 3000);
  EXPECT_EQ(c->language, LC_ENGLISH);
  EXPECT_EQ(c->charset, CS_EUCKR);
  ASSERT_EQ(load("SYS_LOG_MESSAGE = INFO, WARNING\n"), 0) << msg();
  EXPECT_EQ(conf()->sys_log_message, 7);
  ASSERT_EQ(load("SYS_LOG_MESSAGE = information,error\n"), 0) << msg();
  EXPECT_EQ(conf()->sys_log_message, 11);
}

// A section directs the per-language keys after it to that language until the next section starts.
// A section may be opened again, and the later value of a key wins: ENGLISH gets KEYWORD_CASE
// upper first and lower at the end, so it finishes with 1.
TEST_F(ConfTest, PerLanguageKeysFollowSectionsAndLanguage) {
  ASSERT_EQ(load("QUERY_COMPOUND_LEVEL = 3\n"
                 "[ENGLISH]\nQUERY_COMPOUND_LEVEL = 4\nKEYWORD_CASE = upper\nSYS_LOG_LIMIT = 99\n"
                 "[FRENCH]\nDOCUMENT_COMPOUND_LEVEL = 4\n"
                 "[CHINESE]\nKEYWORD_CHARSET = GREEK\nLANGUAGE_ALIAS = JAPANESE\nMAX_KEYWORD_OCCURRENCE = 40\n"
                 "USER_DIC_FOR_COINED_WORD = \"/x/coined.dic\"\n"
                 "[ENGLISH]\nNGRAM_LEVEL = 5\n"),
            -1);
  // The coined-word dictionary does not exist: the load fails on it.
  EXPECT_EQ(msg(), "cannot access file '/x/coined.dic'.");
  // The dictionary must exist before the load, which checks that it can be accessed. Loading
  // rewrites only sys.rc, so this file stays in the folder.
  std::string dic = dir_.write("coined.dic", "w");
  ASSERT_EQ(load("QUERY_COMPOUND_LEVEL = 3\n"
                 "[ENGLISH]\nQUERY_COMPOUND_LEVEL = 4\nKEYWORD_CASE = upper\nSYS_LOG_LIMIT = 99\n"
                 "[FRENCH]\nDOCUMENT_COMPOUND_LEVEL = 4\n"
                 "[CHINESE]\nKEYWORD_CHARSET = GREEK\nLANGUAGE_ALIAS = JAPANESE\nMAX_KEYWORD_OCCURRENCE = 40\n"
                 "USER_DIC_FOR_COINED_WORD = \"" + dic + "\"\n"
                 "[ENGLISH]\nNGRAM_LEVEL = 5\nKEYWORD_CASE = lower\n"),
            0)
      << msg();
  C_CONF* c = conf();
  // The first QUERY_COMPOUND_LEVEL stands before any section, so it goes to the default language,
  // Korean, and to no other. LC_UNIVERSAL below keeps its 0.
  EXPECT_EQ(c->lang[LC_KOREAN].query_compound_level, 3);
  EXPECT_EQ(c->lang[LC_ENGLISH].query_compound_level, 4);
  EXPECT_EQ(c->lang[LC_ENGLISH].keyword_case, 1);
  EXPECT_EQ(c->lang[LC_ENGLISH].ngram_level, 5);
  EXPECT_EQ(c->sys_log_limit, 99);  // general keys ignore sections
  EXPECT_EQ(c->lang[19].document_compound_level, 2);  // FRENCH is set to 2 at load
  EXPECT_EQ(c->lang[LC_CHINESE].keyword_charset, 29);
  EXPECT_EQ(c->lang[LC_CHINESE].language_alias, LC_JAPANESE);
  EXPECT_EQ(c->lang[LC_CHINESE].max_keyword_occurrence, 40);
  EXPECT_STREQ(c->lang[LC_CHINESE].user_dic_coined_word, dic.c_str());
  EXPECT_EQ(c->lang[LC_UNIVERSAL].query_compound_level, 0);
  // Without a section the key sets the language LANGUAGE holds there.
  ASSERT_EQ(load("LANGUAGE = ENGLISH\nNGRAM_LEVEL = 3\n"), 0) << msg();
  // LANGUAGE must come before NGRAM_LEVEL in the text for this result, because the target is the
  // language in force when the key is read. Korean keeps its 2.
  EXPECT_EQ(conf()->lang[LC_ENGLISH].ngram_level, 3);
  EXPECT_EQ(conf()->lang[LC_KOREAN].ngram_level, 2);
  EXPECT_EQ(conf()->language, LC_ENGLISH);
}

// The log takes its device, its level mask and its limit from the record.
TEST_F(ConfTest, LogFollowsTheLoadedSettings) {
  std::string log = dir_.file("kernel.log");
  ASSERT_EQ(load("SYS_LOG = \"" + log + "\"\nSYS_LOG_MESSAGE = ERROR\nSYS_LOG_LIMIT = 40\n"), 0) << msg();
  write_log_line(LOG_INFO, "info line\n");
  write_log_line(LOG_WARNING, "warning line\n");
  write_log_line(LOG_ERROR, "error line %s\n", "one");
  write_log_line(LOG_TRACE, "trace line\n");
  // The mask holds ERROR only, yet the trace line passes as well. The two lines take 15 + 11 = 26
  // bytes, still under the limit of 40, so the file has not moved yet.
  EXPECT_EQ(TestDir::read(log), "error line one\ntrace line\n");
  // Past the limit the file moves to its dated name.
  for (int i = 0; i < 4; ++i) write_log_line(LOG_ERROR, "more %d ..........................\n", i);
  int dated = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_.path()))
    if (e.path().filename().string().rfind("kernel.log.", 0) == 0) ++dated;
  // One dated file is enough; the check leaves open how often four lines make the log move.
  EXPECT_GE(dated, 1);
  EXPECT_EQ(TestDir::read(log).rfind("A new log file created (see '", 0), 0u);
  ASSERT_EQ(reconfigure("SYS_LOG_MESSAGE = INFO"), 0) << msg();
  // Removing the file lets the read below see only what is written under the new mask.
  std::filesystem::remove(log);
  // The limit is changed in the record itself, which the log consults when it writes.
  conf()->sys_log_limit = 0;
  write_log_line(LOG_INFO, "now info\n");
  write_log_line(LOG_ERROR, "error dropped\n");
  EXPECT_EQ(TestDir::read(log), "now info\n");
  char dev[SY_MSG_SIZE];
  ts_get_log_dev(dev);
  EXPECT_EQ(std::string(dev), log);
}

// Readers keep using settings while a reconfiguration replaces them: old
// texts stay valid and no line is lost.
TEST_F(ConfTest, ReconfigurationWhileThreadsLog) {
  // The settings alternate between two files, so a line may land in either and only their sum is
  // fixed.
  std::string a = dir_.file("a.log"), b = dir_.file("b.log");
  // With a limit of 0 neither file moves to a dated name, which would take lines out of the count.
  ASSERT_EQ(load("SYS_LOG = \"" + a + "\"\nSYS_LOG_LIMIT = 0\n"), 0) << msg();
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t)
    writers.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        write_log_line(LOG_ERROR, "x\n");
        (void)ts_sys_conf_get_connection_time_out();
      }
    });
  for (int i = 0; i < 100; ++i) {
    std::string text = "SYS_LOG = \"" + (i % 2 ? a : b) + "\"\nCONNECTION_TIME_OUT = " + std::to_string(i) + " SEC";
    ASSERT_EQ(reconfigure(text), 0) << msg();
  }
  // The writers must be finished before the files are measured. Three threads write 200 lines of
  // two bytes each, 1200 bytes in all.
  for (auto& t : writers) t.join();
  EXPECT_EQ(TestDir::read(a).size() + TestDir::read(b).size(), 600u * 2);
  // The last pass sets 99 seconds, which is above the lower bound of 30 and so is kept as given.
  EXPECT_EQ(ts_sys_conf_get_connection_time_out(), 99);
}

// Only the word console is cleared to an empty text; a log that goes to a file is left alone.
TEST_F(ConfTest, DisableConsoleLog) {
  ASSERT_EQ(load("SYS_LOG = console\n"), 0) << msg();
  ts_sys_conf_disable_console_log();
  EXPECT_STREQ(conf()->sys_log, "");
  ASSERT_EQ(load("SYS_LOG = \"/tmp/k.log\"\n"), 0) << msg();
  ts_sys_conf_disable_console_log();
  EXPECT_STREQ(conf()->sys_log, "/tmp/k.log");
}

// Item names are matched without regard to case. DATABASE_CRAWLER is not looked up itself: its
// port 33000 appears under CUBRID_AGENT_PORT, while the Oracle port stays 0. MAX_NO_OF_SESSIONS is
// accepted in a file but is no lookup name, and a failed lookup leaves the caller's -7 untouched.
TEST_F(ConfTest, LookupsByName) {
  ASSERT_EQ(load("CONNECTION_TIME_OUT = 2 MIN\nDATABASE_CRAWLER = CUBRID, 33000\nSEND_VOLUME_BIT_RATE = 5\n"), 0) << msg();
  struct Case {
    const char* item;
    int rc;
    int value;
  } cases[] = {
      {"connection_time_out", 0, 120},
      {"MAX_NO_OF_SESSION_HANDLES", 0, 30},
      {"CUBRID_AGENT_PORT", 0, 33000},
      {"oracle_agent_port", 0, 0},
      {"WORKING_MEMORY_USAGE_IN_VOLUME_COPY", 0, 70},
      {"ALLOCATION_RETRY_TIME", 0, 200000},
      {"CREATE_MANAGING_THREADS", 0, 0},
      {"SEND_VOLUME_BIT_RATE", 0, 5},
      {"MAX_NO_OF_SESSIONS", -1, -7},
  };
  for (const Case& c : cases) {
    int v = -7;
    msg_[0] = '\0';
    EXPECT_EQ(ts_sys_conf_get_value(msg_, (char*)c.item, &v), c.rc) << c.item;
    EXPECT_EQ(v, c.value) << c.item;
    if (c.rc) {
      EXPECT_EQ(msg(), std::string("no such item '") + c.item + "'.");
    }
  }
  // Text items come back through a char pointer and numbers through an int, so the caller's
  // variable must match the kind of the item.
  char* text = nullptr;
  EXPECT_EQ(ts_sys_conf_get_value(msg_, (char*)"EXCHANGE_AGENT_LOG", &text), 0);
  EXPECT_STREQ(text, "exchange.log");
  EXPECT_EQ(ts_sys_conf_get_value(msg_, (char*)"EXCHANGE_AGENT_PORTS", &text), -1);
  int v = 0;
  // Constants have a lookup of their own: 400 * 1024 * 1024 = 419430400. The page size is not
  // among its names and is read through a getter.
  EXPECT_EQ(ts_sys_const_get_value(msg_, (char*)"max_segment_size", &v), 0);
  EXPECT_EQ(v, 419430400);
  EXPECT_EQ(ts_sys_const_get_value(msg_, (char*)"PAGE_SIZE", &v), -1);
  EXPECT_EQ(msg(), "no such item 'PAGE_SIZE'.");
  EXPECT_EQ(ts_sys_conf_get_page_size(), 4096);
}

}  // namespace
