/*
 * Checks how configuration text is read: which statements are accepted, which message each
 * malformed or invalid one gives, and what is left in the record afterwards. Most tests are tables
 * of texts that go through the fixture's load() or reconfigure() and are compared with the exact
 * message. A failed load leaves a zero record, while a failed reconfiguration leaves the earlier
 * settings in force. The last test loads a complete set-up file from the data folder through the
 * public functions and ends by finalising twice.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "src-ts/ts-conf-api.h"
#include "src-ts/ts-conf.h"
#include "tests/src-ts/ts-conf_fixture.h"

namespace {

TEST_F(ConfTest, MalformedFilesGiveTheirMessages) {
  // This is longer than the 1023 characters a token may have, so it fails while the token is being
  // read, quoted or not.
  std::string huge(2000, 'h');
  // At 300 characters this is still a legal token. It fails only as an unknown key, and the
  // message shows its first and last 30 characters.
  std::string long_key(300, 'K');
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"MAX_NO_OF_OPEN_FILES = 0x40\n", "(sys.rc:1) '0x40' misplaced (a number expected)."},
      {"\nSYS_LOG_LIMIT = 1.5\n", "(sys.rc:2) '1.5' misplaced (a number expected)."},
      {"SYS_LOG_LIMIT = \"12\"\n", "(sys.rc:1) '12' misplaced (a number expected)."},
      {"; only a comment\nNO_SUCH_KEY = 1\n", "(sys.rc:2) unknown parameter 'NO_SUCH_KEY'."},
      {"[GREEK]\n", "(sys.rc:1) unknown language 'GREEK'."},
      {"[KOREAN]\n[KLINGON]\n", "(sys.rc:2) unknown language 'KLINGON'."},
      {"[KOREAN\nX = 1\n", "(sys.rc:2) ']' expected in place of 'X'."},
      {"WEAK_KEY_CHECK = maybe\n", "(sys.rc:1) Y(es)|N(o) expected."},
      {"WEAK_KEY_CHECK = 1\n", "(sys.rc:1) '1' misplaced (a symbol expected)."},
      {"MAX_BUFFER_CACHE_SIZE = 4 TB\n", "(sys.rc:1) unknown unit."},
      {"VOLUME_WAIT_TIME = 20 WEEK\n", "(sys.rc:1) unknown unit (use SEC, MIN, HOUR or DAY)."},
      {"VOLUME_WAIT_TIME = 20 5\n", "(sys.rc:1) '5' misplaced (a symbol expected)."},
      {"TEMP =\nSYS_LOG_LIMIT = 1\n", "(sys.rc:1) unexpected end-of-file."},
      {"SYS_LOG_LIMIT =", "(sys.rc:1) unexpected end-of-file."},
      {"SYS_LOG = \"never closed\n", "(sys.rc:1) unexpected end-of-file."},
      {"SYS_LOG_MESSAGE = INFO, DEBUG\n", "(sys.rc:1) INFO|WARNING|ERROR expected."},
      {"SYS_LOG_MESSAGE = INFO, 3\n", "(sys.rc:1) '3' misplaced (a symbol expected)."},
      {"KEYWORD_CASE = TITLE\n", "(sys.rc:1) MIXED|LOWER|UPPER required."},
      {"LANGUAGE_ALIAS = GREEK\n", "(sys.rc:1) unknown language 'GREEK'."},
      {"KEYWORD_CHARSET = KLINGON\n", "(sys.rc:1) unknown charset 'KLINGON'."},
      {"= 5\n", "(sys.rc:1) '=' misplaced (a symbol expected)."},
      {"1 = 2\n", "(sys.rc:1) '1' misplaced (a symbol expected)."},
      {"SYS_LOG_LIMIT 5\n", "(sys.rc:1) '=' expected in place of '5'."},
      {"SERVER_HOST = my-host:80\n", "(sys.rc:1) '-' not allowed for an identifier."},
      {"SYS_LOG_LIMIT = 99999999999\n", "(sys.rc:1) number '99999999999' too large."},
      {"VOLUME_WAIT_TIME = 100000 DAY\n", "(sys.rc:1) number '100000 DAY' too large."},
      {"\n\nSYS_LOG = \"" + huge + "\"\n", "(sys.rc:3) token too long (more than 1023 characters)."},
      {"TEMP = " + huge + "\n", "(sys.rc:1) token too long (more than 1023 characters)."},
      {long_key + " = 1\n", "(sys.rc:1) unknown parameter '" + std::string(30, 'K') + "..." + std::string(30, 'K') + "'."},
      {"DATABASE_CRAWLER = INFORMIX, 1526\n", "(sys.rc:1) ORACLE|DB2|MSSQL|MYSQL|SYBASE|EXCHANGE|CUBRID expected."},
      {"_MEAN_RECORD_SIZE = 100\n", "(sys.rc:1) ':' expected in place of '100'."},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters of the text are shown on a failure, since some rows hold 2000.
    EXPECT_EQ(load(c.text), -1) << c.text.substr(0, 60);
    EXPECT_EQ(msg(), c.message) << c.text.substr(0, 60);
    // A failed load leaves a zero record, never a half-loaded one.
    EXPECT_EQ(conf()->max_no_of_open_files, 0);
    EXPECT_EQ(conf()->pool.buffers, nullptr);
  }
}

// These texts parse without error and fail the checks made on the finished record, so their
// messages carry no file name or line. Messages are compared whole, including the line end that
// some of them have. In the last row the compression level is reported although it comes second in
// the text: the order of the checks decides, not the order of the statements.
TEST_F(ConfTest, ValidationFailuresOfALoad) {
  std::string readable = dir_.write("syn.dic", "x");
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"DATA_COMPRESSION_LEVEL = 10\n", "0 <= data_compression_level <= 9."},
      {"USER_DIC_FOR_STOP_WORD = \"/no/such/stop.dic\"\n", "cannot access file '/no/such/stop.dic'."},
      {"POST_RESERVATION_FACTOR = 51\n", "0 <= post_reservation_factor <= 50\n"},
      {"WORKING_MEMORY_USAGE_IN_BULK_INDEXING = 101\n", "0 <= working_memory_usage_in_bulk_indexing <= 100\n"},
      {"WORKING_MEMORY_USAGE_IN_VOLUME_COPY = 101\n", "0 <= working_memory_usage_in_volume_copy <= 100\n"},
      {"[USER3]\nQUERY_COMPOUND_LEVEL = 0\n", "1 <= query_compound_level (LC_USER3) <= 5\n"},
      {"[USER0]\nDOCUMENT_COMPOUND_LEVEL = 6\n", "1 <= document_compound_level (LC_USER0) <= 5\n"},
      {"[JAPANESE]\nQUERY_COMPOUND_LEVEL = 9\n", "1 <= query_compound_level (LC_JAPANESE) <= 5\n"},
      {"[RUSSIAN]\nDOCUMENT_COMPOUND_LEVEL = 0\n", "1 <= document_compound_level (LC_RUSSIAN) <= 5\n"},
      // Only the first failing check is reported.
      {"WORKING_MEMORY_USAGE_IN_BULK_INDEXING = 101\nDATA_COMPRESSION_LEVEL = 10\n",
       "0 <= data_compression_level <= 9."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.text), -1) << c.text;
    EXPECT_EQ(msg(), c.message) << c.text;
  }
  // The upper edges, 9 here and 100 in the next load, are still valid.
  EXPECT_EQ(load("USER_DIC_FOR_SYNONYM = \"" + readable + "\"\nDATA_COMPRESSION_LEVEL = 9\n"), 0) << msg();
  EXPECT_EQ(load("WORKING_MEMORY_USAGE_IN_BULK_INDEXING = 100\n[SPANISH]\nDOCUMENT_COMPOUND_LEVEL = 7\n"), 0) << msg();
  // A level of 7 is outside 1 to 5, yet the load succeeds: for Spanish the level is set to 2
  // whatever the file says, so the check never sees the 7.
  EXPECT_EQ(conf()->lang[24].document_compound_level, 2);
}

TEST_F(ConfTest, AcceptedStatementForms) {
  ASSERT_EQ(load("sys_log_limit=77 verbosity_level=3 TEMP = \"/tmp/a b\"\n"
                 "#TRACE_INTERVAL_STORING = 12\n"
                 "/* a comment\n over lines */ KEYWORD_STOP_ACTION = 2 ; trailing\n"
                 "DEFAULT_RETRIEVAL_METHOD = fuzzy\n"
                 "SYS_LOG = /var/log/kernel.log\r\n"
                 "WEAK_KEY_CHECK = yes"),
            0)
      << msg();
  EXPECT_EQ(conf()->sys_log_limit, 77);
  EXPECT_EQ(conf()->verbosity_level, 3);
  EXPECT_STREQ(conf()->temp, "/tmp/a b");
  EXPECT_EQ(conf()->trace_interval_storing, 12);
  EXPECT_EQ(conf()->keyword_stop_action, 2);
  EXPECT_STREQ(conf()->default_retrieval_method, "fuzzy");
  // The line ends in CR LF, and the CR must not become part of the unquoted path.
  EXPECT_STREQ(conf()->sys_log, "/var/log/kernel.log");
  EXPECT_EQ(conf()->weak_key_check, 1);
}

