// The adapter address the update programs send: TQV-U's choice
// (getLanMacAddress, sent obscured) and updapply's (getReportMacAddress,
// sent as it is), both as "%02X:%02X:%02X:%02X:%02X:%02X".
//
// Invariants: pure functions of the list given (tests inject lists); an
// adapter without a six-byte address, or with the all-zero one of the
// loopback device, is not an adapter of the choice.
#ifndef UPDATE_UP_MAC_H
#define UPDATE_UP_MAC_H

#include <string>
#include <vector>

#include "websupport/ws-netadapter.h"

// "AA:BB:CC:DD:EE:FF" of twelve hexadecimal digits; empty for anything else.
std::string macText(const std::string& twelveDigits);

// Walks the adapters in order: one without a gateway is remembered as the
// no-gateway text; one with a gateway and a private address as the private
// text; the first with a gateway and a public address ends the walk as
// the answer. Else the private text, else the no-gateway text, else "".
std::string getLanMacAddress(const std::vector<NetAdapter>& adapters);

// The address of the last public adapter met before the first private one,
// else of the last private one, else "" (gateways do not count).
std::string getReportMacAddress(const std::vector<NetAdapter>& adapters);

#endif
