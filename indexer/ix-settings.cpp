// The indexing settings read from the registry (see indexer/ix-settings.h).
#include "indexer/ix-settings.h"

#include <ctype.h>
#include <errno.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-folders.h"
#include "indexer/iz-log.h"
#include "indexer/iz-mutex.h"
#include "indexer/iz-path.h"
#include "indexer/iz-text.h"
#include "indexer/ix-detector.h"
#include "indexer/ix-sources.h"
#include "platform/config/registry-values.h"
#include "platform/registry/reg-hive.h"
#include "websupport/ws-reg.h"


std::set<std::string> scriptExtSet;

namespace {

// The largest stored values that are accepted, by kind.
constexpr uint32_t kListLimit = 16640;
constexpr uint32_t kExtListLimit = 2560;
constexpr uint32_t kShortTextLimit = 16;

const char* const kBuiltInFilteredExt[] = {"DOC", "GZ",  "HTM", "HTML", "HWD", "HWP", "MHT", "MP3",
                                           "PDF", "PPT", "RTF", "TAR", "TXT",  "XLS", "XML", "ZIP"};
const char* const kFixedNoAddress[] = {"https://",  "http://127.0.0.1", "http://localhost", "run.run*",
                                       "run.img*",  "run.download",     "run.other*",       "run.alive",
                                       "run.cgi*",  "run.date*",        "run.mul*",         "run.client*",
                                       "run.server*"};

IndexSettings& record() {
  static IndexSettings s;
  return s;
}

void log(const std::string& text) { writeLog(text, true, true); }
const char* yn(bool on) { return on ? "y" : "n"; }

// A 32-bit number; false when it cannot be read.
bool readNumber(const char* key, const char* name, int32_t& out) {
  uint32_t type = 0;
  uint32_t size = sizeof(int32_t);
  int32_t value = 0;
  if (GetRegValue(key, name, &type, &value, &size, 0) != 0 || size != sizeof(int32_t)) return false;
  out = value;
  return true;
}

// A text of at most limit bytes with its final NUL; false when it cannot be
// read (missing, or larger than the limit).
bool readText(const char* key, const char* name, uint32_t limit, std::string& out) {
  std::vector<char> buf(limit + 1, '\0');
  uint32_t type = 0;
  uint32_t size = limit;
  if (GetRegValue(key, name, &type, buf.data(), &size, 0) != 0) return false;
  out.assign(buf.data(), strnlen(buf.data(), limit));
  return true;
}

bool readSwitch(const char* key, const char* name) {
  int32_t v = 0;
  return readNumber(key, name, v) && v == 1;
}

std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  Tokenizer t;
  t.Tokenize(";", text.c_str());
  t.Rewind();
  std::string token;
  while (t.Next(token) == 0) out.push_back(token);
  return out;
}

// The tokens of a list value; an unreadable or empty value gives none.
std::vector<std::string> readList(const char* name, uint32_t limit, std::string* asRead = nullptr) {
  std::string text;
  if (!readText(kIndexKey, name, limit, text)) text.clear();
  if (asRead) *asRead = text;
  return tokens(text);
}

std::string upper(std::string s) {
  toUpperAscii(s);
  return s;
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string joined(const std::vector<std::string>& list) {
  std::string line;
  for (const std::string& e : list) line += e + ";";
  return line;
}
std::string joined(const std::set<std::string>& list) {
  return joined(std::vector<std::string>(list.begin(), list.end()));
}

bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries that lie in no other entry, in their order; a repeated entry
// is kept once.
std::vector<std::string> outermost(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (size_t i = 0; i < folders.size(); ++i) {
    bool nested = false;
    for (size_t j = 0; j < folders.size() && !nested; ++j) {
      if (i == j) continue;
      if (folderContainsPath(folders[j], folders[i])) nested = true;
      // Of two equal entries only the first stays.
      if (j < i && isPathUnderFolder(folders[j], folders[i]) && isPathUnderFolder(folders[i], folders[j]))
        nested = true;
    }
    if (!nested) out.push_back(folders[i]);
  }
  return out;
}

// The watch roots: the folderList entries that exist as folders, outermost
// first. stat only: the current directory is never changed, since other
// threads resolve relative paths against it.
std::vector<std::string> buildDriveList(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const std::string& f : folders) log("@@@@ folderList : " + f);
  for (const std::string& f : outermost(folders)) {
    if (isFolder(f)) {
      out.push_back(f);
      log("@@@@ Push drive " + f);
    } else {
      log("@@@@ Don't push drive " + f);
    }
  }
  return out;
}

