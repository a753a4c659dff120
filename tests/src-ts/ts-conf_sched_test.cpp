/*
 * Checks how configuration text becomes the schedule table, the volume lists and the server,
 * agent, listener and index summary settings. A test passes text to load, which gives 0 or -1,
 * then reads the result through the ts_sys_conf_ accessors or conf(), or compares msg() with the
 * exact refusal. The schedule tests also add entries at run time with ts_sys_conf_attach_schedule
 * and read the table from one thread while others change it. The accessors share one loaded
 * configuration, so a load or conf_init has to come before them.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-conf-api.h"
#include "src-ts/ts-conf-sched.h"
#include "src-ts/ts-conf.h"
#include "tests/src-ts/ts-conf_fixture.h"

namespace {

// Builds a parenthesised exception list of n pattern and statement pairs, with a leading blank so
// that it can follow STARTUP directly. For n = 2 the result is ("P0" "S0", "P1" "S1"); the numbers
// let a test tell which pair landed in which slot.
std::string pairs(int n) {
  std::string s = " (";
  for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::string("\"P") + std::to_string(i) + "\" \"S" + std::to_string(i) + "\"";
  return s + ")";
}

// Loads one SCHEDULE line per case and compares the whole entry. Intervals are stored in seconds,
// so 10 MIN is 600 and 2 DAY is 2 * 86400 = 172800. The table period is 600 unless an entry has a
// shorter positive interval: 30 SEC brings it to 30, while 1 HOUR leaves it at 600.
TEST_F(ConfTest, ScheduleTexts) {
  struct Case {
    std::string value;
    // name, weekday, day, hour, minute, period, window (4), at start-up, pairs, table period
    const char* name;
    // A -1 marks a part that the text does not give: a clock time has no period, and an interval
    // has no hour or minute. ON STARTUP differs, with 0 in day, hour, minute and period and -1
    // just in weekday.
    int weekday, day, hour, minute, period, bsh, bsm, beh, bem, startup, pairs, table_period;
  } cases[] = {
      {"\"backup\", EVERY 10 MIN", "", -1, -1, -1, -1, 600, -1, -1, -1, -1, 0, 0, 600},
      {"\"backup\", EVERY 5 MIN", "", -1, -1, -1, -1, 300, -1, -1, -1, -1, 0, 0, 300},
      {"nightly, \"sync\", EVERY MON 9:30", "nightly", 1, -1, 9, 30, -1, -1, -1, -1, -1, 0, 0, 600},
      {"\"s\", every saturday 23:59", "", 6, -1, 23, 59, -1, -1, -1, -1, -1, 0, 0, 600},
      {"\"s\", EVERY 9:30", "", -1, -1, 9, 30, -1, -1, -1, -1, -1, 0, 0, 600},
      {"\"s\", EVERY 15 9:30", "", -1, 15, 9, 30, -1, -1, -1, -1, -1, 0, 0, 600},
      {"\"s\", EVERY 1 HOUR BUT 22:00 - 06:00", "", -1, -1, -1, -1, 3600, 22, 0, 6, 0, 0, 0, 600},
      {"\"s\", EVERY 2 DAY", "", -1, -1, -1, -1, 172800, -1, -1, -1, -1, 0, 0, 600},
      {"boot, \"s\", ON STARTUP", "boot", -1, 0, 0, 0, 0, -1, -1, -1, -1, 1, 0, 600},
      {"\"s\", EVERY 30 SEC (\"OK\" \"a\", \"FAILED\" \"b\")", "", -1, -1, -1, -1, 30, -1, -1, -1, -1, 0, 2, 30},
      {"\"s\", ON STARTUP" + pairs(16), "", -1, 0, 0, 0, 0, -1, -1, -1, -1, 1, 16, 600},
  };
  for (const Case& c : cases) {
    // A load replaces the former table instead of adding to it, which is why the count is 1 on
    // every pass. The table period starts afresh too: it is 300 after the second case and 600
    // again after the third.
    ASSERT_EQ(load("SCHEDULE = " + c.value + "\n"), 0) << c.value << ": " << msg();
    ASSERT_EQ(ts_sys_conf_get_schedule_count(), 1) << c.value;
    T_SCHED* e = ts_sys_conf_get_schedule_entry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, c.name) << c.value;
    EXPECT_EQ(e->weekday, c.weekday) << c.value;
    EXPECT_EQ(e->day, c.day) << c.value;
    EXPECT_EQ(e->hour, c.hour) << c.value;
    EXPECT_EQ(e->minute, c.minute) << c.value;
    EXPECT_EQ(e->period, c.period) << c.value;
    EXPECT_EQ(e->but_start_hour, c.bsh) << c.value;
    EXPECT_EQ(e->but_start_minute, c.bsm) << c.value;
    EXPECT_EQ(e->but_end_hour, c.beh) << c.value;
    EXPECT_EQ(e->but_end_minute, c.bem) << c.value;
    EXPECT_EQ(e->at_startup, c.startup) << c.value;
    EXPECT_EQ(e->suspended, 0);
    EXPECT_EQ(e->run_count, 0);
    EXPECT_EQ(e->exception_count, c.pairs) << c.value;
    EXPECT_EQ(ts_sys_conf_get_schedule_period(), c.table_period) << c.value;
    // The second pair is the one looked at, so a parser that stored the first pair twice or
    // swapped pattern and statement would fail here.
    if (c.pairs == 2) {
      EXPECT_STREQ(e->exception_patterns[1], "FAILED");
      EXPECT_STREQ(e->exception_statements[1], "b");
    }
    // Sixteen pairs are the most an entry takes, so index 15 is the last slot;
    // MalformedScheduleTexts shows that a seventeenth is refused.
    if (c.pairs == 16) {
      EXPECT_STREQ(e->exception_patterns[15], "P15");
      EXPECT_STREQ(e->exception_statements[15], "S15");
    }
  }
}

TEST_F(ConfTest, MalformedScheduleTexts) {
  struct Case {
    std::string value;
    const char* message;
  } cases[] = {
      {"\"s\", EVERY 25:00", "(sys.rc:1) hour value out of range."},
      {"\"s\", EVERY 9:75", "(sys.rc:1) minute value out of range."},
      {"\"s\", EVERY 32 9:30", "(sys.rc:1) day value out of range."},
      {"\"s\", EVERY 9 30:00", "(sys.rc:1) hour value out of range."},
      {"\"s\", EVERY FUNDAY 9:30", "(sys.rc:1) invalid day of week 'FUNDAY'."},
      {"\"s\", EVERY 5 WEEK", "(sys.rc:1) use SEC, MIN, HOUR or DAY."},
      {"\"s\", EVERY 1 HOUR BUT 22:00 06:00", "(sys.rc:1) '-' expected in place of '06'."},
      {"\"s\", EVERY MON 9 30", "(sys.rc:1) ':' expected in place of '30'."},
      {"\"s\", ON SHUTDOWN", "(sys.rc:1) STARTUP expected."},
      {"\"s\", AT 5", "(sys.rc:1) EVERY|ON expected."},
      {"\"s\" EVERY 5 MIN", "(sys.rc:1) ',' expected in place of 'EVERY'."},
      {"name \"s\", EVERY 5 MIN", "(sys.rc:1) ',' expected in place of 's'."},
      {"s, 12, EVERY 5 MIN", "(sys.rc:1) '12' misplaced (a string expected)."},
      {"\"s\", ON STARTUP (\"OK\" \"a\" \"x\")", "(sys.rc:1) ')' expected in place of 'x'."},
      {"\"s\", ON STARTUP" + pairs(17), "(sys.rc:1) too many exceptions (>16)."},
      {"\"s\", EVERY 5", "(sys.rc:2) unexpected end-of-file."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load("SCHEDULE = " + c.value + "\n"), -1) << c.value;
    EXPECT_EQ(msg(), c.message) << c.value;
    // A refused line must not leave a half-filled entry behind.
    EXPECT_EQ(ts_sys_conf_get_schedule_count(), 0);
  }
}

// Entries attached at run time go behind the loaded ones and follow the same rule for the table
// period. The numbers after the statement start with the period and the weekday and end with the
// minute.
TEST_F(ConfTest, AttachedSchedulesAndIndexChecks) {
  ASSERT_EQ(load("SCHEDULE = \"a\", EVERY 10 MIN\n"), 0) << msg();
  EXPECT_EQ(ts_sys_conf_attach_schedule(msg_, (char*)"fast", 0, (char*)"b", 120, -1, -1, -1, -1), 0) << msg();
  // The new interval of 120 is below the 600 that the loaded entry gave, so the table period drops
  // to it.
  EXPECT_EQ(ts_sys_conf_get_schedule_period(), 120);
  // A null name is accepted and reads back as an empty string, so readers can use the name without
  // a null check.
  EXPECT_EQ(ts_sys_conf_attach_schedule(msg_, nullptr, 1, (char*)"c", 0, 2, 3, 4, 5), 0);
  EXPECT_EQ(ts_sys_conf_attach_schedule(msg_, (char*)"", 0, (char*)"d", -1, 2, 3, 4, 5), 0);
  // Periods of 0 and -1 mean no interval and must not count as the shortest one; otherwise the
  // table period would fall to 0 or below.
  EXPECT_EQ(ts_sys_conf_get_schedule_period(), 120);
  ASSERT_EQ(ts_sys_conf_get_schedule_count(), 4);
  T_SCHED* c = ts_sys_conf_get_schedule_entry(2);
  EXPECT_STREQ(c->name, "");
  EXPECT_EQ(c->at_startup, 1);
  EXPECT_EQ(c->weekday, 2);
  EXPECT_EQ(c->minute, 5);
  // The attach call has no arguments for a BUT window, so the window has to read as unset, not as
  // midnight.
  EXPECT_EQ(c->but_start_hour, -1);
  // With four entries the valid indexes are 0 to 3; an index on either side gives null.
  EXPECT_EQ(ts_sys_conf_get_schedule_entry(4), nullptr);
  EXPECT_EQ(ts_sys_conf_get_schedule_entry(-1), nullptr);
  conf_finalize();
  // The accessors must still answer after conf_finalize, with an empty table instead of stale
  // entries.
  EXPECT_EQ(ts_sys_conf_get_schedule_count(), 0);
  EXPECT_EQ(ts_sys_conf_get_schedule_entry(0), nullptr);
}

// The statement language reads entries and switches them on and off only
// through the copying accessor and the status setter, both under the
// table's lock, while the scheduler updates them.
TEST_F(ConfTest, ScheduleInfoAndStatusGoThroughTheLock) {
  ASSERT_EQ(load("SCHEDULE = n, \"s\", EVERY 1 HOUR BUT 22:00 - 06:30\n"), 0) << msg();
  ASSERT_EQ(ts_sys_conf_attach_schedule(msg_, nullptr, 1, (char*)"t", 0, -1, -1, -1, -1), 0) << msg();
  T_SCHED_INFO e;
  ASSERT_EQ(ts_sys_conf_get_schedule_info(0, &e), 0);
  EXPECT_STREQ(e.name, "n");
  EXPECT_STREQ(e.statement, "s");
  EXPECT_EQ(e.period, 3600);
  EXPECT_EQ(e.weekday, -1);
  EXPECT_EQ(e.but_start_hour, 22);
  EXPECT_EQ(e.but_end_minute, 30);
  EXPECT_EQ(e.status, 0);
  // The kind in the copy corresponds to at_startup in the entry: 0 for a timed schedule, 1 for one
  // that runs at start-up.
  EXPECT_EQ(e.kind, 0);
  ASSERT_EQ(ts_sys_conf_get_schedule_info(1, &e), 0);
  EXPECT_STREQ(e.name, "");
  EXPECT_EQ(e.kind, 1);
  // Two entries exist, so 2 is the first index past the end. The copying accessor reports a bad
  // index with -1 and the status setter below does the same.
  EXPECT_EQ(ts_sys_conf_get_schedule_info(2, &e), -1);
  EXPECT_EQ(ts_sys_conf_get_schedule_info(-1, &e), -1);
  EXPECT_EQ(ts_sys_conf_set_schedule_status(2, 1), -1);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    T_SCHED_INFO r;
    while (!done.load())
      if (ts_sys_conf_get_schedule_info(0, &r) != 0 || (r.status != 0 && r.status != 1)) done = true;
  });
  // The last pass has i = 1999, and 1999 % 2 = 1, so the entry ends up suspended, as the checks
  // after the join expect.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(ts_sys_conf_set_schedule_status(0, i % 2), 0);
  done = true;
  // The reader refers to the local flag, so it has to finish before this function returns.
  reader.join();
  ASSERT_EQ(ts_sys_conf_get_schedule_info(0, &e), 0);
  EXPECT_EQ(e.status, 1);
  // The setter changes the table's own entry, so the direct pointer shows the same state as the
  // copy.
  EXPECT_EQ(ts_sys_conf_get_schedule_entry(0)->suspended, 1);
}

// Entries never move: an address taken before other threads append stays
// the same entry, and readers meanwhile see only whole entries.
TEST_F(ConfTest, ScheduleGrowsUnderReadersWithoutMovingEntries) {
  ASSERT_EQ(conf_init(msg_, nullptr), 0);
  ASSERT_EQ(ts_sys_conf_attach_schedule(msg_, (char*)"first", 0, (char*)"s0", 60, -1, -1, -1, -1), 0);
  T_SCHED* first = ts_sys_conf_get_schedule_entry(0);
  std::atomic<bool> done{false};
  // Reader and writers all add to this count, so it has to be atomic. It also keeps the assertions
  // in the main thread, after the joins.
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The count is read before the entries, so an index below it must already lead to a filled
      // entry. If an append raised the count before storing the statement, this loop could meet a
      // null or unfinished one.
      int n = ts_sys_conf_get_schedule_count();
      for (int i = 0; i < n; ++i) {
        T_SCHED* e = ts_sys_conf_get_schedule_entry(i);
        // All statements used here, s0 and sx, begin with s, so one character is enough to tell a
        // filled entry.
        if (!e || !e->statement || e->statement[0] != 's') bad.fetch_add(1);
      }
      if (ts_sys_conf_get_schedule_entry(1000000) != nullptr || ts_sys_conf_get_schedule_entry(-1)) bad.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&] {
      // Each writer has its own message buffer, so that calls running at once do not write to the
      // same memory.
      char m[SY_MSG_SIZE];
      for (int i = 0; i < 100; ++i)
        if (ts_sys_conf_attach_schedule(m, (char*)"", 0, (char*)"sx", 600, -1, -1, -1, -1) != 0) bad.fetch_add(1);
    });
  // The writers are joined before the flag is set, so the reader is not told to stop until the
  // last append is over.
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  // One first entry and 3 * 100 appended ones make 301; a smaller count would mean that two
  // writers had taken the same slot.
  EXPECT_EQ(ts_sys_conf_get_schedule_count(), 301);
  EXPECT_EQ(ts_sys_conf_get_schedule_entry(0), first);
  EXPECT_STREQ(first->name, "first");
  EXPECT_EQ(ts_sys_conf_get_schedule_period(), 60);
}

// A VOLUME value with a path names a volume file, while one in braces defines a virtual volume
// with a list of members. The two kinds are counted apart, two of each here. Commas between
// members are optional, and names are matched with regard to case.
TEST_F(ConfTest, VolumesAndVirtualVolumes) {
  ASSERT_EQ(load("VOLUME = file, \"/v/file.rc\"\nVOLUME = mail, /v/mail.rc\n"
                 "VOLUME = web, { //10.0.0.5:6176/docs, /local other }\n"
                 "VOLUME = two, {a b}\n"),
            0)
      << msg();
  int count = 0;
  char** paths = ts_sys_conf_get_daemon_member_volume(&count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(paths[0], "/v/file.rc");
  EXPECT_STREQ(paths[1], "/v/mail.rc");
  EXPECT_STREQ(conf()->volume_names[1], "mail");
  ASSERT_EQ(ts_sys_conf_get_virtual_volume_count(), 2);
  EXPECT_EQ(ts_sys_conf_find_virtual_volume((char*)"web"), 0);
  EXPECT_EQ(ts_sys_conf_find_virtual_volume((char*)"WEB"), -1);
  EXPECT_STREQ(ts_sys_conf_get_virtual_volume_name(1), "two");
  EXPECT_EQ(ts_sys_conf_get_virtual_volume_name(2), nullptr);
  ASSERT_EQ(ts_sys_conf_get_virtual_volume_member_count(0), 3);
  EXPECT_EQ(ts_sys_conf_get_virtual_volume_member_count(5), -1);
  struct Want {
    const char* host;
    int port;
    const char* volume;
  } want[] = {{"10.0.0.5", 6176, "docs"}, {"", 0, "local"}, {"", 0, "other"}};
  for (int i = 0; i < 3; ++i) {
    char* host = nullptr;
    char* volume = nullptr;
    int port = -1;
    ts_sys_conf_get_virtual_volume_member(0, i, &host, &port, &volume);
    EXPECT_STREQ(host, want[i].host);
    EXPECT_EQ(port, want[i].port);
    EXPECT_STREQ(volume, want[i].volume);
  }
  // The outputs start with junk so that the call has to clear them itself when index 3 is past the
  // last member.
  char* host = (char*)"x";
  int port = 5;
  char* volume = (char*)"y";
  ts_sys_conf_get_virtual_volume_member(0, 3, &host, &port, &volume);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(port, 0);
  EXPECT_EQ(volume, nullptr);
}

// Covers list values that break the syntax or a size limit: 513 members against 512 allowed, and a
// host name of 600 characters against 511.
TEST_F(ConfTest, MalformedListValues) {
  std::string many = "VOLUME = big, {";
  for (int i = 0; i < 513; ++i) many += " v" + std::to_string(i);
  many += " }\n";
  std::string long_host = "VOLUME = h, { //" + std::string(600, 'h') + ":1/x }\n";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"VOLUME = web, { //host:6176 }\n", "(sys.rc:1) '/' expected."},
      {"VOLUME = web, { a\n", "(sys.rc:2) unexpected end-of-file."},
      {"VOLUME = web docs\n", "(sys.rc:1) ',' expected in place of 'docs'."},
      {many, "(sys.rc:1) too many volume partitions."},
      {long_host, "(sys.rc:1) host name too long (more than 511)."},
      {"LISTENER = host\n", "(sys.rc:2) unexpected end-of-file."},
      {"LISTENER = host, port\n", "(sys.rc:1) 'port' misplaced (a number expected)."},
      {"FILE_SERVER = host 6186\n", "(sys.rc:1) ':' expected in place of '6186'."},
  };
  for (const Case& c : cases) {
    // The text is cut to 60 characters in the failure output because the member list runs to
    // thousands.
    EXPECT_EQ(load(c.text), -1) << c.text.substr(0, 60);
    EXPECT_EQ(msg(), c.message) << c.text.substr(0, 60);
  }
  // Exactly 512 members must still load, which fixes the limit from the other side.
  std::string just = "VOLUME = big, {";
  for (int i = 0; i < 512; ++i) just += " v" + std::to_string(i);
  just += " }\n";
  ASSERT_EQ(load(just), 0) << msg();
  EXPECT_EQ(ts_sys_conf_get_virtual_volume_member_count(0), 512);
}

TEST_F(ConfTest, ServersAgentsListenersAndSummaries) {
  ASSERT_EQ(load("FILE_SERVER = filter-host.local:7000\nSERVER_HOST = main.host:80\n"
                 "DATABASE_CRAWLER = ORACLE, 1521\nDATABASE_CONNECTION_AGENT = mysql, 3306, \"/logs/my sql.log\"\n"
                 "LISTENER = \"alpha\", 6176\nLISTENER = beta, 7000\n"
                 "INDEX_SUMMARY = docs.body, \"/idx/body.sum\"\nINDEX_SUMMARY = docs.title,/idx/title.sum\n"),
            0)
      << msg();
  C_CONF* c = conf();
  EXPECT_STREQ(c->file_server_host, "filter-host.local");
  EXPECT_EQ(c->file_server_port, 7000);
  EXPECT_STREQ(c->server_host, "main.host");
  EXPECT_EQ(c->server_port, 80);
  EXPECT_EQ(c->agents[0].port, 1521);
  // The ORACLE line names no log file, so the agent gets a default made from its name in lower
  // case.
  EXPECT_STREQ(c->agents[0].log, "oracle.log");
  EXPECT_EQ(c->agents[4].port, 3306);
  // A quoted path keeps its blank, where an unquoted value would end at it.
  EXPECT_STREQ(c->agents[4].log, "/logs/my sql.log");
  char** hosts = nullptr;
  int* ports = nullptr;
  int count = 0;
  ts_sys_conf_get_listener(&hosts, &ports, &count);
  EXPECT_EQ(count, 1);  // only the first listener counts after a load
  EXPECT_STREQ(hosts[0], "alpha");
  EXPECT_EQ(ports[0], 6176);
  // The key docs.body is split at the dot, and both halves must match exactly: Docs finds nothing,
  // and neither does an unknown second half.
  EXPECT_STREQ(conf_lookup_qualified_item("docs", "body"), "/idx/body.sum");
  EXPECT_STREQ(conf_lookup_qualified_item("docs", "title"), "/idx/title.sum");
  EXPECT_EQ(conf_lookup_qualified_item("Docs", "body"), nullptr);
  EXPECT_EQ(conf_lookup_qualified_item("docs", "date"), nullptr);
}

}  // namespace
