#include "webserver/pages/page-env.h"

#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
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
  long count = strtol(word.c_str(), nullptr, 10);
  if (count < 0) {
    setPageError(errbuf, "cannot get icon list count.(C3391)\n");
    return -1;
  }
  if (count > ICON_LIST_MAX) count = ICON_LIST_MAX;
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
    if (!g_iconLoaded.load(std::memory_order_relaxed)) {
      char scratch[PAGE_ERRBUF_SIZE];
      loadIconList(scratch);
      g_iconLoaded.store(!g_iconNames.empty(), std::memory_order_release);
    }
    listed = find();
  }
  std::string name = listed ? std::string("ico.") + extension : "ico.ico";
  toLowerCase(name);
  return name;
}

void resetIconList() {
  std::lock_guard<std::mutex> hold(g_iconLock);
  g_iconNames.clear();
  g_iconLoaded.store(false);
}

std::vector<NetAdapter> listNetAdapters() {
  std::set<std::string> gateways;
  std::ifstream route("/proc/net/route");
  std::string line;
  std::getline(route, line);  // the heading
  while (std::getline(route, line)) {
    std::istringstream in(line);
    std::string iface, destination;
    if (in >> iface >> destination && destination == "00000000") gateways.insert(iface);
  }
  std::map<unsigned, NetAdapter> byIndex;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    unsigned index = if_nametoindex(a->ifa_name);
    NetAdapter& n = byIndex[index];
    n.gateway = gateways.count(a->ifa_name) > 0;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const struct sockaddr_ll* ll = (const struct sockaddr_ll*)a->ifa_addr;
      char mac[13] = "";
      if (ll->sll_halen >= 6)
        snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", ll->sll_addr[0], ll->sll_addr[1],
                 ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
      n.mac = mac;
    } else if (a->ifa_addr->sa_family == AF_INET && n.ipv4.empty()) {
      char text[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &((const struct sockaddr_in*)a->ifa_addr)->sin_addr, text, sizeof text);
      n.ipv4 = text;
    }
  }
  freeifaddrs(list);
  std::vector<NetAdapter> out;
  for (auto& [index, n] : byIndex) out.push_back(n);
  return out;
}

std::string chooseMacAddress(const std::vector<NetAdapter>& adapters) {
  std::string publicMac, privateMac;
  bool privateSeen = false;
  for (const NetAdapter& a : adapters) {
    if (!a.gateway) continue;
    const std::string& ip = a.ipv4;
    bool isPrivate = ip.rfind("10.", 0) == 0 || ip.rfind("192.168", 0) == 0;
    if (ip.rfind("172", 0) == 0) {
      size_t dot = ip.find('.');
      int second = dot == std::string::npos ? -1 : atoi(ip.c_str() + dot + 1);
      isPrivate = isPrivate || (second >= 16 && second <= 31);
    }
    if (isPrivate) {
      privateMac = a.mac;
      privateSeen = true;
    } else if (!privateSeen) {
      publicMac = a.mac;
    }
  }
  return !publicMac.empty() ? publicMac : privateMac;
}

std::string getMacAddress() { return chooseMacAddress(listNetAdapters()); }

std::string mountDeviceOf(const std::string& mountinfo, const std::string& path) {
  std::istringstream in(mountinfo);
  std::string line, best, bestDevice;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, device, root, point;
    if (!(f >> id >> parent >> device >> root >> point)) continue;
    bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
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