// The folders of the enabled sources that the detector watches beside the
// driveList, so that the real-time routing sees their changes.
void addSourceFolders(const IndexSettings& s, std::vector<std::string>& roots) {
  IndexSources src = getIndexSources();
  char err[HWZI_ERRBUF_SIZE] = "";
  if (s.useMailIndex && src.oeStoreRoot) {
    std::string root;
    if (src.oeStoreRoot(err, root) == 0 && !root.empty()) roots.push_back(root);
  }
  std::vector<std::string> list;
  if (s.useWebHistoryIndex && src.historyFolders && src.historyFolders(err, list) == 0)
    roots.insert(roots.end(), list.begin(), list.end());
  list.clear();
  if (s.useChatIndex && src.chatFolders && src.chatFolders(err, list) == 0)
    roots.insert(roots.end(), list.begin(), list.end());
}

// The folders of Outlook's PST files, each watched for its own entries
// only: a PST often lies in a folder of many others (the home folder).
std::vector<std::string> pstFolders(const IndexSettings& s) {
  std::vector<std::string> out;
  IndexSources src = getIndexSources();
  char err[HWZI_ERRBUF_SIZE] = "";
  std::map<std::string, std::string> stores;
  if (!s.useMailIndex || !src.ooStores || src.ooStores(err, stores) != 0) return out;
  for (const auto& store : stores) out.push_back(getParentDir(store.first));
  return out;
}

void readMailList(const char* name, const char* title, std::vector<std::string>& field, bool& changed) {
  std::vector<std::string> list = readList(name, kListLimit);
  if (list != field) changed = true;
  field = list;
  log(title);
  log(joined(field));
}

bool containsFolder(const std::vector<std::string>& list, const std::string& path) {
  for (const std::string& e : list)
    if (isPathUnderFolder(e, path)) return true;
  return false;
}

// A mail folder path (the store's names joined with "\") is the entry or
// lies below it: the entry, compared ignoring ASCII case, begins the path,
// and the path ends there or goes on with "\".
bool isMailFolderUnder(const std::string& entry, const std::string& folder) {
  if (folder.size() < entry.size()) return false;
  for (size_t i = 0; i < entry.size(); i++) {
    unsigned char a = static_cast<unsigned char>(entry[i]), b = static_cast<unsigned char>(folder[i]);
    if (a != b && !(a < 0x80 && b < 0x80 && tolower(a) == tolower(b))) return false;
  }
  return folder.size() == entry.size() || folder[entry.size()] == '\\';
}

bool mailListIncludes(const std::vector<std::string>& list, const std::string& folder) {
  if (list.empty()) return false;
  if (list.front() == ":ALL") return true;
  for (const std::string& e : list)
    if (isMailFolderUnder(e, folder)) return true;
  return false;
}

bool mailListExcludes(const std::vector<std::string>& list, const std::string& folder) {
  for (const std::string& e : list)
    if (isMailFolderUnder(e, folder)) return true;
  return false;
}

// Holds settingsLock for an accessor; a failure to take it is ignored, as
// the accessors go on without it.
class SettingsGuard {
 public:
  SettingsGuard() : owned_(lockMutex(settingsLock(), kMutexInfinite) == 0) {}
  ~SettingsGuard() {
    if (owned_) settingsLock().unlock();
  }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  bool owned_;
};

}  // namespace

IndexSettings& indexSettings() { return record(); }

std::recursive_timed_mutex& settingsLock() {
  static std::recursive_timed_mutex m;
  return m;
}

void initStaticTables() {
  scriptExtSet = {"CGI", "JSP", "PHP", "ASP", "ASPX", "TSP", "MSPX"};
}

