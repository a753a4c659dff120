// MONITOR HANDLES over the client handle manager of a local link: the
// elapsed texts of the time columns with a fixed "now", the rows of a
// session, volume and table with their owners, an owner that is gone
// shown as -1, the total lines with nothing open, and the listing while
// another thread opens and closes handles (this program runs in the
// ThreadSanitizer stage).
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/hwzm.h"
#include "client/local/vrxc-hm.h"
#include "src-ts/hwzl.h"
#include "client/statements/exec/vrx-exec-handles.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

TEST(HandleElapsed, DaysAndHoursOnlyWhenTheyArePast) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{0, "00:00"},         {59, "00:59"},       {90, "01:30"},          {3599, "59:59"},
               {3600, "01:00:00"},   {11109, "03:05:09"}, {86399, "23:59:59"},   {86400, "1 00:00:00"},
               {172810, "2 00:00:10"}, {-5, "00:00"}};
  for (const auto& c : cases) EXPECT_EQ(vrx_elapsed_text(c.seconds), c.text) << c.seconds;
}

void keep(const char*, const char*, const char* output, int length, int*, void* user) {
  *(std::string*)user = std::string(output, (size_t)length);
}

class HandleMonitor : public LocalLink {
 protected:
  std::string query(const char* text) {
    std::string seen;
    char volume[64] = "";
    EXPECT_EQ(VRXC_Query(err_, link_, "", volume, text, keep, &seen), 0) << err_;
    return seen;
  }
  // The entry header of the one slot in use of a table.
  static T_VRXC_ENTRY_HEAD* only(T_VRXC_HANDLE_TABLE* t, VrxcHandleKind kind) {
    std::vector<T_VRXC_HANDLE_ROW> rows;
    vrxc_hm_copy_rows(vrxc_handle_manager(), kind, &rows);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? nullptr : (T_VRXC_ENTRY_HEAD*)(t->entries + (size_t)rows[0].slot * t->entry_size);
  }
  std::string print(VrxcHandleKind kind, int now, int* used) {
    VrxOutput out = {nullptr, 0, 0};
    char err[1024] = "";
    EXPECT_EQ(vrx_print_handles(err, kind, now, used, &out), 0) << err;
    std::string s = out.text != nullptr ? out.text : "";
    vrx_out_free(&out);
    return s;
  }
};

TEST_F(HandleMonitor, NothingOpenPrintsOnlyTheTotals) {
  EXPECT_EQ(query("monitor handles ;"),
            "0 of total 30 session handles used.\n0 of total 30 volume handles used.\n"
            "0 of total 30 table handles used.\n");
  EXPECT_EQ(query("MONITOR TABLE HANDLES ;"), "0 of total 30 table handles used.\n");
}

