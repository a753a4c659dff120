// The privacy lock of the launcher and tqvctl: the dialog's rules, the
// set and open commands with the stored forms they leave, the icon only
// after a written L1, the automatic lock's single write, and the terminal.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/host-reg.h"
#include "hosts/tqv-launcher.h"
#include "hosts/tqv-lock.h"
#include "hosts/tqvctl-lock.h"
#include "indexer/iz-log.h"
#include "platform/ipc/ipc-records.h"
#include "platform/registry/reg-store.h"
#include "platform/window/win-socket.h"
#include "sys/sy-clock.h"
#include "tests/hosts/launcher_loop.h"
#include "tests/hosts/tqvi_fixture.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"

namespace {

namespace fs = std::filesystem;

const char kSecret[] = "Zx9-비밀-q";

std::string slurpTree(const std::string& root) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

std::string l1() {
  char buf[64] = "";
  uint32_t type = 0, size = sizeof buf - 1;
  GetRegValue(kLockKey, "L1", &type, buf, &size, 1);
  return buf;
}

std::string rawL2() {
  char buf[1024] = "";
  uint32_t type = 0, size = sizeof buf - 1;
  GetRegValue(kLockKey, "L2", &type, buf, &size, 1);
  return buf;
}

// The launcher over stand-ins, with a scripted password dialog: each
// dialog run takes the next entries until the model accepts.
struct LockFixture {
  TempRegistry registry;
  IpcWindow window;
  FakeIdle idle;
  std::vector<std::string> typed;  // the entries still to be typed
  std::vector<std::string> events;
  std::unique_ptr<Launcher> launcher;

