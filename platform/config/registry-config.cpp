/*
 * Translates the readable section and setting names of the installation settings file into
 * registry key paths and value codes, and copies that file's settings into HKLM. The import takes
 * the product line from the registry, reads the file after checking its owner and mode, and walks
 * the numbered lines of the matching section. The checks on key and code run on the translated
 * names, just before the value is written.
 */
#include "platform/config/registry-config.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/config/ini-file.h"
#include "platform/registry/reg-store.h"

const SettingName SettingNameTable[] = {
    {"USE_FILE_INDEX", kRegUseFileIndex},
    {"USE_MAIL_INDEX", kRegUseMailIndex},
    {"USE_HISTORY_INDEX", kRegUseHistoryIndex},
    {"USE_CHAT_INDEX", kRegUseChatIndex},
    {"FOLDER_TO_INDEX", kRegFolderToIndex},
    {"FOLDER_TO_SKIP", kRegFolderToSkip},
    {"EXT_TO_SKIP", kRegExtToSkip},
    {"TEXT_SIZE_LIMIT_TO_INDEX", kRegTextSizeLimit},
    {"EXT_FOR_DOCUMENT", kRegExtForDocument},
    {"EXT_FOR_PICTURE", kRegExtForPicture},
    {"EXT_FOR_AUDIO", kRegExtForAudio},
    {"EXT_FOR_VIDEO", kRegExtForVideo},
    {"ADDITIONAL_EXT_TO_INDEX", kRegAdditionalExtToIndex},
    {"OO_FOLDER_TO_INDEX", kRegOoFolderToIndex},
    {"OE_FOLDER_TO_INDEX", kRegOeFolderToIndex},
    {"ADDRESS_TO_SKIP", kRegAddressToSkip},
    {"HISTORY_VALID_THRU_DAY", kRegHistoryValidDays},
    {"SCHEDULE_LIST", kRegScheduleList},
    {"USING_SCHEDULE", kRegUsingSchedule},
    {"USE_IDLE", kRegUseIdle},
    {"IDLE_TIME", kRegIdleTime},
    {"ENABLE_IDLE_INDEXING", kRegEnableIdleIndexing},
    {"ENABLE_TRIGGERED_INDEXING", kRegEnableTriggeredIndexing},
    {"USE_FILE_DOC_INDEX", kRegUseFileDocIndex},
    {"USE_FILE_IMG_INDEX", kRegUseFileImgIndex},
    {"USE_FILE_MUSIC_INDEX", kRegUseFileMusicIndex},
    {"USE_FILE_VIDEO_INDEX", kRegUseFileVideoIndex},
    {"USE_FILE_ETC_INDEX", kRegUseFileEtcIndex},
    {"SC_FOLDER_TO_INDEX", kRegScFolderToIndex},
    {"SKIP_OTHER_USER_FOLDER", kRegSkipOtherUserFolder},
    {"ADDITIONAL_TEXT_EXT_TO_INDEX", kRegAdditionalTextExtToIndex},
    {"OE_FOLDER_TO_SKIP", kRegOeFolderToSkip},
    {"OO_FOLDER_TO_SKIP", kRegOoFolderToSkip},
    {"HISTORY_CACHE_COUNT_LIMIT", kRegHistoryCacheCountLimit},
    {"WORKING_PRIORITY", kRegWorkingPriority},
    {"DAEMON_PORT", kRegDaemonPort},
    {"CLIENT_OR_SERVER", kRegClientOrServer},
    {"INDEX_ON", kRegIndexOn},
    {"DOCUMENT_ROOT", kRegDocumentRoot},
    {"WEBSERVER_PORT", kRegWebServerPort},
    {"DEFAULT_INDEX_FILE", kRegDefaultIndexFile},
    {"VIEW_FILE", kRegViewFile},
    {"VIEW_IMAGE", kRegViewImage},
    {"VIEW_MULTIMEDIA", kRegViewMultimedia},
    {"SEARCH_MENU", kRegSearchMenu},
    {"EXT_MENU", kRegExtMenu},
    {"LOCK_STATE", kRegLockState},
    {"PASSWD", kRegLockPassword},
    {"AUTO_LOCK", kRegAutoLock},
    {"LOCK_TIME", kRegLockTime},
    {"BOOT_START", kRegBootStart},
    {"USE_LOG", kRegUseLog},
    {"INIT_OK", kRegInitOk},
    {"WHEN_LOGON_START", kRegWhenLogonStart},
    {"UPLOAD_EXT", kRegUploadExt},
    {"SERVER_IP", kRegServerIp},
    {"SERVER_PORT", kRegServerPort},
    {"UID", kRegServerUser},
    {"UPLOAD_ROOT", kRegUploadRoot},
};
// The header declares the table without a bound, so other files can learn its length only from
// kSettingNameCount; adding or removing a row means changing that constant too.
static_assert(sizeof SettingNameTable / sizeof SettingNameTable[0] == kSettingNameCount);

