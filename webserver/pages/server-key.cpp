/*
 * Reads the shared server's settings from the registry and turns them into request text. The parts
 * gathered by readServerKeyParts pass through encodeServerText into serverSearchKey,
 * serverSearchQuery appends that key to the request's fields, and serverUrl joins a finished query
 * to host and port. makeObscuredRequestKey goes another way: it reads the parts itself and
 * obscures them unencoded. makeUploadLink stands apart and builds page markup from a folder path.
 */
#include "webserver/pages/server-key.h"

#include <stdlib.h>
#include <string.h>

#include "platform/config/registry-config.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/request-record.h"
#include "websupport/ws-scramble.h"

namespace {

// A value that does not fit its buffer (capacity - 1 characters and the
// NUL) reads as missing.
std::string readSetting(const char* name, uint32_t capacity) {
  return readRegistryString(kSharedServerKey, name, capacity, false);
}

}  // namespace

std::string readServerHost(uint32_t capacity) { return readSetting(kRegServerIp, capacity); }

// A stored 0 and an unreadable value both come back as 0, so a caller cannot tell them apart.
uint32_t readServerPort() {
  int32_t v = 0;
  return readRegistryInt(kSharedServerKey, kRegServerPort, &v) ? static_cast<uint32_t>(v) : 0;
}

ServerKeyParts readServerKeyParts() {
  ServerKeyParts k;
  k.t0 = readSetting(kRegServerTicket, 64);
  // Each flag is taken before its default goes in; afterwards the string is never empty and the
  // difference would be lost.
  k.t0Set = !k.t0.empty();
  if (!k.t0Set) k.t0.assign(63, ' ');
  char machine[16] = "";
  getMachineId(machine);
  k.machine = machine;
  k.t1 = readSetting(kRegServerKeyPart, 128);
  k.t1Set = !k.t1.empty();
  if (!k.t1Set) k.t1 = "-1";
  k.u1 = readSetting(kRegServerUser, 256);
  k.u1Set = !k.u1.empty();
  if (!k.u1Set) k.u1 = "-1";
  return k;
}

// Cuts the text at percent signs so that urlEncode never sees one: "a%b" becomes "a", then "%25",
// then "b".
std::string encodeServerText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  size_t at = 0;
  // The bound includes the end: after a last "%", as in "50%", at equals the size and one more
  // pass encodes an empty piece.
  while (at <= text.size()) {
    size_t pct = text.find('%', at);
    out += urlEncode(text.substr(at, pct == std::string_view::npos ? std::string_view::npos : pct - at));
    if (pct == std::string_view::npos) break;
    out += "%25";
    at = pct + 1;
  }
  return out;
}

std::string serverSearchKey(const ServerKeyParts& k) {
  return encodeServerText(k.t0) + encodeServerText(k.machine) + encodeServerText(k.t1) +
         encodeServerText(k.u1);
}

std::string serverCheckKey(const ServerKeyParts& k) { return serverSearchKey(k); }

// The result is 0 in either case, so the caller must look for an empty buffer to notice that there
// is no key.
int makeObscuredRequestKey(char* buffer) {
  ServerKeyParts k = readServerKeyParts();
  std::string plain = k.t0 + k.machine + k.t1 + k.u1;
  char* hex = ObscureText(plain.c_str());
  buffer[0] = '\0';
  // 457 characters at most, so 914 hex digits and the NUL fit 915 bytes.
  if (hex != nullptr && strlen(hex) < 915) strcpy(buffer, hex);
  free(hex);
  return 0;
}

std::string serverUrl(const std::string& host, uint32_t port, const char* path, const std::string& query) {
  std::string url = "http://";
  url += host;
  url += ':';
  url += std::to_string(port);
  url += '/';
  url += path;
  url += '?';
  url += query;
  // The limit applies to the whole URL, query included; one of exactly SERVER_URL_MAX bytes still
  // passes.
  return url.size() > SERVER_URL_MAX ? std::string() : url;
}

std::string serverSearchQuery(const RequestRecord& r, int pageSize, const ServerKeyParts& k) {
  std::string q;
  auto text = [&q](const char* name, const std::string& v) {
    if (!q.empty()) q += '&';
    q += name;
    q += '=';
    q += encodeServerText(v);
  };
  // Writes the "&" without asking whether the query is empty, so a text field has to come first,
  // as http_method does.
  auto number = [&q](const char* name, int64_t v) {
    q += '&';
    q += name;
    q += '=';
    q += std::to_string(v);
  };
  text("http_method", "POST");
  number("ui_category", r.ui_category);
  number("search_category", r.search_category);
  text("ui_query", r.ui_query);
  text("search_query", r.search_query);
  text("highlight_query", r.highlight_query);
  text("ignore_query", r.ignore_query);
  number("re_search", r.re_search);
  text("extension", r.extension);
  number("mail_option", r.mail_option);
  number("search_range", r.search_range);
  text("search_folder", r.search_folder);
  text("search_s_date", r.search_s_date);
  text("search_e_date", r.search_e_date);
  text("mail_sender", r.mail_sender);
  text("mail_receiver", r.mail_receiver);
  text("mail_folder", r.mail_folder);
  text("web_url", r.web_url);
  number("file_size", r.file_size);
  number("resolution", r.resolution);
  number("running_time", r.running_time);
  text("chat_user", r.chat_user);
  text("calender_s_date", r.calender_s_date);
  text("calender_e_date", r.calender_e_date);
  number("cur_page_num", r.cur_page_num);
  text("sort_field", r.sort_field);
  number("sort_order", r.sort_order);
  number("preview_type", r.preview_type);
  number("preview_id", r.preview_id);
  number("web_cache_id", r.web_cache_id);
  number("page_size", pageSize);
  number("cgi_mode", r.cgi_mode);
  text("open_item", r.open_item);
  // Appended by hand because the key is already encoded; text() would encode it again and turn
  // "%25" into "%2525".
  q += "&skey=";
  q += serverSearchKey(k);
  return q;
}

std::string makeUploadLink(const char* path) {
  if (path == nullptr) return std::string();
  return "<font class=\"gray\">&nbsp;|&nbsp; </font><a class=\"tab03\"" +
         callAttributes("OpenItem_J", {"5", obscured(path), "UPLOAD"}) + ">\xBE\xF7\xB7\xCE\xB5\xE5</a>";
}
