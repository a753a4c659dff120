// The gateways' small parts on their own: the readers of agents' and
// programs' answers, the parameter lists and the percent-encoding, the
// agent table, the text reader, the answer files and the status wait.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/gateways/gw-agent.h"
#include "client/gateways/gw-family.h"
#include "client/gateways/gw-lists.h"
#include "client/gateways/gw-replies.h"
#include "client/gateways/gw-support.h"
#include "sys/sy-clock.h"
#include "tests/gateways/gw_fixture.h"

namespace {

std::vector<unsigned char> reply(const std::string& head, const std::string& name_bytes) {
  std::vector<unsigned char> r(16, 0);
  memcpy(r.data(), head.data(), head.size() < 5 ? head.size() : 5);
  memcpy(r.data() + 5, name_bytes.data(), name_bytes.size() < 11 ? name_bytes.size() : 11);
  return r;
}

TEST(GatewayReplies, AnswerNamesAreNamesOfTheAgentsFolderOnly) {
  struct Case {
    std::string bytes;  // bytes 5-15
    int rc;
    const char* name;
  } cases[] = {
      {"A123_4.txt", 0, "A123_4.txt"},
      {"a-b", 0, "a-b"},
      {"", 1, ""},
      {"../x", -1, ""},
      {".hidden", -1, ""},
      {"a/b", -1, ""},
      {"a b", -1, ""},
      {"abcdefghijk", -1, ""},  // eleven bytes, no 0
      {std::string("ab\0cd", 5), 0, "ab"},
      {"\xc3\xa9t\xc3\xa9", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<unsigned char> r = reply(std::string("DBWS\0", 5), c.bytes);
    char name[GW_ANSWER_NAME_MAX + 1] = "junk";
    EXPECT_EQ(gw_reply_answer_name(r.data(), name), c.rc);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_TRUE(gw_reply_well_formed(reply("DBWS", "").data()));
  EXPECT_FALSE(gw_reply_well_formed(reply("DBWX", "").data()));
}

TEST(GatewayReplies, StatusLinesCountsAndTimes) {
  struct Status {
    const char* text;
    int rc;
    char state;
    int pid;
  } statuses[] = {
      {"DBWCSTAT B 1234\n", 1, 'B', 1234}, {"DBWCSTAT E 77", 1, 'E', 77}, {"DBWCSTAT-B-1234x", 1, 'B', 1234},
      {"DBWCSTAT X 1234", 0, 0, 0},        {"DBWCSTAT B ", 0, 0, 0},      {"DBWCSTAT B 0", 0, 0, 0},
      {"DBWCSTAT B 1234567890", 0, 0, 0},  {"dbwcstat B 12", 0, 0, 0},    {"", 0, 0, 0},
  };
  for (const Status& s : statuses) {
    SCOPED_TRACE(s.text);
    char state = 0;
    int pid = 0;
    EXPECT_EQ(gw_parse_agent_status(s.text, strlen(s.text), &state, &pid), s.rc);
    if (s.rc == 1) {
      EXPECT_EQ(state, s.state);
      EXPECT_EQ(pid, s.pid);
    }
  }
  struct Count {
    const char* text;
    int rc;
    int64_t count;
  } counts[] = {{"0", 0, 0},   {" 12 \n", 0, 12},      {"9999999999\r\n", 0, 9999999999LL}, {"abc", -1, 0},
                {"-5", -1, 0}, {"", -1, 0},            {"12345678901", -1, 0},             {"7 apples", -1, 0},
                {"7\n\n", -1, 0}, {"+7", -1, 0}};
  for (const Count& c : counts) {
    SCOPED_TRACE(c.text);
    int64_t n = -1;
    EXPECT_EQ(gw_parse_count(c.text, &n), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(n, c.count);
    }
  }
  std::string forty(40, '1');
  struct Time {
    std::string text;
    int rc;
  } times[] = {{"20240102030405", 0}, {"20240102030405\n", 0}, {"20240102030405\r\n", 0}, {"2024", -1},
               {forty, -1},           {"abc", -1},             {"2024010203040x", -1},     {"", -1}};
  for (const Time& t : times) {
    SCOPED_TRACE(t.text);
    char out[GW_NOTES_TIME_DIGITS + 1] = "";
    EXPECT_EQ(gw_parse_notes_time(t.text.c_str(), out), t.rc);
    if (t.rc == 0) {
      EXPECT_STREQ(out, "20240102030405");
    }
  }
}

TEST(GatewayLists, ValuesArePercentEncodedOnlyWhereTheyAreComposed) {
  EXPECT_EQ(gw_percent_encode("x -table other"), "x%20-table%20other");
  EXPECT_EQ(gw_percent_encode("100%\x01"), "100%25%01");
  EXPECT_EQ(gw_percent_encode("plain"), "plain");
  GwListValues v;
  v.c[0] = "a b";
  v.c[2] = "secret";
  v.LN = "KOREAN";
  v.LC = "1";
  std::vector<GwItem> items;
  ASSERT_EQ(gw_list_items("c1 c3 LN", v, true, &items), 0);
  GwProgramArgs a;
  a.add_items(items);
  EXPECT_EQ(a.argv, (std::vector<std::string>{"a b", "(fd3)", "1"}));
  EXPECT_TRUE(a.has_secret);
  EXPECT_EQ(a.secret, "secret");
  ASSERT_EQ(gw_list_items("c1 c3 LN", v, false, &items), 0);
  EXPECT_EQ(gw_item_lines(items), (std::vector<std::string>{"a b", "secret", "KOREAN"}));
  EXPECT_EQ(gw_list_items("c1 Q", v, false, &items), -1);
  // Every list of the table is made of known symbols.
  for (int type = 0; type <= 8; type++) {
    const GwFamily* f = gw_family(type);
    if (f == nullptr) continue;
    for (const char* list : {f->lists.create, f->lists.drop, f->lists.restart, f->lists.unnotify, f->lists.notify,
                             f->lists.count, f->lists.source_step, f->lists.engine_step, f->lists.one_run})
      EXPECT_EQ(gw_list_items(list, v, true, &items), 0) << f->name << ": " << list;
  }
}

TEST(GatewayAgentTable, TenPortsAndOneEntryAPort) {
  gw_agent_table_clear();
  for (int i = 0; i < GW_AGENT_TABLE_SIZE; i++) gw_remember_agent_pid(7000 + i, 100 + i);
  gw_remember_agent_pid(8000, 999);
  EXPECT_EQ(gw_agent_pid_of_port(8000), -1);
  gw_remember_agent_pid(7003, 555);
  EXPECT_EQ(gw_agent_pid_of_port(7003), 555);
  EXPECT_EQ(gw_agent_pid_of_port(7009), 109);
  gw_agent_table_clear();
  EXPECT_EQ(gw_agent_pid_of_port(7003), -1);
}

class Support : public GatewayEngine {};

TEST_F(Support, TextFilesAreReadBoundedAndOnlyWhenTheyAreOurs) {
  char buffer[VRXC_ERROR_BUFFER_SIZE];
  std::string path = dir_ + "/long";
  write(path, std::string(300, 'x'));
  EXPECT_TRUE(gw_read_text_file(buffer, path.c_str()));
  EXPECT_EQ(strlen(buffer), 127u);
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string twice = dir_ + "/twice";
  ASSERT_EQ(::link(path.c_str(), twice.c_str()), 0);
  for (const std::string& p : {link, fifo, twice, dir_ + "/none"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(gw_read_text_file(buffer, p.c_str()));
    EXPECT_EQ(std::string(buffer).rfind("cannot open file '", 0), 0u) << buffer;
  }
  EXPECT_FALSE(gw_read_text_file(buffer, nullptr));
  EXPECT_STREQ(buffer, "");
}

TEST_F(Support, AnswerFilesAreMadeByTheRunPrivateAndApart) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  mode_t before = umask(0);
  std::string a, b;
  ASSERT_EQ(gw_create_temp_file(err, "DOCS", &a), 0) << err;
  ASSERT_EQ(gw_create_temp_file(err, "", &b), 0) << err;
  umask(before);
  EXPECT_NE(a, b);
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(a.rfind(dir_ + "/t/", 0), 0u) << a;
  EXPECT_EQ(b.rfind(dir_ + "/t/", 0), 0u) << b;  // volume 0's device
  gw_drop_temp_file(&a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(stat(b.c_str(), &st), 0);
  gw_drop_temp_file(&b);
  EXPECT_EQ(gw_create_temp_file(err, "NOSUCH", &a), -1);
  EXPECT_STRNE(err, "");
}

// The sleeps of the waits below, counted by the clock's observer on the
// test's own thread (the engine's threads sleep too): "at once" is no
// sleep, however long a loaded machine takes to read the line.
std::atomic<int> g_statusSleeps{0};
std::atomic<std::thread::id> g_statusThread;
void countStatusSleep(int64_t) {
  if (std::this_thread::get_id() == g_statusThread) g_statusSleeps++;
}

TEST_F(Support, TheStatusWaitEndsAsTheStatusLineSays) {
  SyClockSpeedScope fast(1000);
  g_statusThread = std::this_thread::get_id();
  sy_clock_set_sleep_observer(countStatusSleep);
  const GwFamily& mysql = *gw_family(GW_MYSQL);
  std::string status = dir_ + "/status";
  struct Case {
    std::string text;
    const char* logged;  // null: nothing
  } cases[] = {
      {"DBWCSTAT E 42\n", nullptr},
      {"", "database agent not activated."},
      // A process that does not run the agent's module, and one long gone.
      {"DBWCSTAT B " + std::to_string(getpid()) + "\n", "database agent not alive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write(status, c.text);
    size_t before = log_text().size();
    int sleepsBefore = g_statusSleeps.load();
    int64_t start = sy_clock_ms();
    gw_wait_agent_status(mysql, status.c_str(), start + 3600 * 1000, 0);
    int64_t took = sy_clock_ms() - start;
    std::string logged = log_text().substr(before);
    if (c.logged == nullptr) {
      EXPECT_EQ(logged, "");
      EXPECT_EQ(g_statusSleeps.load() - sleepsBefore, 0);  // before any sleep
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    if (c.text.empty()) {
      EXPECT_GE(took, (GW_STATUS_UNSEEN_POLLS + 1) * GW_STATUS_POLL_MS);
    }
  }
  sy_clock_set_sleep_observer(nullptr);
}

// How long a test waits for a line of the agent wait: only a guard.
constexpr int kLineGuardPolls = 12000;
constexpr useconds_t kLineGuardPollUs = 5000;
constexpr int64_t kDayMs = 24 * 3600 * 1000LL;

TEST_F(Support, AWorkingAgentIsWaitedForUntilTheDeadlineWithALineAMinute) {
  // A real agent of the family: the stand-in started as the engine would.
  extra_conf_ = "";
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  const GwFamily& mysql = *gw_family(GW_MYSQL);
  ASSERT_EQ(gw_start_agent(err, mysql, 17301), 0) << err;
  std::vector<int> pids = agent_pids("vrx058.mod");
  ASSERT_EQ(pids.size(), 1u);
  SyClockSpeedScope fast(1000);
  std::string status = dir_ + "/status";
  const std::string busy = "DBWCSTAT B " + std::to_string(pids[0]) + "\n";
  write(status, busy);
  // The lines are counted by polls, not by the clock: with its deadline a
  // day away the wait goes on, however slowly a loaded machine lets it
  // poll, until it has written its second line and the agent then says it
  // is done. (A deadline of a few clock minutes, a fraction of a real
  // second here, ran out before the polls on a busy run.)
  size_t before = log_text().size();
  std::thread waiter([&] { gw_wait_agent_status(mysql, status.c_str(), sy_clock_ms() + kDayMs, 0); });
  for (int i = 0; i < kLineGuardPolls && log_text().find("waiting database agent (120) ...", before) == std::string::npos;
       i++)
    usleep(kLineGuardPollUs);
  write(status, "DBWCSTAT E " + std::to_string(pids[0]) + "\n");
  waiter.join();
  std::string log = log_text().substr(before);
  EXPECT_NE(log.find("waiting database agent (60) ..."), std::string::npos) << log;
  EXPECT_NE(log.find("waiting database agent (120) ..."), std::string::npos) << log;
  EXPECT_EQ(log.find("database agent not"), std::string::npos) << log;
  // At its deadline the wait for a working agent ends with its line.
  write(status, busy);
  before = log_text().size();
  gw_wait_agent_status(mysql, status.c_str(), sy_clock_ms(), 0);
  EXPECT_NE(log_text().find("database agent not responding.", before), std::string::npos);
}

}  // namespace