void resetIndexSettings() {
  SettingsGuard guard;
  IndexSettings& s = record();
  s.useFileIndex = false;
  s.useMailIndex = false;
  s.useWebHistoryIndex = false;
  s.useChatIndex = false;
  s.enableTriggeredIndexing = false;
  s.daemonPort = kDefaultDaemonPort;
  s.scanBatchDocuments = kDefaultScanBatchDocuments;
  s.scanBatchMs = kDefaultScanBatchMs;
  s.filterWorkers = defaultFilterWorkers();
  s.textSizeLimitToIndex = 100;
  s.ext2fileType.clear();
  s.filteredExtList.clear();
  s.folderList.clear();
  s.driveList.clear();
  s.noFolderList.clear();
  s.skipOtherUserFolder = true;
  s.extList.clear();
  s.noExtList.clear();
  s.oeFolderList.clear();
  s.ooFolderList.clear();
  s.noOeFolderList.clear();
  s.noOoFolderList.clear();
  s.noAddressList.clear();
  s.webHistoryDay = 30;
  s.historyCacheCountLimit = 10;
  s.clientOrServer = 'c';
  s.fileEnvChanged = false;
  s.mailEnvChanged = false;
  s.historyEnvChanged = false;
  s.chatEnvChanged = false;
}

int readEnvFromIni(char* err, const char* configPath) {
  (void)configPath;
  log("readEnvFromIni() start");
  if (lockMutex(settingsLock(), kMutexInfinite) != 0) {
    log("\tError: cannot lock in readEnvFromIni()\n\terror code is " + std::to_string(errno));
    return 1;
  }
  IndexSettings& s = record();
  s.fileEnvChanged = false;
  s.mailEnvChanged = false;
  s.historyEnvChanged = false;
  s.chatEnvChanged = false;

  // The source switches; a changed source switch asks for a new pass.
  struct Switch {
    const char* name;
    std::atomic<bool>& field;
    std::atomic<bool>& changed;
    const char* title;
  } switches[] = {
      {kRegUseFileIndex, s.useFileIndex, s.fileEnvChanged, "--------------- useFileIndex: "},
      {kRegUseMailIndex, s.useMailIndex, s.mailEnvChanged, "--------------- useMailIndex: "},
      {kRegUseHistoryIndex, s.useWebHistoryIndex, s.historyEnvChanged, "--------------- useWebHistoryIndex: "},
      {kRegUseChatIndex, s.useChatIndex, s.chatEnvChanged, "--------------- useChatIndex: "},
  };
  for (Switch& w : switches) {
    bool on = readSwitch(kIndexKey, w.name);
    if (on != w.field.load()) w.changed = true;
    w.field = on;
  }
  s.enableTriggeredIndexing = readSwitch(kIndexKey, kRegEnableTriggeredIndexing);
  {
    int32_t v = 0;
    bool logOn = !readNumber(kEtcKey, kRegUseLog, v) || v == 1;
    // Written only on a change: the log writer reads it on other threads.
    if (useLog != logOn) useLog = logOn;
  }
  {
    int32_t v = 100;
    if (!readNumber(kIndexKey, kRegTextSizeLimit, v)) v = 100;
    s.textSizeLimitToIndex = std::min<int32_t>(v, kMaxTextSizeLimit);
  }
  for (Switch& w : switches) log(std::string(w.title) + yn(w.field));
  log(std::string("--------------- enableTriggeredIndexing: ") + yn(s.enableTriggeredIndexing));
  log(std::string("--------------- useLog: ") + yn(useLog));
  log("--------------- textSizeLimitToIndex: " + std::to_string(s.textSizeLimitToIndex));

  // Extension classes; a later class overrides an earlier one.
  s.ext2fileType.clear();
  const char* classes[] = {kRegExtForDocument, kRegExtForPicture, kRegExtForAudio, kRegExtForVideo};
  for (int code = 0; code < 4; ++code) {
    std::string asRead;
    std::vector<std::string> list = readList(classes[code], kExtListLimit, &asRead);
    log(std::string(classes[code]) + " : " + asRead);
    for (const std::string& t : list) s.ext2fileType[upper(t)] = std::to_string(code);
  }
  for (int n = 1;; ++n) {
    std::string name = kRegExtForDefinedPrefix + std::to_string(n);
    std::string text;
    if (!readText(kIndexKey, name.c_str(), kExtListLimit, text) || text.empty()) break;
    for (const std::string& t : tokens(text)) s.ext2fileType[upper(t)] = std::to_string(4 + n);
  }
  log("--------------- ext2fileType");
  {
    std::string pairs;
    for (const auto& [ext, code] : s.ext2fileType) pairs += ext + "-" + code + ", ";
    writeLog(pairs, false, false);
    writeLog("", false, true);
  }

  // Extensions read through the filter daemon: the built-in ones and the
  // user's own.
  s.filteredExtList.clear();
  for (const char* e : kBuiltInFilteredExt) s.filteredExtList.insert(e);
  for (const std::string& t : readList(kRegAdditionalTextExtToIndex, kExtListLimit)) s.filteredExtList.insert(upper(t));
  log("--------------- filteredExtList");
  log(joined(s.filteredExtList));

  // The indexed folders; a changed list asks for a new file pass.
  {
    std::vector<std::string> list = readList(kRegFolderToIndex, kListLimit);
    if (list != s.folderList) s.fileEnvChanged = true;
    s.folderList = list;
    log("--------------- folderList");
    for (const std::string& f : s.folderList) log(f);
  }

  // The mount roots the indexed folders lie on.
  s.driveList = buildDriveList(s.folderList);

  // The excluded folders are computed before the detector is set up, because
  // the detector must not watch the folders it excludes; they are stored only
  // after the detector set-up succeeded.
  std::vector<std::string> noFolders = readList(kRegFolderToSkip, kListLimit);
  noFolders.push_back(getParentDir(programFolder()));
  bool skipOthers = true;
  {
    std::string text;
    if (readText(kIndexKey, kRegSkipOtherUserFolder, kListLimit, text) && !text.empty())
      skipOthers = text[0] == 'y' || text[0] == 'Y';
  }
  if (skipOthers) {
    char listErr[HWZI_ERRBUF_SIZE] = "";
    std::vector<std::string> others;
    if (listOtherUserProfiles(listErr, others) != 0)
      log(std::string("\tError: ") + listErr);
    else
      noFolders.insert(noFolders.end(), others.begin(), others.end());
  }

  // The change detector over the roots and the source folders.
  {
    DetectorConfig config;
    // The source folders stay roots of their own even inside an indexed
    // folder: they often lie below a hidden folder (~/.mozilla/...), which
    // the walk of the indexed folder does not enter. A folder watched
    // twice keeps one watch, since inotify gives one descriptor per folder.
    std::vector<std::string> sourceFolders;
    addSourceFolders(s, sourceFolders);
    config.roots = s.driveList;
    for (const std::string& f : outermost(sourceFolders)) config.roots.push_back(f);
    config.flat = pstFolders(s);
    config.excluded = noFolders;
    config.programRoot = getParentDir(programFolder());
    char detectorErr[HWZI_ERRBUF_SIZE] = "";
    if (initializeDetector(detectorErr, config) != 0) {
      std::string text = std::string("cannot initialize detector\n\t") + detectorErr;
      snprintf(err, HWZI_ERRBUF_SIZE, "%s", text.c_str());
      log("\tError: " + text);
      log("\tSTOP Initializing(readEnvFromIniForHWZI)");
      settingsLock().unlock();
      return 1;
    }
  }

  if (noFolders != s.noFolderList) s.fileEnvChanged = true;
  s.noFolderList = noFolders;
  s.skipOtherUserFolder = skipOthers;
  log("--------------- noFolderList");
  for (const std::string& f : s.noFolderList) log(f);
  log(std::string("--------------- skipOtherUserFolder: ") + yn(s.skipOtherUserFolder));

  // The extensions to index: ":ALL" first takes every extension; otherwise
  // the classed ones, the filtered ones and EML.
  s.extList.clear();
  for (const std::string& t : readList(kRegAdditionalExtToIndex, kExtListLimit)) s.extList.insert(upper(t));
  if (s.extList.empty() || *s.extList.begin() != ":ALL") {
    for (const auto& [ext, code] : s.ext2fileType) s.extList.insert(ext);
    s.extList.insert(s.filteredExtList.begin(), s.filteredExtList.end());
    s.extList.insert("EML");
  }
  log("--------------- extList");
  log(joined(s.extList));

  // Extensions never indexed.
  s.noExtList.clear();
  for (const std::string& t : readList(kRegExtToSkip, kExtListLimit)) s.noExtList.insert(upper(t));
  log("--------------- noExtList");
  log(joined(s.noExtList));

  // The mail folders to index and to leave out, of both mail stores; a
  // change asks for a new mail pass.
  {
    bool changed = false;
    readMailList(kRegOeFolderToIndex, "--------------- oeFolderList", s.oeFolderList, changed);
    readMailList(kRegOoFolderToIndex, "--------------- ooFolderList", s.ooFolderList, changed);
    readMailList(kRegOeFolderToSkip, "--------------- noOeFolderList", s.noOeFolderList, changed);
    readMailList(kRegOoFolderToSkip, "--------------- noOoFolderList", s.noOoFolderList, changed);
    if (changed) s.mailEnvChanged = true;
  }

  // Web addresses whose history is not indexed, written with their scheme
  // and without a closing slash; a change asks for a new history pass.
  {
    std::vector<std::string> list;
    for (std::string t : readList(kRegAddressToSkip, kListLimit)) {
      if (!t.empty() && t.back() == '/') t.pop_back();
      if (!isHttpUrl(t)) t = "http://" + t;
      list.push_back(t);
    }
    for (const char* e : kFixedNoAddress) list.push_back(e);
    if (list != s.noAddressList) s.historyEnvChanged = true;
    s.noAddressList = list;
    log("--------------- noAddressList");
    log(joined(s.noAddressList));
  }

  // History age and cache limits, the filter daemon's port and whether this
  // is a client or a shared server.
  {
    int32_t v = 30;
    if (!readNumber(kIndexKey, kRegHistoryValidDays, v)) v = 30;
    if (v < 0) v = 0;
    if (v != s.webHistoryDay) s.historyEnvChanged = true;
    s.webHistoryDay = v;
    v = 10;
    if (!readNumber(kIndexKey, kRegHistoryCacheCountLimit, v)) v = 10;
    s.historyCacheCountLimit = v <= 0 ? 1 : v;
    v = kDefaultDaemonPort;
    if (!readNumber(kIndexKey, kRegDaemonPort, v) || v < 0) v = kDefaultDaemonPort;
    s.daemonPort = v;
    std::string text;
    s.clientOrServer = readText(kIndexKey, kRegClientOrServer, kShortTextLimit, text) && text == "s" ? 's' : 'c';
    log("--------------- webHistoryDay: " + std::to_string(s.webHistoryDay));
    log("--------------- historyCacheCountLimit: " + std::to_string(s.historyCacheCountLimit));
    log("--------------- daemonPort: " + std::to_string(s.daemonPort.load()));
    log(std::string("--------------- clientOrServer: ") + s.clientOrServer);
  }

  // The full scan's batches and conversions: settings of this product's
  // own, under their names.
  {
    int32_t v = 0;
    auto bounded = [&](const char* name, int fallback, int low, int high) {
      if (!readNumber(kIndexKey, name, v)) return fallback;
      return std::clamp<int>(v, low, high);
    };
    s.scanBatchDocuments = bounded(kRegScanBatchDocuments, kDefaultScanBatchDocuments, 1, kMaxScanBatchDocuments);
    s.scanBatchMs = bounded(kRegScanBatchMs, kDefaultScanBatchMs, 0, kMaxScanBatchMs);
    s.filterWorkers = bounded(kRegFilterWorkers, defaultFilterWorkers(), 1, kMaxFilterWorkers);
    log("--------------- scanBatchDocuments: " + std::to_string(s.scanBatchDocuments.load()) +
        ", scanBatchMs: " + std::to_string(s.scanBatchMs.load()) +
        ", filterWorkers: " + std::to_string(s.filterWorkers.load()));
  }

  settingsLock().unlock();
  log("readEnvFromIni() end");
  return 0;
}

