// Volumes of the index that are not whole, moved aside and made anew (see
// indexer/hz-volume-rebuild.h).
#include "indexer/hz-volume-rebuild.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"

const char kRebuildRequestFile[] = "ts-rebuild.request";

namespace {

constexpr int kStatusRoom = 16384;
// The position in this list is the volume's number everywhere below. It also picks the creation
// script out of builtInCreateScripts, so the order here must match the order of the scripts.
constexpr const char* kVolumes[] = {"file", "mail", "hist"};
constexpr int kVolumeCount = HWZI_VOLUME_COUNT;
static_assert(sizeof kVolumes / sizeof kVolumes[0] == kVolumeCount, "one name a volume");

// Guards notices, restartedOnce, restartThread and restartThreadId, which engine failures, status
// calls and the interface's stop may touch from different threads.
std::mutex stateLock;
std::vector<std::string> notices;
bool restartedOnce = false;
std::thread restartThread;
std::thread::id restartThreadId;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The volume and log folders named in "bin/<volume>.rc", each once.
std::vector<std::string> volumeFolders(const std::string& volume) {
  // A file that cannot be opened gives an empty list, and the folders otherwise keep the order of
  // their lines. Callers rely on that order, since the first folder takes the request and is the
  // one named in the status.
  std::vector<std::string> out;
  FILE* f = fopen((programFolder() + "/../bin/" + volume + ".rc").c_str(), "rb");
  if (f == nullptr) return out;
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    std::string text = line;
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
    if (strcasecmp(key.c_str(), "VOLUME_DEVICE") != 0 && strcasecmp(key.c_str(), "LOG_DEVICE") != 0) continue;
    // Takes what stands between the quotes and drops anything after the closing one: "/ix/file" in
    // quotes has its second quote at 9, so 8 characters are taken from position 1.
    if (value.size() >= 2 && value[0] == '"') value = value.substr(1, value.find('"', 1) - 1);
    // A folder named by both keys must appear once, or the rebuild would move it aside and then
    // move its empty replacement aside too.
    if (!value.empty() && std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
  }
  fclose(f);
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string localTime(const char* format) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char text[64];
  strftime(text, sizeof text, format, &t);
  return text;
}

// The state the engine reports for each configured volume ("show volumes":
// one row per volume, its cells between '|').
std::string volumeState(const std::string& report, const std::string& volume) {
  // The cell after the first one that equals the volume's name is taken as its state. A row "|
  // mail | Not Consistent |" splits into "", "mail" and "Not Consistent", so the third cell is
  // returned. The empty result for a volume not in the report does not count as damage.
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream parts(line);
    while (std::getline(parts, cell, '|')) cells.push_back(trim(cell));
    for (size_t i = 0; i + 1 < cells.size(); i++)
      if (strcasecmp(cells[i].c_str(), volume.c_str()) == 0) return cells[i + 1];
  }
  return "";
}

// Renames the folder with the date; the new name, or "" with err.
std::string moveAside(char* err, const std::string& folder, const std::string& stamp) {
  std::string kept = folder + ".damaged-" + stamp;
  // Folders moved in one pass share a stamp, and the number is added only when that name is taken:
  // "-2" first, then "-3".
  for (int n = 2; exists(kept); n++) kept = folder + ".damaged-" + stamp + "-" + std::to_string(n);
  if (rename(folder.c_str(), kept.c_str()) != 0) {
    hzSetError(err, "cannot move " + folder + " aside\n\t" + strerror(errno));
    return "";
  }
  if (mkdir(folder.c_str(), 0700) != 0) {
    hzSetError(err, "cannot make " + folder + " anew\n\t" + strerror(errno));
    return "";
  }
  return kept;
}

}  // namespace

// Looks for any of the marks inside the text, with case significant. Null is no damage.
bool hzIsDamageText(const char* text) {
  if (text == nullptr) return false;
  for (const char* mark : {"damaged (checksum", "cannot read disk page", "record format error", "corrupt CLOB piece",
                           "not consistent"})
    if (strstr(text, mark) != nullptr) return true;
  return false;
}

