// Saving the options (ajax_mode 0): the form's fields into the registry,
// the autostart entry, the launcher told last.
//
// The options script posts its fields through fetch, which encodes a form
// body in UTF-8 whatever the page's code page: folder lists, extensions and
// addresses are stored as they came (file names are UTF-8 on this system),
// the schedule's words and the password are turned into the page code page
// first, the form the lock prompt's own form posts.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/config/ini-file.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-hive.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/option-page.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/page-text.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"
#include "websupport/ws-reg.h"

namespace {

std::vector<std::string> words(const std::string& entry) { return splitText(entry, " "); }

// "0" and the first character of an odd-length text, the first two of an
// even one; false unless they are digits.
bool twoDigits(const std::string& text, std::string& out) {
  std::string d = text.size() % 2 ? "0" + text.substr(0, 1) : text.substr(0, 2);
  if (d.size() != 2 || !isdigit((unsigned char)d[0]) || !isdigit((unsigned char)d[1])) return false;
  out += d;
  return true;
}

// The autostart entry's Exec value: the program path quoted as the desktop
// entry rules ask (", `, $ and \ escaped inside the quotes, % doubled, and
// the backslashes of all that doubled once more for the value's own
// escapes). Empty for a path no entry can carry.
std::string quotedExec(const std::string& program) {
  std::string q = "\"";
  for (char c : program) {
    if (c == '\n' || c == '\r' || c == 0) return "";
    if (c == '"' || c == '`' || c == '$') q += "\\\\";
    if (c == '\\') q += "\\\\\\";
    if (c == '%') q += '%';
    q += c;
  }
  return q + "\" -1";
}

std::string autostartPath() {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && *config == '/') base = config;
  else if (const char* home = getenv("HOME"); home && *home) base = std::string(home) + "/.config";
  else return "";
  return base + "/autostart/tqv.desktop";
}

// boot_start 1 writes the entry (atomically), 0 removes it; 0 or -1.
int writeAutostart(bool on, const std::string& app) {
  std::string path = autostartPath();
  if (path.empty()) return -1;
  if (!on) return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
  // app_path is the programs' folder. The log-on start is the update
  // program's: it starts the launcher when there is no update.
  std::string exec = quotedExec(pageFilePath(app, "TQV-U"));
  if (app.empty() || exec.empty()) return -1;
  std::string folder = path.substr(0, path.rfind('/'));
  std::string parent = folder.substr(0, folder.rfind('/'));
  mkdir(parent.c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  IniFile entry;
  entry.set("Desktop Entry", "Type", "Application");
  entry.set("Desktop Entry", "Name", "TQV");
  entry.set("Desktop Entry", "Exec", exec);
  entry.set("Desktop Entry", "Terminal", "false");
  entry.set("Desktop Entry", "X-GNOME-Autostart-enabled", "true");
  std::string err;
  return entry.save(&err, path);
}

}  // namespace

std::string encodeScheduleList(const std::string& text) {
  static const std::string daily = toPageText("매일"), am = toPageText("오전");
  static const char* const kDays[] = {"일요일", "월요일", "화요일", "수요일",
                                      "목요일", "금요일", "토요일"};
  std::string out;
  for (const std::string& entry : splitText(text, ";")) {
    std::vector<std::string> w = words(entry);
    size_t at = 0;
    std::string e;
    if (w.empty()) continue;
    if (w[at] == daily) {
      e = "00";
      at++;
    } else {
      if (w.size() < 2) continue;
      int day = 0;
      for (int d = 0; d < 7; d++)
        if (w[1] == toPageText(kDays[d])) day = d;
      e = "1" + std::to_string(day);
      at = 2;
    }
    // An entry without its half of the day, hour or minutes is not stored:
    // the page always sends all of them, and a part of one is no time.
    if (w.size() < at + 3) continue;
    e += w[at] == am ? "0" : "1";
    std::string minutes;
    for (size_t i = at + 2; i < w.size(); i++) minutes += (i > at + 2 ? " " : "") + w[i];
    if (!twoDigits(w[at + 1], e) || !twoDigits(minutes, e)) continue;
    out += e + ";";
  }
  return out;
}

