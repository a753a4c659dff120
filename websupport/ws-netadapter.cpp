/*
 * Lists the machine's network adapters and picks the hardware address of one of them. The routing
 * table is read first to learn which interfaces carry a default route; the address entries of
 * getifaddrs are then merged into one record per interface index. chooseMacAddress works on the
 * finished list alone and touches no system state.
 */
#include "websupport/ws-netadapter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

std::vector<NetAdapter> listNetAdapters() {
  std::set<std::string> gateways;
  std::ifstream route("/proc/net/route");
  std::string line;
  std::getline(route, line);  // the heading
  while (std::getline(route, line)) {
    std::istringstream in(line);
    std::string iface, destination;
    // The second column is the destination in hexadecimal; all zeros is the default route, which
    // marks its interface as having a gateway.
    if (in >> iface >> destination && destination == "00000000") gateways.insert(iface);
  }
  std::map<unsigned, NetAdapter> byIndex;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    unsigned index = if_nametoindex(a->ifa_name);
    // getifaddrs gives a separate entry for each address, so the map joins the hardware and IPv4
    // entries of one interface. Its key order also gives the index order of the result.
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

bool isPrivateIpv4(const std::string& ip) {
  if (ip.rfind("10.", 0) == 0 || ip.rfind("192.168", 0) == 0) return true;
  if (ip.rfind("172", 0) != 0) return false;
  size_t dot = ip.find('.');
  int second = dot == std::string::npos ? -1 : atoi(ip.c_str() + dot + 1);
  return second >= 16 && second <= 31;
}

std::string chooseMacAddress(const std::vector<NetAdapter>& adapters) {
  std::string publicMac, privateMac;
  bool privateSeen = false;
  for (const NetAdapter& a : adapters) {
    if (!a.gateway) continue;
    if (isPrivateIpv4(a.ipv4)) {
      privateMac = a.mac;
      // From here on public adapters are ignored. Public A, public B, private C, public D gives B;
      // private C, public D gives C.
      privateSeen = true;
    } else if (!privateSeen) {
      publicMac = a.mac;
    }
  }
  return !publicMac.empty() ? publicMac : privateMac;
}