// Reads the states and requests first, and stops the engine only when some volume needs a rebuild.
// Then it moves the folders, starts the engine and runs the creation scripts, in that order,
// because a script needs a running engine and the folders may only move while it is stopped.
// *rebuilt turns true only after the last script succeeded.
int hzRebuildDamagedVolumes(char* err, const HzPipeline& p, char kind, bool* rebuilt) {
  *rebuilt = false;
  std::vector<char> report(kStatusRoom, 0);
  char scratch[HWZI_ERRBUF_SIZE] = "";
  if (p.runScript(scratch, report.data(), kStatusRoom, "show volumes ;") != 0) {
    // An engine that cannot report states is not judged here; its
    // volumes answer for themselves.
    hzLog(std::string("\tError: cannot read the volume states\n\t") + scratch);
    return 0;
  }
  std::vector<int> damaged;
  std::vector<std::string> reasons;
  for (int v = 0; v < kVolumeCount; v++) {
    std::string state = volumeState(report.data(), kVolumes[v]);
    std::vector<std::string> folders = volumeFolders(kVolumes[v]);
    bool asked = false;
    // One request in any of the volume's folders is enough. Moving the folder aside takes the
    // request with it, so the new folder has none and the next start does not rebuild again.
    for (const std::string& f : folders) asked = asked || exists(f + "/" + kRebuildRequestFile);
    if (state == "Not Consistent" || asked) {
      damaged.push_back(v);
      reasons.push_back(asked ? "a damaged page was read" : "not consistent: its recovery failed or its files are not whole");
    }
  }
  if (damaged.empty()) return 0;
  // The files move while the engine holds none of them.
  if (p.tsFinalize(scratch) != 0) {
    hzSetError(err, std::string("cannot stop the engine to rebuild the index\n\t") + scratch);
    return 1;
  }
  const std::string stamp = localTime("%Y%m%d-%H%M%S");
  // kept joins all moved folders of a volume for the log, while keptVolume holds only the first
  // one for the status line.
  std::vector<std::string> kept(damaged.size()), keptVolume(damaged.size());
  for (size_t i = 0; i < damaged.size(); i++) {
    for (const std::string& folder : volumeFolders(kVolumes[damaged[i]])) {
      std::string to = moveAside(err, folder, stamp);
      if (to.empty()) {
        // The engine is started again even though the rebuild failed. Its own error goes to
        // scratch, so that err still tells why the move failed.
        p.tsInitialize(scratch, engineConfigPath().c_str());
        return 1;
      }
      kept[i] += (kept[i].empty() ? "" : ", ") + to;
      if (keptVolume[i].empty()) keptVolume[i] = to;
    }
  }
  if (p.tsInitialize(err, engineConfigPath().c_str()) != 0) return 1;
  std::vector<std::string> scripts = builtInCreateScripts(kind);
  for (size_t i = 0; i < damaged.size(); i++) {
    const char* name = kVolumes[damaged[i]];
    if (p.runScript(err, nullptr, 0, scripts[(size_t)damaged[i]].c_str()) != 0) return 1;
    hzLog(std::string("\tError: index volume ") + name + " " + reasons[i] + "; its files are kept in " + kept[i] +
          "; a new volume was made and the index is rebuilt by a full scan");
    std::lock_guard<std::mutex> hold(stateLock);
    // Inserting at the front keeps the newest first, so after a pass over file and hist the line
    // for hist stands before the one for file.
    notices.insert(notices.begin(), localTime("%Y-%m-%d %H:%M:%S") + "\t" + name + "\t" + keptVolume[i]);
  }
  *rebuilt = true;
  return 0;
}

// Only whole lines are given, and the first that does not fit ends the text, even if a later one
// is shorter. With lines of 40 and 50 bytes and room for 80, the second would need 91 with its
// line break, so only the first is returned.
std::string hzRebuildNotice(size_t room) {
  std::lock_guard<std::mutex> hold(stateLock);
  std::string out;
  for (const std::string& n : notices) {
    std::string next = out + (out.empty() ? "" : "\n") + n;
    if (next.size() > room) break;
    out = next;
  }
  return out;
}

void hzNoteEngineFailure(const char* volume, const char* text, const std::function<void()>& restart) {
  if (volume == nullptr || !hzIsDamageText(text)) return;
  int v = -1;
  for (int i = 0; i < kVolumeCount; i++)
    if (strcasecmp(volume, kVolumes[i]) == 0) v = i;
  if (v < 0) return;
  std::vector<std::string> folders = volumeFolders(kVolumes[v]);
  if (folders.empty()) return;
  const std::string request = folders[0] + "/" + kRebuildRequestFile;
  std::lock_guard<std::mutex> hold(stateLock);
  // A request already there means this damage was logged before, so further failures on the same
  // volume stay quiet, but they still reach the restart check below.
  if (!exists(request)) {
    FILE* f = fopen(request.c_str(), "wb");
    if (f != nullptr) {
      fprintf(f, "%s\n", text);
      fclose(f);
    }
    hzLog(std::string("\tError: index volume ") + volume + " damaged (" + text + "); it is rebuilt " +
          (restartedOnce ? "at the next start" : "now"));
  }
  if (restartedOnce) return;
  // Set under the lock before the thread is made, so two threads that fail together cannot both
  // start a restart.
  restartedOnce = true;
  // The thread first waits for stateLock, which this function holds until it returns, so
  // restartThread is assigned before the id is recorded. The callback is copied because the
  // caller's may be gone by then, and it runs without the lock because a stop inside it calls for
  // the same lock.
  restartThread = std::thread([restart] {
    {
      std::lock_guard<std::mutex> hold(stateLock);
      restartThreadId = std::this_thread::get_id();
    }
    restart();
  });
}

void hzJoinRebuildRestart() {
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(stateLock);
    // When the restart itself stops the interface, this runs on the restart thread, and joining
    // itself would never end.
    if (!restartThread.joinable() || restartThreadId == std::this_thread::get_id()) return;
    // Moving the thread out lets a second caller find nothing to join. The join then happens
    // without the lock, which the thread still needs to record its id.
    t = std::move(restartThread);
  }
  t.join();
}