// The last token may end the file: no final line end is needed.
TEST_F(ConfTest, LastTokenAtTheEndOfTheFileParses) {
  // A number can be ended by the end of the file, a line end or a semicolon, and it may follow the
  // equals sign directly.
  struct Case {
    const char* text;
    int32_t limit;
  } cases[] = {{"SYS_LOG_LIMIT = 5", 5}, {"SYS_LOG_LIMIT = 5\n", 5}, {"SYS_LOG_LIMIT = 5;", 5}, {"SYS_LOG_LIMIT=123", 123}};
  for (const Case& c : cases) {
    ASSERT_EQ(load(c.text), 0) << c.text << ": " << msg();
    EXPECT_EQ(conf()->sys_log_limit, c.limit);
  }
  ASSERT_EQ(load("TEMP = /tmp/x"), 0) << msg();
  EXPECT_STREQ(conf()->temp, "/tmp/x");
  // The default for ALLOW_DIRTY_READ is 1, so the 0 proves that the final N was read.
  ASSERT_EQ(load("VOLUME_WAIT_TIME = 1 MIN\nALLOW_DIRTY_READ = N"), 0) << msg();
  EXPECT_EQ(conf()->allow_dirty_read, 0);
}

// The profile's thirty handles of each pool are a floor: a file asking for
// fewer gets thirty, one asking for more keeps its number, and the next
// load without them is back at thirty.
TEST_F(ConfTest, HandlePoolsAreThirtyUnlessTheFileAsksForMore) {
  ASSERT_EQ(load("MAX_NO_OF_CONNECTIONS = 512\nMAX_NO_OF_VOLUME_HANDLES = 400\nMAX_NO_OF_TABLE_HANDLES = 600\n"), 0)
      << msg();
  EXPECT_EQ(ts_sys_conf_get_max_no_of_connections(), 512);
  EXPECT_EQ(conf()->max_no_of_volume_handles, 400);
  EXPECT_EQ(conf()->max_no_of_table_handles, 600);
  // MAX_NO_OF_TABLE_HANDLES is absent from this text, so its 30 shows that the 600 of the previous
  // load is not carried over.
  ASSERT_EQ(load("MAX_NO_OF_SESSIONS = 16\nMAX_NO_OF_VOLUME_HANDLES = 2\n"), 0) << msg();
  EXPECT_EQ(ts_sys_conf_get_max_no_of_connections(), 30);
  EXPECT_EQ(conf()->max_no_of_volume_handles, 30);
  EXPECT_EQ(conf()->max_no_of_table_handles, 30);
  ASSERT_EQ(load("SYS_LOG_LIMIT = 5\n"), 0) << msg();
  EXPECT_EQ(ts_sys_conf_get_max_no_of_connections(), 30);
  EXPECT_EQ(conf()->max_no_of_table_handles, 30);
}

