// The tray menu against the table of its items for every state of I61, I20
// and L1, and each item's command through the launcher to a stand-in
// "TQV-I" window on a real socket.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/host-reg.h"
#include "hosts/tqv-launcher.h"
#include "hosts/tqv-tray-menu.h"
#include "indexer/iz-log.h"
#include "platform/ipc/ipc-records.h"
#include "platform/registry/reg-store.h"
#include "platform/window/win-socket.h"
#include "tests/hosts/tqvi_fixture.h"
#include "tests/platform/runtime_scope.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"

namespace {

// One line an item: "text [command]" with its marks; a popup's items
// follow it indented.
void render(const std::vector<TrayMenuItem>& items, const std::string& indent, std::vector<std::string>* out) {
  // Marks are added in a fixed order, default, checked, greyed, so the expected lines must use the
  // same order.
  for (const TrayMenuItem& i : items) {
    if (i.kind == TrayMenuItem::SEPARATOR) {
      out->push_back(indent + "---");
      continue;
    }
    std::string line = indent + i.text;
    // A popup has no command of its own, so its line carries no number.
    if (i.kind == TrayMenuItem::COMMAND) line += " [" + std::to_string(i.command) + "]";
    if (i.isDefault) line += " default";
    if (i.checked) line += " checked";
    if (i.greyed) line += " greyed";
    out->push_back(line);
    // Children come right after their parent, two blanks deeper; an item without children adds
    // nothing.
    render(i.children, indent + "  ", out);
  }
}

std::vector<std::string> rendered(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  render(items, "", &out);
  return out;
}

// Puts the word at offset 7, between seven letters on each side: "ON" gives "abcdefgONhijklmn", 16
// characters and a terminator. The letters around it show that the reader looks at that place and
// not at the start.
void setL1(const char* word) {
  std::string v = std::string("abcdefg") + word + "hijklmn";
  ASSERT_EQ(SetRegValue(kLockKey, "L1", REG_SZ, v.c_str(), (uint32_t)v.size() + 1, 1), 0);
}

TEST(TrayMenu, TheItemsForEveryStateOfI61I20AndL1) {
  TempRegistry registry;
  // -1 stands for an absent I61, which must look the same as 0: indexing off.
  for (int i61 : {-1, 0, 1}) {
    for (int i20 : {1, 0}) {
      for (bool locked : {true, false}) {
        // The registry is shared by all rounds, so the absent state is made by deleting the value,
        // not by leaving it unwritten.
        if (i61 >= 0) writeDword(kIndexKey, "I61", i61);
        else reg_delete_value(nullptr, REG_HKLM, kIndexKey, "I61");
        writeDword(kIndexKey, "I20", i20);
        setL1(locked ? "ON" : "OF");
        // With indexing off the menu offers to start it and greys the settings popup; the popup's
        // items keep their marks either way.
        bool on = i61 == 1;
        std::vector<std::string> want = {
            "PC 검색 시작 [32772] default",
            "---",
            on ? "검색목록 만들기 중지 [32781]" : "검색목록 만들기 [32780]",
            on ? "검색목록 만들기 설정" : "검색목록 만들기 설정 greyed",
            std::string("  작업중에도 검색목록 만들기 [32783]") + (i20 == 1 ? "" : " checked"),
            std::string("  작업하지 않을 때 검색목록 만들기 [32784]") + (i20 == 1 ? " checked" : ""),
            "검색목록 만든 현황보기 [32773]",
            "---",
            "환경설정 [32771]",
            locked ? "잠금해제 [32798]" : "잠금설정 [32797]",
            "---",
            "정보 [32801]",
            "---",
            "끝내기 [32776]",
        };
        TrayState s = readTrayState();
        // The whole list is compared, so a moved, added or lost line fails, separators included.
        EXPECT_EQ(rendered(buildTrayMenu(s)), want) << i61 << " " << i20 << " " << locked;
        TrayIconLook look = trayIconLook(s.locked);
        EXPECT_STREQ(look.icon, locked ? "138" : "129");
        EXPECT_STREQ(look.tooltip, locked ? "잠금설정이 되어 있습니다." : "조렌 데스크톱 검색");
      }
    }
  }
  // L1 with "ON" first (an older misreading) is open; an unreadable L1 too.
  ASSERT_EQ(SetRegValue(kLockKey, "L1", REG_SZ, "ONcdefgOFhijklmn", 17, 1), 0);
  // Here "ON" stands at offset 0 and "OF" at offset 7, the place setL1() writes to, and offset 7
  // decides.
  EXPECT_FALSE(readTrayState().locked);
  reg_delete_value(nullptr, REG_HKLM, kLockKey, "L1");
  EXPECT_FALSE(readTrayState().locked);
  // With false as the second argument the menu shrinks to the exit item, whatever the state.
  EXPECT_EQ(rendered(buildTrayMenu(TrayState{}, false)), std::vector<std::string>{"끝내기 [32776]"});
}

// A stand-in indexer host: the "TQV-I" window on its own thread, keeping
// the codes it was sent.
struct FakeIndexerWindow {
  IpcWindow window;
  // Guards codes, which the loop thread fills and the test's thread empties.
  std::mutex lock;
  std::vector<uint32_t> codes;
  std::thread loop;
  // Ends the window's loop; it has to differ from the codes the launcher sends.
  static constexpr uint32_t kStop = 77777;
  FakeIndexerWindow() {
    char err[256];
    EXPECT_EQ(window.open(err, sizeof err, "TQV-I"), 0) << err;
    // Set before the loop thread starts, so no message is taken without a handler.
    window.setHandler([this](const IpcMessage& m) {
      // Handled ahead of the list, so the stop code does not show up in take().
      if (m.code == kStop) {
        window.endLoop(0);
        return 0;
      }
      std::lock_guard<std::mutex> hold(lock);
      codes.push_back(m.code);
      return 0;
    });
    loop = std::thread([this] { window.run(); });
  }
  ~FakeIndexerWindow() {
    int32_t answer = 0;
    // Ends the loop from inside its own thread. Only after the join may the window be closed,
    // because run() uses it until then.
    win_send_message("TQV-I", WIN_MSG_COPYDATA, kStop, "", 0, kIpcTimeoutMs, &answer);
    loop.join();
    window.close();
  }
  // Swapping empties the list, so each call returns the codes that came since the one before.
  std::vector<uint32_t> take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<uint32_t> out;
    out.swap(codes);
    return out;
  }
};

