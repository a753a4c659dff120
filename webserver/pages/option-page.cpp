// The options page: one registry read per variable, in the form's order.
#include "webserver/pages/option-page.h"

#include <stdio.h>

#include <new>

#include "platform/config/registry-config.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/page-text.h"
#include "websupport/ws-lockstate.h"

// Travels to the page in lock_passwd and back to saveOptions(), which compares it exactly. The
// header's extern declaration gives it external linkage; a const defined here without that would
// be private to this file.
const char kKeepStoredPassword[] = "__TQV_KEEP_STORED_PASSWORD__";

namespace {

constexpr uint32_t kTextCapacity = 1024;
// The longest option line; the stored form made each in a 1024-byte buffer.
constexpr size_t kOptionLineMax = 1023;

std::string text(const char* key, const char* name) {
  return readRegistryString(key, name, kTextCapacity);
}

// "checked" only for a number that reads exactly 1.
const char* checkedWhenOne(const char* key, const char* name) {
  int32_t v = 0;
  return readRegistryInt(key, name, &v) && v == 1 ? "checked" : "";
}

// Which of three radio buttons a View number checks: 1 the second, 2 the
// third, anything else (a failed read included) the first.
void putThreeWay(QCgi& store, const char* name, const char* first, const char* second,
                 const char* third) {
  int32_t v = 0;
  if (!readRegistryInt(kViewKey, name, &v)) v = 0;
  store.put(first, (v != 1 && v != 2) ? "checked" : "");
  store.put(second, v == 1 ? "checked" : "");
  store.put(third, v == 2 ? "checked" : "");
}

std::string optionLine(int value, const std::string& shown) {
  std::string line = "<option value=" + std::to_string(value) + ">" + shown + "</option>\n";
  if (line.size() > kOptionLineMax) line.resize(kOptionLineMax);
  return line;
}

}  // namespace

std::string makeOptionList(const std::string& text) {
  std::string out;
  int n = 0;
  // Conversion comes first and escaping last, so whatever displayCopy() returns is escaped. The
  // text a;b gives the options 0 and 1.
  for (const std::string& piece : splitText(text, ";"))
    out += optionLine(n++, escapeHtmlText(displayCopy(piece)));
  return out;
}

std::string makeCategoryOptions(const std::string& text) {
  std::string out;
  const SearchCategory* table = searchCategoryTable();
  for (const std::string& piece : splitText(text, ";")) {
    char* end = nullptr;
    // strtol reads leading digits, and end tells whether there were any. The range test keeps the
    // index inside the table. From 3;x;9;1 the options are 3 and 1, in that order.
    long id = strtol(piece.c_str(), &end, 10);
    if (end == piece.c_str() || id < 1 || id > 8) continue;
    out += "<option value=" + std::to_string(id) + ">" + escapeHtmlText(table[id].label) +
           "</option>\n";
  }
  return out;
}

std::string weekdayName(int day) {
  static const char* const kDays[] = {"일", "월", "화", "수", "목", "금", "토"};
  return day >= 0 && day <= 6 ? toPageText(kDays[day]) : std::string();
}

// Reads the layout encodeScheduleList() writes: 0 for daily or 1 for weekly, a weekday digit, 0
// for morning or 1 for afternoon, two hour digits, two minute digits and a separator. So 1300930;
// is weekly, Wednesday, morning, 09 hours 30 minutes.
std::string decodeScheduleList(const std::string& stored) {
  static const std::string daily = toPageText("매일 "), weekly = toPageText("매주 "),
                           dayEnd = toPageText("요일 "), am = toPageText("오전 "),
                           pm = toPageText("오후 "), hour = toPageText("시 "),
                           minute = toPageText("분;");
  std::string out;
  // The bound asks for all 8 characters, so the reads up to e[6] stay within the text.
  for (size_t at = 0; at + 8 <= stored.size(); at += 8) {
    const char* e = stored.data() + at;
    if (e[0] == '0') {
      out += daily;
    } else {
      // A character that is no digit falls back to 0, Sunday; 7 to 9 get an empty name from
      // weekdayName().
      int day = e[1] >= '0' && e[1] <= '9' ? e[1] - '0' : 0;
      out += weekly + weekdayName(day) + dayEnd;
    }
    out += e[2] == '0' ? am : pm;
    // The minute word ends in a semicolon, which is where makeOptionList() later splits the
    // entries.
    out += std::string(e + 3, 2) + hour + std::string(e + 5, 2) + minute;
  }
  return out;
}