int defaultFilterWorkers() {
  // The processors this process may run on, not the machine's all.
  cpu_set_t set;
  long n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<int>(std::clamp<long>(n - 1, 1, 4));
}

int getFolderCount() {
  SettingsGuard guard;
  return static_cast<int>(record().folderList.size());
}

int getFolderAt(int index, std::string& out) {
  SettingsGuard guard;
  const std::vector<std::string>& list = record().folderList;
  if (index < 0 || index >= static_cast<int>(list.size())) return 1;
  out = list[static_cast<size_t>(index)];
  return 0;
}

std::vector<std::string> getFolderList() {
  SettingsGuard guard;
  return record().folderList;
}

std::vector<std::string> getDriveList() {
  SettingsGuard guard;
  return record().driveList;
}

std::vector<std::string> getNoFolderList() {
  SettingsGuard guard;
  return record().noFolderList;
}

bool isFolderIncluded(const std::string& path) {
  SettingsGuard guard;
  return containsFolder(record().folderList, path);
}

bool isFolderExcluded(const std::string& path) {
  SettingsGuard guard;
  return containsFolder(record().noFolderList, path);
}

std::string getFileType(const std::string& extension) {
  SettingsGuard guard;
  auto it = record().ext2fileType.find(extension);
  return it == record().ext2fileType.end() ? "4" : it->second;
}

