// The network adapters of this machine and the choice of the one whose
// hardware address identifies it to the shared search server (the web
// server's request key and the launcher's use request send it).
//
// Invariants: the list comes from getifaddrs (the hardware address from the
// AF_PACKET entry, the first IPv4 address) and /proc/net/route (an adapter
// has a gateway when a default route goes through it), in interface-index
// order; the choice depends only on the list given, so tests inject one.
#ifndef WEBSUPPORT_WS_NETADAPTER_H
#define WEBSUPPORT_WS_NETADAPTER_H

#include <string>
#include <vector>

// One network adapter as the MAC choice sees it.
struct NetAdapter {
  std::string mac;       // twelve upper-case hexadecimal digits
  bool gateway = false;  // a default route goes through it
  std::string ipv4;      // its first IPv4 address, dotted
};

// Whether a dotted IPv4 text lies in a private range: 10.x, 172.16-31.x,
// 192.168.x (a text that merely begins with "100" is not private).
bool isPrivateIpv4(const std::string& ipv4);

// The adapters in interface-index order (getifaddrs, /proc/net/route).
std::vector<NetAdapter> listNetAdapters();
// Of the adapters with a gateway: the last public one seen before the first
// private one, else the last private one, else the empty text.
std::string chooseMacAddress(const std::vector<NetAdapter>& adapters);

#endif