// Gives null when memory runs out, so the caller has to test the result.
PageBase* makeOptionPage() { return new (std::nothrow) OptionPage; }

// The variables have to be in the store before the template runs at the end, and that run's result
// is the one returned.
int OptionPage::Run(char*) {
  QCgi& s = *store();
  std::string app = getAppPath();
  s.put("tqv_dir", app);
  static const struct {
    const char* variable;
    const char* value;
  } kIndexChecks[] = {
      {"use_file_index", kRegUseFileIndex},
      {"use_doc_index", kRegUseFileDocIndex},
      {"use_img_index", kRegUseFileImgIndex},
      {"use_music_index", kRegUseFileMusicIndex},
      {"use_video_index", kRegUseFileVideoIndex},
      {"use_etc_index", kRegUseFileEtcIndex},
      {"use_file_mail_index", kRegUseFileMailIndex},
      {"use_history_index", kRegUseHistoryIndex},
      {"use_mail_index", kRegUseMailIndex},
  };
  for (const auto& c : kIndexChecks) s.put(c.variable, checkedWhenOne(kIndexKey, c.value));
  // On means a non-empty folder text here, not a number: saveOptions() stores ":ALL" for on and
  // the empty text for off.
  s.put("use_oo_index", text(kIndexKey, kRegOoFolderToIndex).empty() ? "" : "checked");
  s.put("use_oe_index", text(kIndexKey, kRegOeFolderToIndex).empty() ? "" : "checked");
  s.put("use_chat_index", checkedWhenOne(kIndexKey, kRegUseChatIndex));
  s.put("folder_to_index", makeOptionList(text(kIndexKey, kRegFolderToIndex)));
  s.put("folder_to_skip", makeOptionList(text(kIndexKey, kRegFolderToSkip)));
  s.put("ext_to_skip", makeOptionList(text(kIndexKey, kRegExtToSkip)));
  s.put("skip_url", makeOptionList(text(kIndexKey, kRegAddressToSkip)));
  // The first character tells the two answers apart, as the unchecked one is the empty text.
  // use_force is the opposite, so exactly one of the two is checked, and it is use_force when the
  // setting cannot be read.
  bool idle = *checkedWhenOne(kIndexKey, kRegUseIdle) != 0;
  s.put("use_idle", idle ? "checked" : "");
  s.put("use_force", idle ? "" : "checked");
  s.put("using_schedule", checkedWhenOne(kIndexKey, kRegUsingSchedule));
  s.put("schedule_list", makeOptionList(decodeScheduleList(text(kIndexKey, kRegScheduleList))));
  s.put("boot_start", checkedWhenOne(kEtcKey, kRegWhenLogonStart));
  // With no order stored, the menu list shows the tabs' order the pages
  // use, so that the person sees (and saves) that order rather than an
  // empty list. The extra menu stays as stored: empty names no category,
  // and a category named there is cleared on the shared server's pages.
  std::string menu = localMenuOrder();
  s.put("search_menu_order", menu);
  s.put("search_menu", makeCategoryOptions(menu));
  std::string ext = text(kViewKey, kRegExtMenu);
  s.put("ext_menu_order", ext);
  s.put("ext_menu", makeCategoryOptions(ext));
  s.put("use_tagging", "");
  putThreeWay(s, kRegViewFile, "view_file_detail", "view_file_simple", "view_file_title");
  putThreeWay(s, kRegViewMultimedia, "view_multimedia_detail", "view_multimedia_simple", "view_multimedia_title");
  putThreeWay(s, kRegViewImage, "view_image_large", "view_image_middle", "view_image_small");
  // A save that returns the placeholder keeps the stored hash, while an empty field clears it.
  s.put("lock_passwd", ReadLockHash().empty() ? "" : kKeepStoredPassword);
  s.put("use_auto_lock", checkedWhenOne(kLockKey, kRegAutoLock));
  int32_t minutes = 30;
  // saveOptions() turns a time of 0 or less into the same 30.
  if (!readRegistryInt(kLockKey, kRegLockTime, &minutes)) minutes = 30;
  s.put("sel_lock_time", minutes);
  s.put("server_ip", text(kSharedServerKey, kRegServerIp));
  int32_t port = 0;
  // No default is shown: an unreadable port gives an empty field, not 0.
  if (readRegistryInt(kSharedServerKey, kRegServerPort, &port)) s.put("server_port", port);
  else s.put("server_port", "");
  s.put("folder_upload", text(kSharedServerKey, kRegUploadRoot));
  return runPageScript(pageFilePath(app, "html/option.html"));
}