TEST_F(ConfTest, UnquotedPathKeepsItsFirstWord) {
  EXPECT_EQ(load("TEMP = /tmp/a b\nSYS_LOG_LIMIT = 1\n"), -1);
  EXPECT_EQ(msg(), "(sys.rc:2) '=' expected in place of 'SYS_LOG_LIMIT'.");
  ASSERT_EQ(load("TEMP = /tmp/a\nSYS_LOG_LIMIT = 1\n"), 0) << msg();
  EXPECT_STREQ(conf()->temp, "/tmp/a");
}

TEST_F(ConfTest, MessagesShowTheFilesBaseNameAndShortenUserWords) {
  // The file sits in a subfolder, so a message that showed more than the base name would fail the
  // comparison of its beginning.
  std::string sub = dir_.path() + "/etc";
  std::filesystem::create_directory(sub);
  std::string path = sub + "/engine.rc";
  TestDir::write_to(path, "X" + std::string(200, 'y') + " = 1\n");
  EXPECT_EQ(conf_init(msg_, path.c_str()), -1);
  std::string m = msg();
  EXPECT_EQ(m.rfind("(engine.rc:1) unknown parameter 'Xyy", 0), 0u) << m;
  // The key has 201 characters and is cut to 30 + 3 + 30 = 63, which keeps the whole message under
  // 120.
  EXPECT_LT(m.size(), 120u);
  // A file that cannot be opened is named by its whole path while that is
  // short, else by its head and tail. The paths are fixed, so that where
  // the tree is checked out changes nothing.
  EXPECT_EQ(conf_init(msg_, "/nonexistent/etc/missing.rc"), -1);
  EXPECT_EQ(msg(), "cannot open file '/nonexistent/etc/missing.rc'.");
  // The head is 30 characters, the 13 of /nonexistent/ and 17 of the d's. The tail is 30 as well,
  // 19 of the d's and the 11 of /missing.rc.
  EXPECT_EQ(conf_init(msg_, ("/nonexistent/" + std::string(100, 'd') + "/missing.rc").c_str()), -1);
  EXPECT_EQ(msg(), "cannot open file '/nonexistent/" + std::string(17, 'd') + "..." + std::string(19, 'd') +
                       "/missing.rc'.");
}