// kOpenApiKey has no row here, so a settings line reaches that key only by giving its full path as
// the section.
const SettingSection SettingSectionTable[] = {
    {"REG_ROOT", kTqvKey},
    {"REG_CONFIG_INDEX", kIndexKey},
    {"REG_CONFIG_WEBSERVER", kWebServerKey},
    {"REG_CONFIG_VIEW", kViewKey},
    {"REG_CONFIG_LOCK", kLockKey},
    {"REG_CONFIG_ETC", kEtcKey},
    {"REG_CONFIG_SS", kSharedServerKey},
};
static_assert(sizeof SettingSectionTable / sizeof SettingSectionTable[0] == kSettingSectionCount);

namespace {

// out must hold kSettingFieldMax + 1 bytes, 128 with the NUL; a longer text is cut without notice.
void copyOut(char* out, const char* text) { snprintf(out, kSettingFieldMax + 1, "%s", text); }

// A key path at or below SOFTWARE\TQV (the registry compares keys without
// case).
bool belowProductKey(const std::string& key) {
  size_t n = strlen(kTqvKey);
  if (key.size() < n || strncasecmp(key.c_str(), kTqvKey, n) != 0) return false;
  if (key.size() == n) return true;
  // The prefix must end at a key boundary: "SOFTWARE\TQVX" matches the first 12 characters but is
  // refused for the X.
  if (key[n] != '\\') return false;
  // No empty or dot-dot part may lead out of it.
  for (size_t at = n; at < key.size();) {
    // at stands on a backslash, next on the following one. "SOFTWARE\TQV\Config\Etc" gives
    // "Config" (at 12, next 19), then "Etc" (at 19, no next). A trailing backslash leaves an empty
    // last part and is refused.
    size_t next = key.find('\\', at + 1);
    std::string part = key.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (part.empty() || part == "." || part == "..") return false;
    at = next == std::string::npos ? key.size() : next;
  }
  return true;
}

// The lock's state and password are never imported.
bool lockSecret(const std::string& code) {
  // The key is not looked at, so these two codes are refused under any key, in upper or lower
  // case.
  return strcasecmp(code.c_str(), kRegLockState) == 0 || strcasecmp(code.c_str(), kRegLockPassword) == 0;
}

// Clamps instead of wrapping: "3000000000" gives 2147483647. Text after the digits is ignored, and
// text that does not start with a number gives 0.
int32_t decimal(const std::string& text) {
  errno = 0;
  long long v = strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

// The file, only when it is this user's regular file that nobody else may
// write; its text in out.
bool readOwnFile(const std::string& path, std::string* out, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *why = "cannot open " + path + " (" + strerror(errno) + ")";
    return false;
  }
  struct stat st;
  // Checked on the open descriptor, so the file tested is the one read below even if the path is
  // renamed meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    *why = "refused " + path + ": not a file of this user closed to others' writes";
    return false;
  }
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
  close(fd);
  return n == 0;
}

}  // namespace