int fileTypeToTableId(const std::string& code) {
  if (code == "0") return HWZI_TABLE_DOC;
  if (code == "1" || code == "2" || code == "3") return HWZI_TABLE_MUL;
  return HWZI_TABLE_ETC;
}

bool isExtIncluded(const std::string& extension) {
  SettingsGuard guard;
  const std::set<std::string>& list = record().extList;
  if (list.empty()) return false;
  if (*list.begin() == ":ALL") return true;
  return list.count(upper(extension)) != 0;
}

bool isExtExcluded(const std::string& extension) {
  SettingsGuard guard;
  return record().noExtList.count(upper(extension)) != 0;
}

bool isOeFolderIncluded(const std::string& folder) {
  SettingsGuard guard;
  return mailListIncludes(record().oeFolderList, folder);
}

bool isOoFolderIncluded(const std::string& folder) {
  SettingsGuard guard;
  return mailListIncludes(record().ooFolderList, folder);
}

bool isOeFolderExcluded(const std::string& folder) {
  SettingsGuard guard;
  return mailListExcludes(record().noOeFolderList, folder);
}

bool isOoFolderExcluded(const std::string& folder) {
  SettingsGuard guard;
  return mailListExcludes(record().noOoFolderList, folder);
}

bool isOeFolderListEmpty() {
  SettingsGuard guard;
  return record().oeFolderList.empty();
}