TEST_F(ConfTest, ReconfigurationMessagesHaveNoLocation) {
  // An empty file is valid and gives an initialised record, which a reconfiguration needs.
  ASSERT_EQ(load(""), 0) << msg();
  // Keys are repeated in the message as the user wrote them, in lower or upper case. The wait of
  // 17 MIN is 1020 seconds and so exceeds its bound of 1000.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"max_no_of_open_files = 64", "'max_no_of_open_files' not reconfigurable."},
      {"QUERY_COMPOUND_LEVEL = 3", "'QUERY_COMPOUND_LEVEL' not reconfigurable."},
      {"VOLUME = a, \"b\"", "'VOLUME' not reconfigurable."},
      {"SCHEDULE = \"x\", ON STARTUP", "'SCHEDULE' not reconfigurable."},
      {"SYS_LOG_LIMIT = x", "'x' misplaced (a number expected)."},
      {"NO_SUCH = 1", "unknown parameter 'NO_SUCH'."},
      {"VOLUME_WAIT_TIME = 17 MIN", "0 <= volume_wait_time <= 1000\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reconfigure(c.text), -1) << c.text;
    EXPECT_EQ(msg(), c.message) << c.text;
  }
}

// Each failing text begins with a valid SYS_LOG_LIMIT = 200, so a statement applied before the
// error was found would show as 200 in place of 100.
TEST_F(ConfTest, ReconfigurationIsAllOrNothing) {
  ASSERT_EQ(load("SYS_LOG_LIMIT = 100\n"), 0) << msg();
  // The pointer itself is kept, not a copy of the text: after a failure the record must still hold
  // the very same string.
  const char* temp_before = conf()->temp;
  struct Case {
    const char* text;
  } failing[] = {
      {"SYS_LOG_LIMIT = 200\nTEMP = \"/elsewhere\"\nBOGUS = 1\n"},
      {"SYS_LOG_LIMIT = 200\nVOLUME_WAIT_TIME = 17 MIN\n"},  // fails validation
      {"SYS_LOG_LIMIT = 200\nMAX_NO_OF_OPEN_FILES = 5\n"},
      {"SYS_LOG_LIMIT = 200\nTEMP = \"unterminated\n"},
  };
  for (const Case& c : failing) {
    EXPECT_EQ(reconfigure(c.text), -1) << c.text;
    EXPECT_EQ(conf()->sys_log_limit, 100) << c.text;
    EXPECT_EQ(conf()->volume_wait_time, 10) << c.text;
    EXPECT_EQ(conf()->temp, temp_before) << c.text;
  }
  // 1000 seconds is the highest wait allowed. The remaining statements share one line, as they may
  // in a file.
  ASSERT_EQ(reconfigure("VOLUME_WAIT_TIME = 1000 SEC\nsys_log_limit=4096 TEMP=\"/x y\" READ_ONLY_MODE = Y"), 0) << msg();
  EXPECT_EQ(conf()->volume_wait_time, 1000);
  EXPECT_EQ(conf()->sys_log_limit, 4096);
  EXPECT_STREQ(conf()->temp, "/x y");
  EXPECT_EQ(conf_read_only_mode(), 1);
  // A text without statements succeeds and changes nothing.
  EXPECT_EQ(reconfigure(""), 0);
}