// The clock is held: the entries' stamps are set back from a fixed now.
TEST_F(HandleMonitor, RowsShowOwnersAndHowLongAgo) {
  make_table("T", {{"K", "int32 null"}}, {});
  open("T");
  T_VRXC_HANDLE_MANAGER* m = vrxc_handle_manager();
  const int now = 2000000000;
  T_VRXC_ENTRY_HEAD* s = only(&m->sessions, VRXC_HM_SESSIONS);
  T_VRXC_ENTRY_HEAD* v = only(&m->volumes, VRXC_HM_VOLUMES);
  T_VRXC_ENTRY_HEAD* t = only(&m->tables, VRXC_HM_TABLES);
  ASSERT_TRUE(s && v && t);
  s->created = now - 90;
  s->touched = now - 11109;
  v->created = now - 172810;
  v->touched = now;
  t->created = t->touched = now - 1;
  int used = 0;
  std::string sessions = print(VRXC_HM_SESSIONS, now, &used);
  EXPECT_EQ(used, 1);
  EXPECT_NE(sessions.find("| HS | HL [hs id ab] | CREATED AT"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("(01:30) | "), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("(03:05:09) |\n"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("+\n1 of total 30 session handles used.\n"), std::string::npos) << sessions;
  std::string volumes = print(VRXC_HM_VOLUMES, now, &used);
  EXPECT_NE(volumes.find("(2 00:00:10) | "), std::string::npos) << volumes;
  EXPECT_NE(volumes.find("(00:00) |\n"), std::string::npos) << volumes;
  // The volume and table rows name the owning session's link and slot.
  const T_VRXC_SESSION_ENTRY* se = (const T_VRXC_SESSION_ENTRY*)s;
  std::string owner = " " + std::to_string(se->link_id) + " " + std::to_string(s->slot) + " ";
  EXPECT_NE(volumes.find(owner + "["), std::string::npos) << volumes;
  std::string tables = print(VRXC_HM_TABLES, now, &used);
  EXPECT_NE(tables.find(owner + std::to_string(v->slot) + " ["), std::string::npos) << tables;
  // Monitoring refreshes nothing.
  EXPECT_EQ(s->touched.load(), now - 11109);
  EXPECT_EQ(v->created.load(), now - 172810);

  // The owner gone (its slot freed behind the client), its numbers are -1
  // and the statement still succeeds with the time-out message left.
  char err[1024] = "";
  int session_handle = (s->sequence.load() << 16) | s->slot;
  ASSERT_EQ(vrxc_hm_release_session(m, err, session_handle), 0) << err;
  VrxOutput out = {nullptr, 0, 0};
  ASSERT_EQ(vrx_print_handles(err, VRXC_HM_TABLES, now, &used, &out), 0) << err;
  std::string orphan = out.text;
  vrx_out_free(&out);
  EXPECT_NE(orphan.find(" -1 -1 " + std::to_string(v->slot) + " ["), std::string::npos) << orphan;
  EXPECT_STREQ(err, "connection time out (C106).");
  // The client's handles now refer to nothing: their kernel handles and
  // slots are freed here.
  const T_VRXC_TABLE_ENTRY* te = (const T_VRXC_TABLE_ENTRY*)t;
  const T_VRXC_VOLUME_ENTRY* ve = (const T_VRXC_VOLUME_ENTRY*)v;
  EXPECT_EQ(ts_table_close(err, te->kernel_table), 0) << err;
  EXPECT_EQ(ts_volume_close(err, ve->kernel_volume), 0) << err;
  ts_session_disconnect(err, se->kernel_session);
  EXPECT_EQ(vrxc_hm_release_table(m, err, (t->sequence.load() << 16) | t->slot), 0) << err;
  EXPECT_EQ(vrxc_hm_release_volume(m, err, (v->sequence.load() << 16) | v->slot), 0) << err;
  table_ = nullptr;
  volume_ = nullptr;
  session_ = nullptr;
}

// An owner makes a session, a volume and a table handle on its own thread
// and fills their entries in, as the client's open operations do, while
// the monitor lists every table of handles: the entries' fields are
// written outside the table locks, so the monitor may only read them
// atomically (this is what the ThreadSanitizer stage checks), and the
// monitor's refresh of the kernel's clock meets the creates' reads of it.
// The kernel handle numbers name no live kernel handle, so the kernel's
// texts of them are read while nothing writes them.
TEST_F(HandleMonitor, ListsWhileAnotherThreadMakesHandles) {
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread owner([&] {
    T_VRXC_HANDLE_MANAGER* m = vrxc_handle_manager();
    char err[1024] = "";
    for (int i = 0; i < kRounds; i++) {
      int s = 0, v = 0, t = 0;
      if (vrxc_hm_create_session_handle(m, err, &s) < 0 || vrxc_hm_create_volume_handle(m, err, s, &v) < 0 ||
          vrxc_hm_create_table_handle(m, err, s, v, &t) < 0) {
        failures++;
        break;
      }
      T_VRXC_SESSION_ENTRY* se = vrxc_hm_find_session(m, err, s);
      T_VRXC_VOLUME_ENTRY* ve = vrxc_hm_find_volume(m, err, v);
      T_VRXC_TABLE_ENTRY* te = vrxc_hm_find_table(m, err, t);
      if (se == nullptr || ve == nullptr || te == nullptr) {
        failures++;
        break;
      }
      se->link_id = i;
      se->kernel_session = 0x7fff0000 | i;
      ve->kernel_volume = 0x7fff0000 | i;
      te->kernel_table = 0x7fff0000 | i;
      te->kernel_volume = 0x7fff0000 | i;
      se->kernel_session = 0;
      if (vrxc_hm_release_table(m, err, t) < 0 || vrxc_hm_release_volume(m, err, v) < 0 ||
          vrxc_hm_release_session(m, err, s) < 0)
        failures++;
    }
    done = true;
  });
  const intptr_t args[1] = {(intptr_t) "ALL"};
  int listed = 0;
  while (!done || listed == 0) {
    VrxOutput out = {nullptr, 0, 0};
    char err[1024] = "";
    EXPECT_EQ(vrx_exec_monitor_handles(err, args, &out), 0) << err;
    EXPECT_NE(out.text != nullptr ? strstr(out.text, "of total 30 table handles used.\n") : nullptr, nullptr);
    vrx_out_free(&out);
    listed++;
  }
  owner.join();
  EXPECT_EQ(failures.load(), 0) << err_;
}

}  // namespace
