// The browser harness's test host: the page layer behind the product's
// HTTP server on 127.0.0.1 (a free port), the fake indexing engine, a fake
// launcher window socket that records the codes it gets, and a scratch
// installation root.
//
//   page_test_host ROOT [search]
//
// ROOT holds html/ (the built templates, the server's document root) and
// may hold icon/ (the file icons, answered under "/icon/"); pictures of
// the fake index are answered by the product's thumbnail route from the
// files their KEY names. The host writes
// its registry there and sets app_path to it. It prints
// "PORT <n>" once it listens, then answers one command a line on standard
// input, until that closes:
//   set<TAB>KEY<TAB>NAME<TAB>VALUE<TAB>SCRAMBLE   a text value; "ok"
//   dword<TAB>KEY<TAB>NAME<TAB>VALUE              a number value; "ok"
//   password<TAB>TEXT              L2 = the hash of TEXT; "ok"
//   state                                       "L1=<word> L2hashed=<0|1>
//                                                L2plain=<text> launcher=<codes>"
//   record<TAB>VOLUME<TAB>TABLE<TAB>ID{<TAB>FIELD=HEX}
//                                  a fixture record of the fake index, each
//                                  value as hexadecimal bytes; "ok"
//   failvolume<TAB>VOLUME<TAB>MESSAGE
//                                  searches of that volume fail with the
//                                  message from now on (empty: no more); "ok"
//   searched                       the volumes searched since the last
//                                  "searched", in order, each followed by ","
//   tables                         the same as "volume/table," since the
//                                  last "tables"
//   value<TAB>KEY<TAB>NAME         "dword:<n>", "text:<hex bytes>" or "missing"
//   engine<TAB>NAME<TAB>VALUE      the indexing engine's status NAME answers
//                                  VALUE from now on; "ok"
// Without "search", a stand-in results page answers cgi_mode 0
// (html/test_results.html); with it, the product's search results page.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "platform/window/win-socket.h"
#include "webserver/pages/media-key.h"
#include "webserver/pages/page-factory.h"
#include "webserver/pages/testing/fake-index-client.h"
#include "webserver/http-server.h"
#include "webserver/thumbs/thumb-responder.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/xml-api.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"
#include "websupport/ws-reg.h"

namespace {

std::mutex g_codesLock;
std::vector<uint32_t> g_codes;

// The launcher's window "TQV": takes each notice, records its code, answers 0.
void fakeLauncher(int listenFd) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    uint32_t code = 0;
    std::string data;
    if (win_read_copydata(fd, 2000, &code, &data) == 0) {
      {
        std::lock_guard<std::mutex> hold(g_codesLock);
        g_codes.push_back(code);
      }
      win_write_answer(fd, 0, 2000);
    }
    close(fd);
  }
}

int listenLauncher() {
  std::string path = win_socket_path("TQV");
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) return -1;
  return fd;
}

// The results page of this harness: the request echo and one template.
class StandInResults : public PageBase {
 public:
  int Run(char* errbuf) override {
    putRequestVariables();
    if (runPageScript(pageFilePath(getAppPath(), "html/test_results.html")) == 0) return 0;
    setPageError(errbuf, "cannot show results");
    return -1;
  }
};

// The fake index with the failure and the record of searches that the
// commands above set and read.
class HostIndex : public FakeIndexClient {
 public:
  int submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                   IndexHits* hits) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      searched_ += std::to_string(query.volume) + ",";
      tables_ += std::to_string(query.volume) + "/" + std::to_string(query.table) + ",";
      if (query.volume == failVolume_) {
        snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", failMessage_.c_str());
        return 1;
      }
    }
    return FakeIndexClient::submitQuery2(errbuf, handle, query, hits);
  }
  void failVolume(int volume, const std::string& message) {
    std::lock_guard<std::mutex> hold(lock_);
    failVolume_ = message.empty() ? -1 : volume;
    failMessage_ = message;
  }
  int getStatus(char*, IndexHandle, const std::string& name, std::string* value) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = status_.find(name);
    *value = found == status_.end() ? std::string() : found->second;
    return 0;
  }
  void setStatus(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> hold(lock_);
    status_[name] = value;
  }
  std::string takeSearched() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::move(searched_);
  }
  std::string takeTables() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::move(tables_);
  }

 private:
  std::mutex lock_;
  int failVolume_ = -1;
  std::string failMessage_, searched_, tables_;
  std::map<std::string, std::string> status_;
};

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
  return out;
}