  LockFixture() {
    LockHashSetLowCost(1);
    LockCheckReset();
    writeDword(kEtcKey, "E3", 1);
    writeDword(kEtcKey, "E2", 1);  // the log is on: it must not see the password
    writeDword(kEtcKey, "E1", 1);  // children start on a timer that never runs here
    writeText(kTqvKey, "app_path", registry.root + "/bin");
    fs::create_directories(registry.root + "/bin");
    setProgramFolder(registry.root + "/bin");  // the log lands in the tree searched below
    LauncherSeams s;
    s.send = [](const char*, uint32_t, uint32_t, const std::string&) { return 1; };
    s.windowExists = [](const char*) { return false; };
    s.startProgram = [](const char*) { return 0; };
    s.open = [](const std::string&) { return 0; };
    s.stop = [](const std::vector<std::string>&, int64_t) {};
    s.portTaken = [](int) { return false; };
    s.box = [this](const std::string& t) { events.push_back("box " + t); };
    s.userName = [] { return std::string("me"); };
    s.runtimeDir = registry.root;
    s.idle = &idle;
    s.lockDialog = [this](LockDialogModel& m) {
      events.push_back(std::string("dialog ") + (m.registerMode() ? "register" : "check"));
      while (!typed.empty()) {
        std::string t = typed.front();
        typed.erase(typed.begin());
        if (m.submit(t)) return true;
        events.push_back("says " + m.message());
      }
      return false;  // Cancel
    };
    s.showLock = [this](bool on) { events.push_back(on ? "icon 138" : "icon 129"); };
    launcher = std::make_unique<Launcher>(&window, s);
    window.setTimerHandler([this](int id) { launcher->onTimer(id); });
    launcher->dialogStart();
  }
  ~LockFixture() {
    launcher.reset();
    useLog = false;
    setProgramFolder("");
  }
  // Every later registry write fails; reads still work.
  void breakWrites() {
    std::string lock = reg_folder() + "/HKLM.lock";
    fs::remove(lock);
    fs::create_directory(lock);
  }
  void settingsChanged() {
    IpcMessage m;
    m.message = WIN_MSG_COPYDATA;
    m.code = IPC_SETTINGS_CHANGED;
    m.data = ipcEncodeNotice();
    launcher->onMessage(m);
  }
  void mendWrites() { fs::remove(reg_folder() + "/HKLM.lock"); }
  void runFor(int64_t ms) { runLauncherFor(window, launcher, ms); }
};

// Runs a tqvctl lock command with input as what is typed; what it shows
// lands in *shown.
int runAtTerminal(int (*ctl)(FILE*, FILE*, const CtlLauncher&), const CtlLauncher& launcher,
                  const std::string& input, std::string* shown) {
  FILE* in = fmemopen((void*)input.data(), input.size(), "r");
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  int r = ctl(in, out, launcher);
  fclose(in);
  fclose(out);
  *shown = std::string(buf, size);
  free(buf);
  return r;
}

TEST(LockDialog, TheRulesOfBothModes) {
  LockHashSetLowCost(1);
  LockCheckReset();
  {
    LockDialogModel m(true, "");
    EXPECT_EQ(m.message(), "잠금설정 비밀번호를 등록하세요.");
    EXPECT_FALSE(m.submit("   "));
    EXPECT_EQ(m.message(), "비밀번호가 입력되지 않았습니다.");
    EXPECT_EQ(m.hint(), "잠금설정 비밀번호를 등록하세요.");
    EXPECT_FALSE(m.submit(" pw "));
    EXPECT_EQ(m.message(), "잠금설정 비밀번호를 확인합니다.");
    EXPECT_EQ(m.hint(), "다시 입력해 주세요.");
    EXPECT_FALSE(m.submit("pw2"));
    EXPECT_EQ(m.message(), "잠금설정 비밀번호가 일치하지 않습니다.");
    EXPECT_EQ(m.hint(), "확인 후 다시 입력하세요.");
    EXPECT_TRUE(m.submit("\tpw"));  // the second entry is awaited again
    EXPECT_EQ(m.password(), "pw");
  }
  std::string hash;
  ASSERT_EQ(MakeLockHash(LockPasswordForm("비밀").c_str(), &hash), 0);
  struct Case {
    std::string stored, typed;
    bool opens;
  } cases[] = {
      {hash, "비밀", true},   {hash, "  비밀 ", true}, {hash, "비", false},
      {hash, "", false},      {"", "", true},          {"", "x", false},
      {"plain", "", false},   {"plain", "plain", false},
  };
  for (const Case& c : cases) {
    LockDialogModel m(false, c.stored);
    EXPECT_EQ(m.message(), "잠금설정 비밀번호를 입력하세요.");
    EXPECT_EQ(m.submit(c.typed), c.opens) << c.typed;
    if (!c.opens) {
      EXPECT_EQ(m.message(), "잠금설정 비밀번호가 일치하지 않습니다.");
    }
  }
}

TEST(PrivacyLock, SetLockRegistersAHashAndLeavesNoPasswordText) {
  LockFixture f;
  f.typed = {std::string("  ") + kSecret + " ", kSecret};
  EXPECT_EQ(f.launcher->command(CMD_SET_LOCK), LOCK_DONE);
  EXPECT_EQ(f.events, (std::vector<std::string>{"dialog register", "says 잠금설정 비밀번호를 확인합니다.",
                                                "icon 138"}));
  EXPECT_EQ(l1().size(), 16u);
  EXPECT_EQ(l1().substr(7, 2), "ON");
  EXPECT_TRUE(fs::exists(f.registry.root + "/bin/temp/hwz.log"));
  std::string first = rawL2();
  EXPECT_TRUE(IsLockHash(first.c_str())) << first;
  std::string files = slurpTree(f.registry.root);
  EXPECT_EQ(files.find(kSecret), std::string::npos);
  EXPECT_EQ(files.find("Zx9"), std::string::npos);
  // A stored password sets the lock at once.
  f.events.clear();
  EXPECT_EQ(f.launcher->command(CMD_SET_LOCK), LOCK_DONE);
  EXPECT_EQ(f.events, std::vector<std::string>{"icon 138"});
  // The web server's unlock takes the same password.
  EXPECT_EQ(CheckLockPassword(LockPasswordForm(kSecret).c_str(), ReadLockHash().c_str()), 1);
  // Registering the same password again stores another text.
  writeText(kLockKey, "L2", "");
  f.typed = {kSecret, kSecret};
  EXPECT_EQ(f.launcher->command(CMD_SET_LOCK), LOCK_DONE);
  EXPECT_NE(rawL2(), first);
  EXPECT_TRUE(IsLockHash(rawL2().c_str()));
}

TEST(PrivacyLock, OpenLockWantsTheRightPasswordAndFollowsTheWrite) {
  LockFixture f;
  ASSERT_EQ(WriteLockHash(LockPasswordForm(kSecret)), 0);
  ASSERT_EQ(WriteLockState(1), 0);
  f.typed = {"wrong"};
  EXPECT_EQ(f.launcher->command(CMD_OPEN_LOCK), LOCK_CANCELLED);
  EXPECT_EQ(l1().substr(7, 2), "ON");
  f.events.clear();
  f.typed = {"wrong", kSecret};
  EXPECT_EQ(f.launcher->command(CMD_OPEN_LOCK), LOCK_DONE);
  EXPECT_EQ(f.events, (std::vector<std::string>{"dialog check", "says 잠금설정 비밀번호가 일치하지 않습니다.",
                                                "icon 129"}));
  EXPECT_EQ(l1().substr(7, 2), "OF");
  // A failed L1 write keeps the icon and says so, for both commands.
  f.events.clear();
  f.breakWrites();
  EXPECT_EQ(f.launcher->command(CMD_SET_LOCK), LOCK_FAILED);
  EXPECT_EQ(f.events, std::vector<std::string>{"box 잠금설정을 저장할 수 없습니다."});
  f.mendWrites();
  ASSERT_EQ(WriteLockState(1), 0);
  f.breakWrites();
  f.events.clear();
  f.typed = {kSecret};
  EXPECT_EQ(f.launcher->command(CMD_OPEN_LOCK), LOCK_FAILED);
  EXPECT_EQ(f.events, (std::vector<std::string>{"dialog check", "box 잠금해제를 저장할 수 없습니다."}));
  f.mendWrites();
  // The web server's unlock notice shows what L1 holds.
  f.events.clear();
  ASSERT_EQ(WriteLockState(0), 0);
  IpcMessage m;
  m.message = WIN_MSG_COPYDATA;
  m.code = IPC_UNLOCKED;
  m.data = ipcEncodeNotice();
  f.launcher->onMessage(m);
  EXPECT_EQ(f.events, std::vector<std::string>{"icon 129"});
  // No password stored: the empty one opens.
  reg_delete_value(nullptr, REG_HKLM, kLockKey, "L2");
  ASSERT_EQ(WriteLockState(1), 0);
  f.typed = {"x", ""};
  f.events.clear();
  EXPECT_EQ(f.launcher->command(CMD_OPEN_LOCK), LOCK_DONE);
  EXPECT_EQ(f.events.back(), "icon 129");
  EXPECT_EQ(f.events.size(), 3u);  // the dialog, the refusal of "x", the icon
}

std::string hwzLog(const LockFixture& f) {
  std::ifstream in(f.registry.root + "/bin/temp/hwz.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stored L2 that is not a hash (an older reversible form, or a value made
// by hand) is a damaged setting under the one rule of the launcher, tqvctl
// and the pages: nothing opens the lock, neither the empty password nor the
// text itself; the unlock asks for a new password and leaves the lock on,
// and the log says so.
TEST(PrivacyLock, ADamagedPasswordOpensNothingAndIsReplacedAtTheUnlock) {
  const char kDamaged[] = "plain";
  LockFixture f;
  writeText(kLockKey, "L2", kDamaged);
  ASSERT_EQ(WriteLockState(1), 0);
  // The pages' check (page-entry) and the dialog's, on the same value.
  for (const char* given : {"", kDamaged}) {
    EXPECT_EQ(CheckLockOpen(given), LOCK_OPEN_DAMAGED) << given;
    LockDialogModel check(false, kDamaged);
    EXPECT_FALSE(check.submit(given)) << given;
  }
  // The tray: the dialog registers a new password; the lock stays on.
  f.typed = {"new", "new"};
  EXPECT_EQ(f.launcher->command(CMD_OPEN_LOCK), LOCK_REPLACED);
  EXPECT_EQ(f.events, (std::vector<std::string>{"dialog register", "says 잠금설정 비밀번호를 확인합니다.",
                                                std::string("box ") + kLockReplacedText}));
  EXPECT_EQ(l1().substr(7, 2), "ON");
  EXPECT_TRUE(IsLockHash(rawL2().c_str()));
  EXPECT_NE(hwzLog(f).find(kLockDamagedLog), std::string::npos);
  // The new password opens it, at the tray as at the pages.
  EXPECT_EQ(CheckLockOpen(LockPasswordForm("new")), LOCK_OPEN_ALLOWED);
  f.typed = {"new"};
  EXPECT_EQ(f.launcher->command(CMD_OPEN_LOCK), LOCK_DONE);
  EXPECT_EQ(l1().substr(7, 2), "OF");

  // The first message of the dialog names the damage.
  LockDialogModel replacing(true, "", true);
  EXPECT_EQ(replacing.message(), "저장된 잠금설정 비밀번호가 손상되었습니다.");
  EXPECT_EQ(replacing.hint(), "새 잠금설정 비밀번호를 등록하세요.");

  // tqvctl unlock: the same, at the terminal.
  writeText(kLockKey, "L2", kDamaged);
  ASSERT_EQ(WriteLockState(1), 0);
  CtlLauncher launcher;
  std::vector<uint32_t> notices;
  launcher.command = [](uint32_t, int32_t*) { return 1; };
  launcher.notice = [&](uint32_t code) {
    notices.push_back(code);
    return 0;
  };
  auto unlock = [&](const std::string& input, std::string* shown) {
    return runAtTerminal(ctlUnlock, launcher, input, shown);
  };
  std::string shown;
  EXPECT_EQ(unlock(std::string(kDamaged) + "\n" + kDamaged + "\n", &shown), 1);
  EXPECT_NE(shown.find("저장된 잠금설정 비밀번호가 손상되었습니다."), std::string::npos) << shown;
  EXPECT_NE(shown.find(kLockReplacedText), std::string::npos) << shown;
  EXPECT_EQ(l1().substr(7, 2), "ON");
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(unlock(std::string(kDamaged) + "\n", &shown), 0);
  EXPECT_EQ(l1().substr(7, 2), "OF");
  EXPECT_EQ(notices, std::vector<uint32_t>{IPC_UNLOCKED});
  // Setting the lock over a damaged password registers a new one first.
  writeText(kLockKey, "L2", kDamaged);
  f.events.clear();
  f.typed = {"again", "again"};
  EXPECT_EQ(f.launcher->command(CMD_SET_LOCK), LOCK_DONE);
  EXPECT_EQ(f.events.front(), "dialog register");
  EXPECT_TRUE(IsLockHash(rawL2().c_str()));
}

TEST(PrivacyLock, AutoLockWritesOnceWhileTheUserStaysIdle) {
  SyClockSpeedScope fast(1000);
  struct Case {
    int32_t l4;  // -1: unset (30 minutes)
    int32_t idle;
    bool password;
    bool locks;
  } cases[] = {
      {1, 60, true, true},     {1, 59, true, false},   {-1, 1800, true, true},
      {-1, 1799, true, false}, {0, 100000, true, false}, {-5, 100000, true, false},
      {1, 60, false, false},   {1, 500002, true, false},  // past m + 500000: counts as 0
  };
  for (const Case& c : cases) {
    LockFixture f;
    writeDword(kLockKey, "L3", 1);
    if (c.l4 != -1) writeDword(kLockKey, "L4", c.l4);
    if (c.password) {
      ASSERT_EQ(WriteLockHash("pw"), 0);
    }
    ASSERT_EQ(WriteLockState(0), 0);
    f.settingsChanged();
    f.idle.seconds = c.idle;
    f.runFor(kAutoLockTickMs + 100);
    std::string after = l1();
    EXPECT_EQ(after.substr(7, 2), c.locks ? "ON" : "OF") << c.l4 << " " << c.idle;
    // Further ticks while idle leave L1 as it is (its random characters
    // would change with any write).
    f.runFor(kAutoLockTickMs * 6);
    EXPECT_EQ(l1(), after);
    int icons = 0;
    for (const auto& e : f.events) {
      icons += e == "icon 138";
    }
    EXPECT_EQ(icons, c.locks ? 1 : 0);
  }
  // L3 off, or input that cannot be seen: no timer at all.
  for (int hooked : {1, 0}) {
    LockFixture f;
    f.idle.initiateResult = hooked;
    writeDword(kLockKey, "L3", hooked ? 0 : 1);
    ASSERT_EQ(WriteLockHash("pw"), 0);
    f.launcher->dialogStart();
    EXPECT_FALSE(f.window.timerArmed(kTimerAutoLock));
  }
}

TEST(PrivacyLock, TqvctlAsksAtTheTerminalAndTellsTheLauncher) {
  LockFixture f;
  std::vector<std::string> sent;
  CtlLauncher launcher;
  int commandResult = 1;  // not running
  launcher.command = [&](uint32_t id, int32_t* answer) {
    sent.push_back("command " + std::to_string(id));
    *answer = 0;
    return commandResult;
  };
  launcher.notice = [&](uint32_t code) {
    sent.push_back("notice " + std::to_string(code));
    return 0;
  };
  auto run = [&](int (*ctl)(FILE*, FILE*, const CtlLauncher&), const std::string& input, std::string* shown) {
    return runAtTerminal(ctl, launcher, input, shown);
  };
  std::string shown;
  // Register mode asks twice; a mismatch asks again; the end of input stops.
  EXPECT_EQ(run(ctlLock, std::string(kSecret) + "\nother\n", &shown), 1);
  EXPECT_EQ(rawL2(), "");
  EXPECT_EQ(run(ctlLock, std::string(kSecret) + "\n" + kSecret + "\n", &shown), 0);
  EXPECT_EQ(shown.find(kSecret), std::string::npos) << shown;
  EXPECT_NE(shown.find("잠금설정 비밀번호를 확인합니다."), std::string::npos);
  EXPECT_EQ(sent, std::vector<std::string>{"command 32797"});
  EXPECT_EQ(l1().substr(7, 2), "ON");  // written here: the launcher did not run
  EXPECT_TRUE(IsLockHash(rawL2().c_str()));
  // A wrong password is refused, the right one opens and tells the launcher.
  sent.clear();
  EXPECT_EQ(run(ctlUnlock, "nope\n", &shown), 1);
  EXPECT_NE(shown.find("잠금설정 비밀번호가 일치하지 않습니다."), std::string::npos);
  EXPECT_EQ(l1().substr(7, 2), "ON");
  EXPECT_EQ(run(ctlUnlock, std::string("nope\n") + kSecret + "\n", &shown), 0);
  EXPECT_EQ(l1().substr(7, 2), "OF");
  EXPECT_EQ(sent, std::vector<std::string>{"notice 999"});
  // With the launcher running, it writes L1 (here: it does not).
  commandResult = 0;
  EXPECT_EQ(run(ctlLock, "", &shown), 0);
  EXPECT_EQ(l1().substr(7, 2), "OF");
  std::string files = slurpTree(f.registry.root);
  EXPECT_EQ(files.find("Zx9"), std::string::npos);
}

}  // namespace
