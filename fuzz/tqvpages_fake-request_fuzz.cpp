// Any bytes as the parameters and headers of one page request, through
// readRequest, the run entry (with and without the privacy lock) and the
// start and error pages over the product's templates, with a fake
// connection and the fake indexing engine: no crash, no hang, and an
// answer of a known status that carries the frame headers.
//
// Input: byte 0 picks the entry, the lock, and whether the parameters came
// from a form body; the rest is "name=value" pairs split at "&", and a pair
// whose name starts with ":" is a request header.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/request-record.h"
#include "webserver/pages/testing/connection-rules.h"
#include "webserver/pages/testing/fake-index-client.h"
#include "webserver/pages/testing/install-templates.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"
#include "websupport/ws-reg.h"

namespace {

struct FuzzConnection : PageConnection {
  std::map<std::string, std::string> params, headers, reply;
  bool fromBody = false;
  std::string body;
  int status = 0;
  std::string getParam(const char* n) const override {
    auto it = params.find(n);
    return it == params.end() ? "" : it->second;
  }
  int getParamInt(const char* n) const override {
    auto it = params.find(n);
    return it == params.end() ? -1 : requestTextToInt(it->second);
  }
  bool paramsFromBody() const override { return fromBody; }
  std::string getHeader(const char* n) const override {
    auto it = headers.find(n);
    return it == headers.end() ? "" : it->second;
  }
  int serverPort() const override { return 8642; }
  std::string serverOrigin() const override { return "http://127.0.0.1:8642"; }
  bool isCrossSiteRequest() const override { return requestLooksCrossSite(*this); }
  int addHeader(const char* n, const char* v) override {
    reply[n] = v;
    return 0;
  }
  void addNoCacheHeaders() override { reply["Pragma"] = "no-cache"; }
  int setBodyText(const char* t) override {
    body = t;
    return 0;
  }
  int setBodyData(const void* b, size_t n) override {
    body.assign((const char*)b, n);
    return 0;
  }
  void setBodyKind(int) override {}
  int setStatus(int c) override { return status = c; }
  int getStatus() const override { return status; }
};

std::string g_root;
int g_lockWritten = -1;

void setUp() {
  char tmpl[] = "/tmp/tqv-fuzz-pages-XXXXXX";
  g_root = mkdtemp(tmpl);
  atexit([] { std::filesystem::remove_all(g_root); });
  reg_set_root(g_root.c_str());
  reg_set_durable(0);
  SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, g_root.c_str(), (uint32_t)g_root.size() + 1, 0);
  installPageTemplates(TQV_SOURCE_DIR, g_root);
  LockHashSetLowCost(1);
  WriteLockHash("pw");
  sy_clock_set_speed(1000000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeIndexClient index;
  if (g_root.empty()) setUp();
  if (size == 0) return 0;
  uint8_t mode = data[0];
  std::string rest((const char*)data + 1, size - 1);
  FuzzConnection c;
  c.fromBody = mode & 4;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t amp = rest.find('&', start);
    std::string pair = rest.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    if (!name.empty() && name[0] == ':') c.headers[name.substr(1)] = value;
    else c.params.emplace(name, value);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  int locked = (mode & 8) ? 1 : 0;
  if (locked != g_lockWritten) {
    const char* state = locked ? "abcdefgONhijklmn" : "abcdefgOFhijklmn";
    SetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L1", REG_SZ, state, 17, 1);
    g_lockWritten = locked;
  }
  LockCheckReset();
  PageServices services;
  services.index = &index;
  struct Quiet : LauncherNotice {
    int notifyUi(int) override { return 0; }
  } launcher;
  services.launcher = &launcher;
  int status;
  switch (mode & 3) {
    case 1: status = handleClientRequest(c, services); break;
    case 2: status = handleServerRequest(c, services); break;
    default: status = handleRunRequest(c, services); break;
  }
  if (status != 200 && status != 400 && status != 403 && status != 404 && status != 500) abort();
  if (c.reply["X-Frame-Options"] != "DENY") abort();
  if (index.openHandles() != 0) abort();
  // An unlock that happened must be undone for the next input.
  if (locked) g_lockWritten = -1;
  return 0;
}