bool isOoFolderListEmpty() {
  SettingsGuard guard;
  return record().ooFolderList.empty();
}

int getNoAddressCount() {
  SettingsGuard guard;
  return static_cast<int>(record().noAddressList.size());
}

int getNoAddressAt(int index, std::string& out) {
  SettingsGuard guard;
  const std::vector<std::string>& list = record().noAddressList;
  if (index < 0 || index >= static_cast<int>(list.size())) return 1;
  out = list[static_cast<size_t>(index)];
  return 0;
}

bool isHttpUrl(const std::string& url) { return url.size() >= 7 && strncasecmp(url.c_str(), "http://", 7) == 0; }

bool isAddressExcluded(const std::string& url) {
  SettingsGuard guard;
  // Host names and schemes compare without case.
  std::string u = lowerAscii(url);
  for (const std::string& e : record().noAddressList)
    if (urlHasPrefix(lowerAscii(e), u)) return true;
  return false;
}

int getWebHistoryDay() {
  SettingsGuard guard;
  return record().webHistoryDay;
}

int getTextSizeLimitToIndex() {
  SettingsGuard guard;
  return record().textSizeLimitToIndex;
}

int getHistoryCacheCountLimit() {
  SettingsGuard guard;
  return record().historyCacheCountLimit;
}

char getClientOrServer() {
  SettingsGuard guard;
  return record().clientOrServer;
}
