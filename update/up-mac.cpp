/*
 * Turns adapter records into the one MAC address text an update program sends. Both choosers pass
 * an adapter's digits through the same formatter and skip it when the answer is empty, so they
 * differ only in how they rank gateways and private addresses. Nothing is kept between calls, and
 * the order of the list decides between equals.
 */
#include "update/up-mac.h"

namespace {

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string macText(const std::string& d) {
  if (d.size() != 12 || d == "000000000000") return "";
  std::string out;
  for (size_t i = 0; i < d.size(); i++) {
    if (!hexDigit(d[i])) return "";
    if (i > 0 && i % 2 == 0) out += ':';
    out += (char)(d[i] >= 'a' && d[i] <= 'f' ? d[i] - 'a' + 'A' : d[i]);
  }
  return out;
}

std::string getLanMacAddress(const std::vector<NetAdapter>& adapters) {
  std::string privateText, noGatewayText;
  for (const NetAdapter& a : adapters) {
    std::string text = macText(a.mac);
    if (text.empty()) continue;
    if (!a.gateway) {
      noGatewayText = text;
      continue;
    }
    if (!isPrivateIpv4(a.ipv4)) return text;
    privateText = text;
  }
  return !privateText.empty() ? privateText : noGatewayText;
}

std::string getReportMacAddress(const std::vector<NetAdapter>& adapters) {
  std::string otherText, privateText;
  for (const NetAdapter& a : adapters) {
    std::string text = macText(a.mac);
    if (text.empty()) continue;
    if (isPrivateIpv4(a.ipv4)) {
      // Once this is set, later public adapters no longer count: public A, public B, private C,
      // public D gives B.
      privateText = text;
    } else if (privateText.empty()) {
      otherText = text;
    }
  }
  return !otherText.empty() ? otherText : privateText;
}