std::string encodeMenuOrder(const std::string& names) {
  const SearchCategory* table = searchCategoryTable();
  std::string out;
  for (const std::string& name : splitText(names, "\n"))
    for (int id = 1; id <= 8; id++)
      if (name == table[id].label) out += std::to_string(id) + ";";
  return out;
}

int LocalActionPage::saveOptions() {
  const RequestRecord& r = *record();
  if (r.use_flag < 0) return 0;
  int failed = 0;
  auto dword = [&](const char* key, const char* name, int32_t v) {
    if (SetRegValue(key, name, REG_DWORD, &v, sizeof v, 0) != 0) failed++;
  };
  auto text = [&](const char* key, const char* name, const std::string& v) {
    if (writeRegistryText(key, name, v.c_str()) != 0) failed++;
  };
  dword(kIndexKey, kRegUseFileIndex, r.use_file_index);
  dword(kIndexKey, kRegUseFileDocIndex, r.use_doc_index);
  dword(kIndexKey, kRegUseFileImgIndex, r.use_img_index);
  dword(kIndexKey, kRegUseFileMusicIndex, r.use_music_index);
  dword(kIndexKey, kRegUseFileVideoIndex, r.use_video_index);
  dword(kIndexKey, kRegUseFileEtcIndex, r.use_etc_index);
  dword(kIndexKey, kRegUseFileMailIndex, r.use_file_mail_index);
  dword(kIndexKey, kRegUseChatIndex, r.use_chat_index);
  dword(kIndexKey, kRegUseHistoryIndex, r.use_history_index);
  dword(kIndexKey, kRegUseMailIndex, r.use_oo_index == 0 && r.use_oe_index == 0 ? 0 : r.use_mail_index);
  text(kIndexKey, kRegOoFolderToIndex, r.use_oo_index == 1 ? ":ALL" : "");
  text(kIndexKey, kRegOeFolderToIndex, r.use_oe_index == 1 ? ":ALL" : "");
  text(kIndexKey, kRegFolderToIndex, r.folder_to_index);
  text(kIndexKey, kRegFolderToSkip, r.folder_to_skip);
  text(kIndexKey, kRegExtToSkip, r.ext_to_skip);
  text(kIndexKey, kRegAddressToSkip, r.skip_url);
  dword(kIndexKey, kRegUseIdle, r.index_type == 0 ? 1 : 0);
  text(kIndexKey, kRegScheduleList, encodeScheduleList(toPageText(r.schedule_list)));
  dword(kEtcKey, kRegWhenLogonStart, r.boot_start);
  if (writeAutostart(r.boot_start == 1, getAppPath()) != 0) failed++;
  text(kViewKey, kRegSearchMenu, r.search_menu_order);
  text(kViewKey, kRegExtMenu, r.ext_menu_order);
  dword(kViewKey, kRegViewFile, r.view_file);
  dword(kViewKey, kRegViewMultimedia, r.view_multimedia);
  dword(kViewKey, kRegViewImage, r.view_image);

  bool stored = !ReadLockHash().empty();
  bool keep = stored ? r.lock_passwd == kKeepStoredPassword
                     : r.lock_passwd.empty() || r.lock_passwd == kKeepStoredPassword;
  if (keep) {
    dword(kLockKey, kRegAutoLock, stored ? r.auto_lock : 0);
  } else if (r.lock_passwd.empty()) {
    if (SetRegValue(kLockKey, kRegLockPassword, REG_SZ, "", 1, 0) != 0) failed++;
    dword(kLockKey, kRegAutoLock, 0);
  } else {
    if (WriteLockHash(LockPasswordForm(r.lock_passwd)) != 0) {
      failed++;
    } else {
      dword(kLockKey, kRegAutoLock, r.auto_lock);
    }
  }
  dword(kLockKey, kRegLockTime, r.lock_time <= 0 ? 30 : r.lock_time);
  dword(kIndexKey, kRegUsingSchedule, r.using_schedule < 0 ? 0 : r.using_schedule);
  notifyUi(IPC_SETTINGS_CHANGED);
  if (failed == 0) return 0;
  return failWith("설정을 모두 저장하지 못했습니다. 다시 시도해 주십시오.");
}