TEST_F(ConfTest, ReconfigurationWritesNoTemporaryFile) {
  ASSERT_EQ(load("TEMP = \"" + dir_.path() + "/spool\"\n"), 0) << msg();
  // The folder is created only now, after the load has accepted a TEMP that did not exist. It
  // starts empty, so any file left by the two reconfigurations below would show, whether they
  // succeed or fail.
  std::filesystem::create_directory(dir_.path() + "/spool");
  ASSERT_EQ(reconfigure("SYS_LOG_LIMIT = 5"), 0) << msg();
  EXPECT_EQ(reconfigure("SYS_LOG_LIMIT = x"), -1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() + "/spool"));
  // The reconfiguration does not depend on a writable TEMP.
  ASSERT_EQ(reconfigure("TEMP = \"/no/such/folder\""), 0) << msg();
  ASSERT_EQ(reconfigure("SYS_LOG_LIMIT = 6"), 0) << msg();
  EXPECT_EQ(conf()->sys_log_limit, 6);
}

// No load comes first here, and the fixture finalises the record after every test, so there is
// nothing to reconfigure.
TEST_F(ConfTest, ReconfigureBeforeInitializeFails) {
  EXPECT_EQ(reconfigure("SYS_LOG_LIMIT = 5"), -1);
  EXPECT_EQ(msg(), "configuration not initialized.");
  // The public function accepts a null message buffer and reports the failure through its result
  // alone.
  EXPECT_EQ(ts_sys_conf_reconfigure(nullptr, (char*)"SYS_LOG_LIMIT = 5"), -1);
}