int settingNameToCode(const char* name, char* out) {
  for (const SettingName& s : SettingNameTable)
    if (strcmp(s.name, name) == 0) return copyOut(out, s.code), 0;
  copyOut(out, name);
  return 0;
}

// A section without a row passes through as a key path, so the result may be any text; the import
// must check it with belowProductKey before writing.
int sectionToRegistryKey(const char* section, char* out) {
  for (const SettingSection& s : SettingSectionTable)
    if (strcmp(s.name, section) == 0) return copyOut(out, s.key), 0;
  copyOut(out, section);
  return 0;
}

int importInstallSettings(const std::string& root, const std::function<void(const std::string&)>& log) {
  char msg[REG_MSG_SIZE];
  char pline[64] = "";
  uint32_t type = 0, size = sizeof pline - 1;
  if (reg_get_value(msg, REG_HKLM, kTqvKey, kRegProductLine, &type, pline, &size) != 0) return -1;
  // size started at 63 to leave room for the NUL; the clamp keeps the NUL inside the buffer
  // whatever size comes back.
  pline[size < sizeof pline ? size : sizeof pline - 1] = '\0';
  if (!pline[0]) return -1;
  std::string path = root + "/ins/TQV.data.rc", text, why;
  if (!readOwnFile(path, &text, &why)) {
    log(why);
    return -1;
  }
  IniFile ini;
  ini.parse(text);
  std::string section = std::string("SET_") + pline;
  for (int n = 1;; n++) {
    std::string entry = "ADD" + std::to_string(n);
    std::string line = ini.get(section, entry, "", kSettingLineMax);
    // A missing entry comes back empty, so a gap ends the list: with ADD1, ADD2 and ADD4, ADD4 is
    // not read. A line of five bytes or fewer ends it too.
    if (line.size() <= 5) return 0;
    size_t d1 = line.find('-');
    // "REG_CONFIG_INDEX-DAEMON_PORT-DWORD-31098" gives d1 = 16, d2 = 28 and d3 = 34. A dash not
    // found carries npos onward, so testing d3 covers all three.
    size_t d2 = d1 == std::string::npos ? d1 : line.find('-', d1 + 1);
    size_t d3 = d2 == std::string::npos ? d2 : line.find('-', d2 + 1);
    if (d3 == std::string::npos) {
      log(entry + ": fewer than three '-', skipped");
      continue;
    }
    std::string sec = line.substr(0, d1), name = line.substr(d1 + 1, d2 - d1 - 1);
    std::string kind = line.substr(d2 + 1, d3 - d2 - 1), value = line.substr(d3 + 1);
    // Ends the whole import, unlike the refusals that skip one line. The compare is
    // case-sensitive, so "dword" ends it too.
    if (kind.size() > kSettingTypeMax || (kind != "DWORD" && kind != "REG_SZ")) {
      log(entry + ": unknown type, import stopped");
      return -1;
    }
    // Tested before the translation, because copyOut would cut a longer text and so name another
    // key or value.
    if (sec.size() > kSettingFieldMax || name.size() > kSettingFieldMax) {
      log(entry + ": section or name too long, skipped");
      continue;
    }
    char key[kSettingFieldMax + 1], code[kSettingFieldMax + 1];
    sectionToRegistryKey(sec.c_str(), key);
    settingNameToCode(name.c_str(), code);
    if (!belowProductKey(key)) {
      log(entry + ": key outside " + kTqvKey + " refused");
      continue;
    }
    // Tested on the translated code, so both the readable name and the code written directly in
    // the file are caught.
    if (lockSecret(code)) {
      log(entry + ": the lock's state and password are not imported");
      continue;
    }
    if (kind == "DWORD") {
      int32_t v = decimal(value);
      reg_set_value(msg, REG_HKLM, key, code, REG_DWORD, &v, sizeof v);
    } else {
      reg_set_value(msg, REG_HKLM, key, code, REG_SZ, value.c_str(), (uint32_t)value.size());
    }
  }
}
