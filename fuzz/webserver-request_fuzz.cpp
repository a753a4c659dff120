// Any bytes as what a client sends: fed in pieces through a socket to the
// request reader, then the parameters, the form parts, the range and the
// dates of the request it made are parsed. Checked: the reader ends in a
// known state, a stop message holds hexadecimal digits only and carries no
// token by chance, a parsed path never holds a zero byte, every form part has a
// known kind and data only where its kind has it, and a range lies inside
// the file.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "webserver/http-date.h"
#include "webserver/http-guard.h"
#include "webserver/http-reader.h"
#include "webserver/http-request.h"
#include "webserver/http-static.h"
#include "webserver/http-stop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int flags = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 0;
  RequestReader reader(0);
  size_t piece = 1 + (flags & 15) * 37;
  for (size_t at = 0; at < bytes.size() && reader.state() != RequestReader::DONE &&
                      reader.state() != RequestReader::FAILED;
       at += piece) {
    std::string_view chunk = bytes.substr(at, piece);
    if (write(sv[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    reader.readSome(sv[0]);
  }
  if (flags & 16) shutdown(sv[1], SHUT_WR);
  reader.readSome(sv[0]);
  reader.checkDeadline(1 << 30);
  close(sv[0]);
  close(sv[1]);
  if (reader.state() != RequestReader::FAILED && reader.state() != RequestReader::DONE) abort();
  if (reader.state() == RequestReader::FAILED) {
    int s = reader.failStatus();
    if (s != 0 && s != 400 && s != 405) abort();
    return 0;
  }
  if (reader.isStopMessage()) {
    // "=" and hexadecimal digits only, within the limit; it never carries
    // a token it was not made with.
    const std::string& m = reader.stopMessage();
    if (m.empty() || m[0] != '=' || m.size() > HTTP_STOP_MESSAGE_MAX ||
        m.find_first_not_of("0123456789ABCDEFabcdef", 1) != std::string::npos)
      abort();
    if (stopMessageCarries(m, "0123456789abcdefghijklmnopqrst", "2026121809")) abort();
    return 0;
  }
  qws::HttpRequest& r = reader.request();
  if (r.path.find('\0') != std::string::npos) abort();
  if (flags & 32) r.charsetOption1 = r.charsetOption2 = 2;
  qws::parseParameters(r);
  for (const qws::FormPart& p : r.formParts) {
    if (p.kind < 0 || p.kind > 3) abort();
    if (!p.data.empty() && p.kind != 1 && p.kind != 3) abort();
  }
  int64_t fileSize = (flags & 64) ? (5LL << 30) : static_cast<int64_t>(flags * 13);
  int64_t first = 0, last = 0;
  if (parseByteRange(r.header("range"), fileSize, &first, &last) == 0) {
    if (first < 0 || first > last || last >= fileSize) abort();
  }
  time_t t;
  parseHttpDate(r.header("if-modified-since").c_str(), &t);
  isCrossSite(r, 8080);
  isCrossSiteForPrograms(r, 8080);
  isOwnHost(r.header("host"), 8080);
  return 0;
}