FakeIndexRecord recordOf(const std::vector<std::string>& f) {
  FakeIndexRecord r;
  r.volume = atoi(f[1].c_str());
  r.table = atoi(f[2].c_str());
  r.id = atoi(f[3].c_str());
  for (size_t i = 4; i < f.size(); i++) {
    size_t eq = f[i].find('=');
    if (eq != std::string::npos) r.fields[f[i].substr(0, eq)] = fromHex(f[i].substr(eq + 1));
  }
  return r;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::string valueOf(const std::string& key, const std::string& name) {
  char buf[4096];
  uint32_t type = 0, size = sizeof buf;
  if (GetRegValue(key.c_str(), name.c_str(), &type, buf, &size, 0) != 0) return "missing";
  if (type == REG_DWORD && size == 4) {
    int32_t v;
    memcpy(&v, buf, 4);
    return "dword:" + std::to_string(v);
  }
  std::string hex = "text:";
  for (size_t i = 0; i < size && buf[i] != 0; i++) {
    char two[3];
    snprintf(two, sizeof two, "%02x", (unsigned char)buf[i]);
    hex += two;
  }
  return hex;
}

std::string state() {
  char buf[1024];
  uint32_t type = 0, size = sizeof buf;
  std::string l1 = GetRegValue(kLockKey, "L1", &type, buf, &size, 1) == 0 ? buf : "";
  size = sizeof buf;
  std::string l2 = GetRegValue(kLockKey, "L2", &type, buf, &size, 1) == 0 ? buf : "";
  bool hashed = IsLockHash(l2.c_str());
  std::string out = "L1=" + (l1.size() >= 9 ? l1.substr(7, 2) : std::string("--"));
  out += std::string(" L2hashed=") + (hashed ? "1" : "0");
  out += " L2plain=" + (hashed ? std::string() : l2) + " launcher=";
  std::lock_guard<std::mutex> hold(g_codesLock);
  for (uint32_t code : g_codes) out += std::to_string(code) + ",";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "search") != 0)) {
    fprintf(stderr, "usage: page_test_host ROOT [search]\n");
    return 2;
  }
  const bool search = argc == 3;
  std::string root = argv[1];
  std::string run = root + "/run";
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  mkdir(run.c_str(), 0700);
  // The autostart entry of the options page goes below the scratch root.
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  reg_set_root(root.c_str());
  reg_set_durable(0);
  SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, root.c_str(), (uint32_t)root.size() + 1, 0);
  LockHashSetLowCost(1);

  int launcherFd = listenLauncher();
  if (launcherFd < 0) {
    fprintf(stderr, "page_test_host: cannot listen as the launcher\n");
    return 1;
  }
  std::thread(fakeLauncher, launcherFd).detach();

  static HostIndex index;
  PageServices services;
  services.index = &index;
  setPageServices(services);
  if (!search) registerRunPage(0, [] { return (PageBase*)new StandInResults; });
  HttpServer server;
  HttpEntries entries;
  entries.runRequest = [](PageConnection& c) { return handleRunRequest(c); };
  entries.clientRequest = [](PageConnection& c) { return handleClientRequest(c); };
  entries.serverRequest = [](PageConnection& c) { return handleServerRequest(c); };
  entries.xmlApiRequest = [](PageConnection& c, const char* query) { return handleXmlApiRequest(c, query); };
  entries.xslSet = [](char* errbuf, const char* query) { return handleXslSet(errbuf, query); };
  entries.isMediaKey = [](const char* path) { return isIndexedMediaKey(index, path); };
  entries.thumbnail = [](HttpConnection& c) { serveThumbnail(c, index); };
  server.setEntries(entries);
  server.setIconFolder(root + "/icon");
  char errbuf[HTTP_ERRBUF_SIZE] = "";
  if (server.init(errbuf, "127.0.0.1", 0, 4) != 0 ||
      server.setRoot(errbuf, (root + "/html").c_str()) != 0 || server.start(errbuf) != 0) {
    fprintf(stderr, "page_test_host: %s\n", errbuf);
    return 1;
  }
  printf("PORT %d\n", server.port());
  fflush(stdout);
  std::string command;
  for (int c; (c = getchar()) != EOF;) {
    if (c != '\n') {
      command += (char)c;
      continue;
    }
    std::vector<std::string> f = splitTabs(command);
    if (f[0] == "set" && f.size() == 5) {
      SetRegValue(f[1].c_str(), f[2].c_str(), REG_SZ, f[3].c_str(), (uint32_t)f[3].size() + 1,
                  f[4] == "1" ? 1 : 0);
      printf("ok\n");
    } else if (f[0] == "password" && f.size() == 2) {
      printf(WriteLockHash(f[1]) == 0 ? "ok\n" : "failed\n");
    } else if (f[0] == "dword" && f.size() == 4) {
      int32_t v = (int32_t)strtol(f[3].c_str(), nullptr, 10);
      SetRegValue(f[1].c_str(), f[2].c_str(), REG_DWORD, &v, sizeof v, 0);
      printf("ok\n");
    } else if (f[0] == "state") {
      printf("%s\n", state().c_str());
    } else if (f[0] == "record" && f.size() >= 4) {
      index.addRecord(recordOf(f));
      printf("ok\n");
    } else if (f[0] == "failvolume" && f.size() == 3) {
      index.failVolume(atoi(f[1].c_str()), f[2]);
      printf("ok\n");
    } else if (f[0] == "value" && f.size() == 3) {
      printf("%s\n", valueOf(f[1], f[2]).c_str());
    } else if (f[0] == "engine" && f.size() == 3) {
      index.setStatus(f[1], f[2]);
      printf("ok\n");
    } else if (f[0] == "searched") {
      printf("%s\n", index.takeSearched().c_str());
    } else if (f[0] == "tables") {
      printf("%s\n", index.takeTables().c_str());
    } else {
      printf("unknown command\n");
    }
    fflush(stdout);
    command.clear();
  }
  server.stop(errbuf);
  server.release(errbuf);
  return 0;
}
