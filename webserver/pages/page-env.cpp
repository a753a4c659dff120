/*
 * Answers environment questions for the pages: icon names, the machine's address and id, whether a
 * drive is on the USB bus, and file URLs. Only the icon list is shared state. It loads on first
 * use under a mutex, and an atomic flag then lets later lookups skip the lock. The USB check runs
 * in steps, from path to mounted device number to sysfs path, and an unknown at a step gives 0.
 */
#include "webserver/pages/page-env.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "webserver/pages/page-base.h"
#include "webserver/pages/page-escape.h"
#include "websupport/ws-volume.h"

namespace {

// Filled only under g_iconLock; once g_iconLoaded is set the names never
// change again, so readers that see the flag read them without the lock.
std::mutex g_iconLock;
std::atomic<bool> g_iconLoaded{false};
std::vector<std::string> g_iconNames;

// The caller must hold g_iconLock. The list is emptied first, so a failed read leaves no old names
// behind.
int loadIconList(char* errbuf) {
  g_iconNames.clear();
  std::string app = PageBase::getAppPath();
  if (app.empty()) return -1;
  std::ifstream f(pageFilePath(app, "~tmp0415"));
  if (!f) {
    setPageError(errbuf, "cannot read icon info file.(C3391)\n");
    return -1;
  }
  std::string word;
  f >> word;
  // Text that is not a number reads as 0, which gives an empty list and no error.
  long count = strtol(word.c_str(), nullptr, 10);
  if (count < 0) {
    setPageError(errbuf, "cannot get icon list count.(C3391)\n");
    return -1;
  }
  if (count > ICON_LIST_MAX) count = ICON_LIST_MAX;
  // A name that is too long still uses up one of the count. A file that ends early simply gives
  // fewer names.
  for (long i = 0; i < count && f >> word; i++)
    if (word.size() <= ICON_NAME_MAX) g_iconNames.push_back(word);
  return 0;
}

}  // namespace

int readIconList(char* errbuf) {
  std::lock_guard<std::mutex> hold(g_iconLock);
  // A list once loaded is read by others without the lock; it stays.
  if (g_iconLoaded.load(std::memory_order_relaxed)) return 0;
  int r = loadIconList(errbuf);
  // The flag follows the list, not r: a successful read of zero names leaves it unset, so the next
  // use reads the file again. The release store pairs with the acquire load in getIconName, making
  // the names visible before the flag.
  g_iconLoaded.store(!g_iconNames.empty(), std::memory_order_release);
  return r;
}

std::string getIconName(const char* extension) {
  bool listed = false;
  auto find = [&] {
    return extension && *extension &&
           std::find(g_iconNames.begin(), g_iconNames.end(), extension) != g_iconNames.end();
  };
  if (g_iconLoaded.load(std::memory_order_acquire)) {
    listed = find();
  } else {
    std::lock_guard<std::mutex> hold(g_iconLock);
    // Another thread may have loaded the list between the first test and taking the lock.
    if (!g_iconLoaded.load(std::memory_order_relaxed)) {
      // The message is dropped; a failed load just yields "ico.ico".
      char scratch[PAGE_ERRBUF_SIZE];
      loadIconList(scratch);
      g_iconLoaded.store(!g_iconNames.empty(), std::memory_order_release);
    }
    // Searched while the lock is still held, because after a failed load another thread may refill
    // the list.
    listed = find();
  }
  std::string name = listed ? std::string("ico.") + extension : "ico.ico";
  toLowerCase(name);
  return name;
}

// Call it only while no other thread looks up icons, since readers that saw the flag hold no lock.
void resetIconList() {
  std::lock_guard<std::mutex> hold(g_iconLock);
  g_iconNames.clear();
  g_iconLoaded.store(false);
}

std::string getMacAddress() { return chooseMacAddress(listNetAdapters()); }

std::string mountDeviceOf(const std::string& mountinfo, const std::string& path) {
  std::istringstream in(mountinfo);
  std::string line, best, bestDevice;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, device, root, point;
    if (!(f >> id >> parent >> device >> root >> point)) continue;
    // The added slash stops "/mnt/usb" from claiming "/mnt/usb2/a".
    bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
    // With equal lengths the later line wins, as a later mount on the same point covers the
    // earlier one.
    if (holds && point.size() >= best.size()) {
      best = point;
      bestDevice = device;
    }
  }
  return bestDevice;
}

int isUsbDevicePath(const std::string& sysfsPath) {
  return sysfsPath.find("/usb") != std::string::npos ? 1 : 0;
}

int isUsbDrive(const std::string& path) {
  std::ifstream f("/proc/self/mountinfo");
  std::stringstream text;
  text << f.rdbuf();
  std::string device = mountDeviceOf(text.str(), path);
  if (device.empty()) return 0;
  char resolved[PATH_MAX];
  // The sysfs entry is a link named by "major:minor"; only its resolved target shows the buses the
  // device hangs on. File systems without a block device have no entry and give 0.
  if (realpath(("/sys/dev/block/" + device).c_str(), resolved) == nullptr) return 0;
  return isUsbDevicePath(resolved);
}

int getMachineId(char* buffer) {
  // The volume id names this machine to the shared server; one helper forms
  // it for every program, so both forms agree.
  getVolumeId(buffer);
  return 0;
}

std::string makeFileUrl(const std::string& path) {
  std::string url = "file://";
  for (char c : path) url += c == ':' ? '|' : c == '\\' ? '/' : c;
  return url;
}