// The launcher's log goes into the test's folder while the object lives
// (also when an assertion ends the test early), not beside the program.
struct LogInFolder {
  explicit LogInFolder(const std::string& folder) { setProgramFolder(folder); }
  ~LogInFolder() { setProgramFolder(""); }
};

// Takes the launcher through a chain of menu commands and compares the interface events, the codes
// that reached the indexer window and the registry state after each.
TEST(TrayMenu, EveryItemReachesItsCode) {
  RuntimeScope runtime;
  TempRegistry registry;
  // Declared after registry, so the log leaves the folder before the folder is removed.
  LogInFolder logHere(registry.root);
  LockHashSetLowCost(1);
  writeDword(kEtcKey, "E1", 1);  // the children's start waits for a timer that does not run
  FakeIndexerWindow indexer;
  IpcWindow window;
  FakeIdle idle;
  std::vector<std::string> events;
  LauncherSeams s;
  // Goes through the real socket to the window with that title, so the codes are checked as they
  // arrive, not as the launcher meant them.
  s.send = [](const char* title, uint32_t message, uint32_t code, const std::string& rec) {
    int32_t answer = 0;
    return win_send_message(title, message, code, rec.data(), (uint32_t)rec.size(), kIpcTimeoutMs, &answer);
  };
  s.windowExists = win_window_exists;
  // Reports success without starting a process.
  s.startProgram = [](const char*) { return 0; };
  s.open = [&](const std::string& url) {
    events.push_back("open " + url);
    return 0;
  };
  s.stop = [](const std::vector<std::string>&, int64_t) {};
  s.portTaken = [](int) { return false; };
  s.box = [&](const std::string& t) { events.push_back("box " + t); };
  s.userName = [] { return std::string("me"); };
  s.runtimeDir = registry.root;
  s.idle = &idle;
  s.lockDialog = [&](LockDialogModel& m) {
    events.push_back(m.registerMode() ? "dialog register" : "dialog check");
    // Registering takes the password twice: the first submit must leave the dialog unfinished and
    // the second must finish it. Checking takes one submit.
    return m.registerMode() ? !m.submit("pw") && m.submit("pw") : m.submit("pw");
  };
  s.showLock = [&](bool on) { events.push_back(on ? "icon 138" : "icon 129"); };
  s.refreshTray = [&] { events.push_back("menu"); };
  s.about = [&] { events.push_back("about"); };
  Launcher launcher(&window, s);
  launcher.dialogStart();
  // Brings the registry to the first case's "0 0 OF"; I61 is absent and reads as off.
  writeDword(kIndexKey, "I20", 0);
  // In the table below each command but the exit ends with this query.
  const uint32_t query = IPC_QUERY_INDEXING;
  // The cases form a chain: the state after one is the state before the next, so a case can't be
  // moved or removed alone. CMD_INDEX_IDLE appears twice: at "1 0 OF" it changes I20 and sends
  // IPC_CONFIGURE, while at "1 1 OF" nothing changes and just the query goes out.
  struct Case {
    const char* before;  // the state the item is offered in: I61, I20, L1
    uint32_t command;
    std::vector<std::string> events;
    std::vector<uint32_t> indexer;
    const char* after;
  } cases[] = {
      {"0 0 OF", CMD_SEARCH_PAGE, {"open http://127.0.0.1:7179", "menu"}, {query}, "0 0 OF"},
      {"0 0 OF", CMD_FORCE_INDEXING, {"menu"}, {IPC_FORCE_INDEXING, query}, "1 0 OF"},
      {"1 0 OF", CMD_INDEX_IDLE, {"menu"}, {IPC_CONFIGURE, query}, "1 1 OF"},
      {"1 1 OF", CMD_INDEX_IDLE, {"menu"}, {query}, "1 1 OF"},  // the mode in force
      {"1 1 OF", CMD_INDEX_ALWAYS, {"menu"}, {IPC_CONFIGURE, query}, "1 0 OF"},
      {"1 0 OF", CMD_STATUS_PAGE, {"open http://127.0.0.1:7179/status.html", "menu"}, {query}, "1 0 OF"},
      {"1 0 OF", CMD_STOP_INDEXING, {"menu"}, {IPC_STOP_INDEXING, query}, "0 0 OF"},
      {"0 0 OF", CMD_OPTION_PAGE, {"open http://127.0.0.1:7179/option.html", "menu"}, {query}, "0 0 OF"},
      {"0 0 OF", CMD_SET_LOCK, {"dialog register", "icon 138", "menu"}, {query}, "0 0 ON"},
      {"0 0 ON", CMD_OPEN_LOCK, {"dialog check", "icon 129", "menu"}, {query}, "0 0 OF"},
      {"0 0 OF", CMD_ABOUT, {"about", "menu"}, {query}, "0 0 OF"},
      {"0 0 OF", CMD_EXIT, {}, {IPC_EXIT}, "0 0 OF"},
  };
  // Reads the registry anew at each call and writes it in the table's form, for example "1 0 OF"
  // for indexing on, idle-only off and unlocked.
  auto state = [] {
    TrayState t = readTrayState();
    return std::string(t.indexing ? "1" : "0") + (t.idleOnly ? " 1" : " 0") + (t.locked ? " ON" : " OF");
  };
  for (const Case& c : cases) {
    // Stops the test at once, since a broken chain would make the later cases fail for the wrong
    // reason.
    ASSERT_EQ(state(), c.before) << c.command;
    // The command is one the menu offers in that state.
    bool offered = false;
    std::vector<TrayMenuItem> menu = buildTrayMenu(readTrayState());
    for (const TrayMenuItem& i : menu) {
      offered |= i.command == c.command && !i.greyed;
      // An item in a popup can be reached when the popup itself is not greyed, so the parent's
      // mark is tested here, not the child's.
      for (const TrayMenuItem& k : i.children) offered |= k.command == c.command && !i.greyed;
    }
    EXPECT_TRUE(offered) << c.command;
    events.clear();
    launcher.command(c.command);
    EXPECT_EQ(events, c.events) << c.command;
    // The window stores a code before it answers, and the send waits for that answer, so the codes
    // are in the list once command() returns.
    EXPECT_EQ(indexer.take(), c.indexer) << c.command;
    EXPECT_EQ(state(), c.after) << c.command;
  }
  // The indexer's answer to the state query rebuilds the menu.
  events.clear();
  // Handed to the launcher directly instead of over the socket; the one event expected is the
  // rebuilt menu.
  IpcMessage answer;
  answer.message = WIN_MSG_COPYDATA;
  answer.code = IPC_INDEXING_STATE;
  answer.data = ipcEncodeInt(1);
  launcher.onMessage(answer);
  EXPECT_EQ(events, std::vector<std::string>{"menu"});
}

}  // namespace
