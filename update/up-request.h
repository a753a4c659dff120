// The requests of the update programs to the update server: one GET each,
// the server's address followed by "/onlineupdate/tqv/Update/", the
// script, "?" and the query keys in their fixed order.
//
//   Update.cgi?Version=V&MAC=M                      update check (TQV-U)
//   Update2.cgi?Version=V&MAC=M&Command=LIST        file list (TQV-U)
//   Update2.cgi?Version=V&MAC=M&Command=FILE&FILE=N one file (TQV-U)
//   Update3.cgi?PreVersion=&CurVersion=&UpdateTime=&UpdateSize=&ProductLine=TQV
//                                                   download report (TQV-U)
//   ErrorLog.cgi?msg=&winver=&MAC=&Version=         failure report (updapply)
//
// Invariants: TQV-U's values go in as they are (the server's protocol);
// updapply's message is encoded with urlEncodeMessage, and so is its
// winver, whose blank would otherwise end the request line. The server's
// address is only ever "http://host[:port]" (parseUpdateUrl); anything
// else is no address, and no request is made.
#ifndef UPDATE_UP_REQUEST_H
#define UPDATE_UP_REQUEST_H

#include <stdint.h>

#include <string>

// The server's address is the registry value kRegUpdateUrl under kTqvKey
// (platform/config/registry-config.h). Plain HTTP: the obscured adapter
// address (MAC) travels in the clear, and anyone on the path can read or
// change what comes back, which is why nothing is installed before its
// signature is checked.

constexpr char kUpdatePath[] = "/onlineupdate/tqv/Update/";

// True with the address in *base for "http://host[:port]" (host of letters,
// digits, "." and "-"; port 1 to 65535); false for anything else, and for
// an empty value.
bool parseUpdateUrl(const std::string& value, std::string* base);

std::string updateCheckUrl(const std::string& base, const std::string& version, const std::string& mac);
std::string updateListUrl(const std::string& base, const std::string& version, const std::string& mac);
std::string updateFileUrl(const std::string& base, const std::string& version, const std::string& mac,
                          const std::string& listed);
std::string downloadReportUrl(const std::string& base, const std::string& previous,
                              const std::string& current, int64_t seconds, int64_t bytes);
std::string failureReportUrl(const std::string& base, const std::string& message,
                             const std::string& winver, const std::string& mac,
                             const std::string& version);

// A-Z a-z 0-9 @ . / _ - % copied, a blank as "+", every other byte as "%"
// and two lower-case hexadecimal digits.
std::string urlEncodeMessage(const std::string& text);

// "ID VERSION_ID" of an os-release file ("debian 12"), their quotes
// dropped, cut to 15 characters; empty when it cannot be read.
std::string osVersionText(const char* path = "/etc/os-release");

#endif
