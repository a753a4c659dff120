// The page tests' world: a fake connection, a recording launcher, and a
// scratch installation root (registry, app_path, templates) per test.
#ifndef TESTS_PAGES_PAGE_FIXTURE_H
#define TESTS_PAGES_PAGE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"
#include "webserver/page-connection.h"
#include "webserver/pages/page-gate.h"
#include "webserver/pages/testing/connection-rules.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/testing/fake-index-client.h"
#include "webserver/pages/testing/install-templates.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-reg.h"

namespace pagetest {

// Stands in for one request and its reply without a socket: a test fills params and headers, hands
// the object to the code under test, then reads replyHeaders, body and status. Both header maps
// and params hold one value per name, so a repeated name cannot be modelled.
struct FakeConnection : PageConnection {
  std::map<std::string, std::string> params;
  bool fromBody = false;
  std::map<std::string, std::string> headers;  // request headers, lower-case names
  int port = 8642;
  // The reply.
  std::map<std::string, std::string> replyHeaders;
  std::string body;
  int bodyKind = 0;
  int status = 0;
  bool noCache = false;

  // A missing parameter and an empty one both read as an empty string here. getParamInt does tell
  // them apart: a missing name gives -1, while a present one goes through requestTextToInt.
  std::string getParam(const char* name) const override {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
  int getParamInt(const char* name) const override {
    auto it = params.find(name);
    return it == params.end() ? -1 : requestTextToInt(it->second);
  }
  bool paramsFromBody() const override { return fromBody; }
  std::string getHeader(const char* name) const override {
    // The asked name is lowered before the lookup, so "Host" finds "host"; a key stored in headers
    // with a capital letter is never found. The cast keeps tolower defined for bytes above 127.
    std::string n(name);
    for (char& c : n) c = (char)tolower((unsigned char)c);
    auto it = headers.find(n);
    return it == headers.end() ? std::string() : it->second;
  }
  int serverPort() const override { return port; }
  std::string serverOrigin() const override { return "http://127.0.0.1:" + std::to_string(port); }
  // Applies the rules of requestLooksCrossSite to this very object instead of returning a canned
  // answer.
  bool isCrossSiteRequest() const override { return requestLooksCrossSite(*this); }
  int addHeader(const char* name, const char* value) override {
    // The name is kept as spelled and a second header of that name replaces the first, so tests
    // must look it up with the handler's own spelling.
    replyHeaders[name] = value;
    return 0;
  }
  void addNoCacheHeaders() override {
    noCache = true;
    replyHeaders["Cache-Control"] = "no-cache, no-store, must-revalidate";
    replyHeaders["Pragma"] = "no-cache";
  }
  int setBodyText(const char* text) override {
    // Copies up to the first zero byte; setBodyData takes a length and so keeps zero bytes inside
    // the data.
    body = text;
    return 0;
  }
  int setBodyData(const void* bytes, size_t length) override {
    body.assign((const char*)bytes, length);
    return 0;
  }
  void setBodyKind(int kind) override { bodyKind = kind; }
  int setStatus(int code) override {
    status = code;
    return code;
  }
  int getStatus() const override { return status; }

  // A same-origin form post from our own page, with the page token.
  void ownFormPost() {
    fromBody = true;
    // The origin is built from port at this moment, so a test that changes port must do so before
    // calling ownFormPost.
    headers["origin"] = serverOrigin();
    headers["sec-fetch-site"] = "same-origin";
    params["page_token"] = pageToken();
  }
};

// Keeps the codes in the order they were sent and answers 0 to each notice.
struct RecordingLauncher : LauncherNotice {
  std::vector<int> codes;
  int notifyUi(int code) override {
    codes.push_back(code);
    return 0;
  }
};

// Test sources hold Korean text as UTF-8 while the pages are euc-kr, so expected text has to pass
// through here before it is compared.
inline std::string cp(const char* utf8) { return toPageText(utf8); }

// A scratch root with its registry and an html folder, app_path set.
class PageWorld : public ::testing::Test {
 protected:
  TqvScratchDir scratch;
  std::string root;
  FakeIndexClient index;
  RecordingLauncher launcher;
  // Holds pointers to the index and launcher members above, so anything bound to it must not
  // outlive the fixture.
  PageServices services;

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its scratch
    // root.
    ASSERT_TRUE(scratch.make("pages"));
    root = scratch.path();
    std::filesystem::create_directories(root + "/html/Ext");
    // Must come before setText below, which would otherwise write app_path under whatever registry
    // root was set earlier.
    reg_set_root(root.c_str());
    reg_set_durable(0);
    setText("SOFTWARE\\TQV", "app_path", root);
    services.index = &index;
    services.launcher = &launcher;
    LockCheckReset();
    LockHashSetLowCost(1);
  }
  void TearDown() override {
    // The registry lets go of the scratch root before the folder is deleted.
    reg_set_root(nullptr);
    scratch.remove();
  }

  void setText(const char* key, const char* name, const std::string& v, bool scramble = false) {
    // The size counts the closing zero, so "abc" is stored as 4 bytes; getText relies on that zero
    // when it returns its buffer as a C string. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(SetRegValue(key, name, REG_SZ, v.c_str(), (uint32_t)v.size() + 1, scramble ? 1 : 0), 0);
  }
  void setInt(const char* key, const char* name, int32_t v) {
    ASSERT_EQ(SetRegValue(key, name, REG_DWORD, &v, sizeof v, 0), 0);
  }
  std::string getText(const char* key, const char* name, bool reveal = false) {
    char buf[1024];
    uint32_t type = 0, size = sizeof buf;
    // A nonzero result of whatever kind gives "<missing>", which keeps a failed read apart from a
    // stored empty text.
    if (GetRegValue(key, name, &type, buf, &size, reveal ? 1 : 0) != 0) return "<missing>";
    return buf;
  }
  void writeFile(const std::string& rel, const std::string& text) {
    // The folder must already exist, since ofstream creates none and a failed open is not
    // reported. An existing file is replaced.
    std::ofstream f(root + "/" + rel, std::ios::binary | std::ios::trunc);
    f << text;
  }
  // Templates that print the variables a test looks at, one "name=value;"
  // each (values HTML-encoded, as every template must write them), and the
  // tab ids with "*" after the selected one. A template may name only
  // variables its page always puts.
  static std::string dump(const std::vector<std::string>& names, bool tabs) {
    std::string t;
    // The name "t" becomes "t=<%= encodeHtml(@t) %>;".
    for (const std::string& n : names) t += n + "=<%= encodeHtml(@" + n + ") %>;";
    if (tabs)
      t += "tabs=<% i = 0; while (i < @ct_max_cnt) %><%= encodeHtml(@ct_item[i][1]) %>"
           "<% if (@ct_item[i][2] == \"selected\") %>*<% endif %>,<% i++; end %>;";
    return t;
  }
  // The product's templates, converted as the build converts them.
  void installTemplates() { ASSERT_TRUE(installPageTemplates(TQV_SOURCE_DIR, root)); }
  // Each template starts with its own word, so the body tells a test which one was rendered. All
  // three print the tabs as well, so their pages must put ct_item and ct_max_cnt.
  void writeDumpTemplates(const std::vector<std::string>& start,
                          const std::vector<std::string>& error,
                          const std::vector<std::string>& ext) {
    writeFile("html/index.html", "start:" + dump(start, true));
    writeFile("html/tqv_err.html", "error:" + dump(error, true));
    writeFile("html/Ext/ext_err.html", "exterror:" + dump(ext, true));
  }
};

}  // namespace pagetest

#endif