// Uses the public functions on a file from the source tree in place of load(). The paths in it
// contain a blank, so they also show that quoted values arrive whole.
TEST_F(ConfTest, SetUpFilesGiveVolumesDataLocationAndProfile) {
  std::string path = data_dir() + "/sys.rc";
  ASSERT_EQ(ts_sys_conf_initialize(msg_, (char*)path.c_str()), 0) << msg();
  EXPECT_STREQ(ts_sys_conf_get_data_location(), "/home/tqv user/.local/share/tqv/data");
  int count = 0;
  char** paths = ts_sys_conf_get_daemon_member_volume(&count);
  // The count is asserted before the loop, which would otherwise index past the end of a shorter
  // list.
  ASSERT_EQ(count, 3);
  const char* names[] = {"file", "mail", "hist"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(conf()->volume_names[i], names[i]);
    EXPECT_EQ(std::string(paths[i]), std::string("/home/tqv user/.local/share/tqv/bin/") + names[i] + ".rc");
  }
  // The fixed profile of every load.
  EXPECT_EQ(ts_sys_conf_get_max_no_of_open_files(), 30);
  EXPECT_EQ(ts_sys_conf_get_max_no_of_connections(), 30);
  EXPECT_EQ(conf()->max_no_of_volume_handles, 30);
  EXPECT_EQ(conf()->max_no_of_table_handles, 30);
  EXPECT_EQ(conf()->max_no_of_storage_files, 200);
  EXPECT_EQ(conf()->max_buffer_cache_size, 2048);
  EXPECT_EQ(ts_sys_conf_get_max_temp_buffer_size(), 0);
  EXPECT_EQ(ts_sys_conf_get_working_memory_idle_free_time(), 10);
  EXPECT_EQ(conf()->volume_wait_time, 10);
  EXPECT_EQ(conf()->index_wait_time, 0);
  EXPECT_EQ(conf()->posting_wait_time, 0);
  EXPECT_EQ(conf()->trace_interval_indexing, 50000);
  EXPECT_EQ(conf()->buffer_cache_lazy_binding, 1);
  EXPECT_EQ(conf()->ignore_post_corruption, 1);
  EXPECT_EQ(conf()->create_managing_threads, 0);
  EXPECT_EQ(conf()->create_accelerator_threads, 0);
  EXPECT_EQ(conf()->max_no_of_segments, 32768);
  EXPECT_EQ(ts_sys_conf_get_connection_decay_interval(), 0);
  char** hosts = nullptr;
  int* ports = nullptr;
  int listeners = 0;
  ts_sys_conf_get_listener(&hosts, &ports, &listeners);
  // The count and the array are both asserted before the first host and port are read.
  ASSERT_EQ(listeners, 1);
  ASSERT_NE(hosts, nullptr);
  // Loopback, not the host name: no engine port is open to the network.
  EXPECT_STREQ(hosts[0], "127.0.0.1");
  EXPECT_EQ(ports[0], 6176);
  // The engine daemon's connection settings.
  char msg[1024] = "";
  int v = -1;
  struct {
    const char* key;
    int value;
  } rpc[] = {{"RPC_REQUEST_TIME_OUT", 10}, {"RPC_IDLE_TIME_OUT", 255}, {"RPC_ACCEPT_OTHER_USERS", 0}};
  for (const auto& k : rpc) {
    ASSERT_EQ(ts_sys_conf_get_value(msg, (char*)k.key, &v), 0) << k.key;
    EXPECT_EQ(v, k.value) << k.key;
  }
  // Finalising clears the record, so the getter then gives 0. It may be repeated: the second call
  // also returns 0, and the fixture's tear-down finalises once more.
  EXPECT_EQ(ts_sys_conf_finalize(), 0);
  EXPECT_EQ(ts_sys_conf_get_max_no_of_open_files(), 0);
  EXPECT_EQ(ts_sys_conf_finalize(), 0);
}

}  // namespace
