// The program TQV-S; see tqvs-shell.h.
#include "server/tqvs-shell.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/config/registry-config.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "platform/window/win-socket.h"
#include "server/tqvs-items.h"
#include "webserver/http-connection.h"
#include "webserver/http-entries.h"
#include "webserver/http-server.h"
#include "webserver/pages/desktop-opener.h"
#include "webserver/pages/media-key.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/page-gate.h"
#include "webserver/pages/xml-api.h"
#include "webserver/qsp-cache.h"
#include "webserver/thumbs/thumb-responder.h"
#include "websupport/qc-log.h"
#include "websupport/ws-reg.h"

namespace {

constexpr int kWorkers = 30;
// start() passes buffers of this size to index_.initialize(), which expects INDEX_ERRBUF_SIZE
// bytes, so it must not become smaller than that.
constexpr size_t kErrSize = 1024;

// A text value of HKLM\key; empty when it cannot be read.
std::string regText(const char* key, const char* name) {
  char buf[1024];
  uint32_t type = 0, size = sizeof buf;
  if (GetRegValue(key, name, &type, buf, &size, 0) != 0) return std::string();
  // A value that fills the whole buffer loses its last byte to the terminator.
  buf[sizeof buf - 1] = '\0';
  return buf;
}

// 0 with the DWORD value, -1 when it cannot be read.
int regDword(const char* key, const char* name, int32_t* value) {
  uint32_t type = 0, size = sizeof *value;
  // The size must still be four bytes after the read, so a value of another length is refused; the
  // type is not looked at.
  return GetRegValue(key, name, &type, value, &size, 0) == 0 && size == sizeof *value ? 0 : -1;
}

// Returns the result of the send and drops the receiver's answer. Both callers ignore the result,
// so a receiver that is gone holds up neither the loop's work nor the exit.
int sendIntNotice(const char* window, uint32_t code, int32_t value) {
  std::string record = ipcEncodeInt(value);
  int32_t answer = 0;
  return win_send_copydata(window, code, record.data(), (uint32_t)record.size(), kIpcTimeoutMs,
                           &answer);
}

// The pages' client, set before the HTTP server starts and kept until it
// has stopped; the thumbnail entry is a plain function and reads it here.
IndexClient* g_pageIndex = nullptr;

void thumbnailEntry(HttpConnection& connection) { serveThumbnail(connection, *g_pageIndex); }
// The media route serves only what the index holds as music or video.
int mediaKeyEntry(const char* path) { return isIndexedMediaKey(*g_pageIndex, path); }

// The installation's icon folder, beside the program folder: the parent of
// app_path and "icon" (iconprep writes the icons there); "" when app_path
// has no parent.
std::string iconFolderOf(std::string app) {
  while (app.size() > 1 && app.back() == '/') app.pop_back();
  // "/srv/tqv/app/" first loses its last slash; the slash found is then at 8, and "/srv/tqv" gives
  // "/srv/tqv/icon". "/app" gives "/icon".
  size_t slash = app.rfind('/');
  if (slash == std::string::npos || app.size() == 1) return "";
  return app.substr(0, slash) + "/icon";
}

// Ties together the window loop, the item thread and the web server. The order is start(), then
// serve() if that returned 0, then stop() in either case.
class SearchServer {
 public:
  // The item thread already runs once items_ is built, before start(). The page services and
  // g_pageIndex are process-wide and point at this object's cache and client, so only one
  // SearchServer can be in use at a time.
  SearchServer(ShellIndex& index, IndexClient& pages) : index_(index), items_(index) {
    g_pageIndex = &pages;
    PageServices services;
    services.index = &pages;
    services.templates = &templates_;
    setPageServices(services);
  }

  // Start-up in its order; 0, or the notice code for TQV-I.
  uint32_t start(const char* token) {
    char errbuf[kErrSize] = "";
    stage_ = -1;
    // Only whether the value can be read decides how the log is opened; the number in e2 plays no
    // part.
    int32_t e2;
    if (qc_log_open(errbuf, regDword(kEtcKey, kRegUseLog, &e2) == 0
                                ? "./temp, system 1"
                                : "") != 0)
      return failed(errbuf);
    appPath_ = regText(kTqvKey, kRegAppPath);
    if (appPath_.empty()) return failed("error: cannot get app path.(C2939)\n");
    // Read before the index client starts, so a missing port ends start-up early. startWeb() reads
    // it again into the same field.
    if (regDword(kWebServerKey, kRegWebServerPort, &port_) != 0)
      return failed("error: cannot get web server port file.(C2939)\n");
    char iconErr[kErrSize] = "";
    // A failure here is only logged and start-up goes on, hence the separate buffer.
    if (readIconList(iconErr) != 0) qc_log_print(0, "%s", iconErr);
    qc_log_print(0, "--- Get TQV Infomation OK.\n");
    if (index_.initialize(errbuf, token) != 0) {
      qc_log_print(0, "hwzs init fail (%s).\n", errbuf);
      stage_ = 1;
      return failed(errbuf);
    }
    qc_log_print(0, "hwzs init complete.\n--- HWZS_Init OK.\n");
    if (startWeb(errbuf) != 0) {
      stage_ = 2;
      return failed(errbuf);
    }
    qc_log_print(0, "--- Init Web Server OK.\n--- HTML version.\n--- All init  OK.\n");
    int32_t e1 = 0;
    // Anything but a readable 1 opens the browser. This comes last because the page can be
    // answered only once the web server has started.
    if (regDword(kEtcKey, kRegBootStart, &e1) != 0 || e1 != 1) {
      std::string message;
      spawnDesktopOpener().open({"http://127.0.0.1:" + std::to_string(port_)}, &message);
    }
    return 0;
  }

  // The window loop until IPC_EXIT.
  void serve(IpcWindow& window) {
    window.setHandler([&](const IpcMessage& m) -> int32_t {
      // The sender gets the answer 0 whether the record was carried out, refused or ignored;
      // refusals show only in the log.
      if (m.message == WIN_MSG_COPYDATA && handle(m.code, m.data)) window.endLoop(0);
      return 0;
    });
    window.run();
  }

  void stop() {
    char errbuf[kErrSize];
    items_.stop();
    // False when start-up failed before or in web_.start(). In the latter case startWeb() has
    // released web_ itself, so it is not released twice.
    if (webStarted_) {
      web_.stop(errbuf);
      web_.release(errbuf);
    }
  }

 private:
  int startWeb(char* errbuf) {
    std::string root = regText(kWebServerKey, kRegDocumentRoot);
    std::string indexFile = regText(kWebServerKey, kRegDefaultIndexFile);
    // Holds the first missing setting in the order port, root, index file; later ones are not
    // reported.
    const char* missing = nullptr;
    if (regDword(kWebServerKey, kRegWebServerPort, &port_) != 0)
      missing = "error: cannot get web server port.(C1125)\n";
    else if (root.empty())
      missing = "error: cannot get web server root.(C1126)\n";
    else if (indexFile.empty())
      missing = "error: cannot get default index file.(C1127)\n";
    if (missing) {
      snprintf(errbuf, kErrSize, "%s", missing);
      return -1;
    }
    HttpEntries entries;
    entries.runRequest = handleRunRequest;
    entries.clientRequest = handleClientRequest;
    entries.serverRequest = handleServerRequest;
    entries.xmlApiRequest = [](PageConnection& c, const char* query) { return handleXmlApiRequest(c, query); };
    entries.xslSet = [](char* errbuf, const char* query) { return handleXslSet(errbuf, query); };
    entries.thumbnail = thumbnailEntry;
    entries.isMediaKey = mediaKeyEntry;
    entries.sameOriginGate = passesSameOriginGate;
    // Bound to the loopback address, so browsers on other machines cannot connect. Entries, root
    // and folders are set between init() and start(), so they are in place before a request is
    // served.
    if (web_.init(errbuf, "127.0.0.1", port_, kWorkers) != 0) return -1;
    web_.setEntries(entries);
    if (web_.setRoot(errbuf, root.c_str()) != 0) return -1;
    web_.setIconFolder(iconFolderOf(appPath_));
    // No CGI folder as shipped: no program runs unless the user names one.
    std::string cgi = regText(kWebServerKey, kRegCgiFolder);
    if (web_.setCgiFolder(cgi.c_str()) != 0)
      qc_log_print(0, "--- the CGI folder cannot be resolved, no program runs (%s)\n", cgi.c_str());
    web_.setCharsetOptions(2, 2);
    if (web_.start(errbuf) != 0) {
      // The release writes to its own buffer because errbuf still holds the reason from start(),
      // which failed() searches for "bind".
      char ignored[kErrSize];
      web_.release(ignored);
      return -1;
    }
    webStarted_ = true;
    return 0;
  }

  // Logs the text and picks the notice from its wording and stage_. With stage_ 2, "Cannot Bind
  // port" is lowered, holds "bind" and gives IPC_WEB_BIND_FAILED; with stage_ 1 the same text
  // gives IPC_ENGINE_BIND_FAILED. Other texts, or stage_ -1, give IPC_SERVER_START_FAILED.
  // Rewording an error message can therefore change the notice.
  uint32_t failed(const char* text) {
    qc_log_print(0, "--- %s\n", text);
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be in a signed char.
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    uint32_t code = IPC_SERVER_START_FAILED;
    if (lower.find("bind") != std::string::npos) {
      if (stage_ == 1) code = IPC_ENGINE_BIND_FAILED;
      if (stage_ == 2) code = IPC_WEB_BIND_FAILED;
    }
    return code;
  }

  // True for IPC_EXIT.
  bool handle(uint32_t code, const std::string& data) {
    // Item records are decoded in parseItemCommand and only queued here, so this branch does not
    // wait for the index.
    if (isItemCommand(code)) {
      ItemCommand command;
      if (parseItemCommand(code, data, &command) == 0)
        items_.queue(command);
      else
        qc_log_print(0, "--- refused item command %u of %zu bytes\n", code, data.size());
      return false;
    }
    IpcRecord r;
    if (ipcDecode(IpcReceiver::WebServer, code, data.data(), data.size(), &r) != 0) {
      qc_log_print(0, "--- refused record %u of %zu bytes\n", code, data.size());
      return false;
    }
    if (code == IPC_PING) {
      // The number that came with the ping goes back unchanged.
      sendIntNotice(kLauncherWindow, IPC_PONG, r.value);
      return false;
    }
    if (code == IPC_EXIT) {
      char errbuf[kErrSize];
      qc_log_close(errbuf);
      index_.finalize(errbuf);
      return true;
    }
    // A record that decodes but has no action here is ignored without a log line.
    return false;
  }

  ShellIndex& index_;
  // Every worker renders from this one cache: each template is compiled
  // once for the life of the process (until its file changes).
  QspTemplateCache templates_;
  ItemWorker items_;
  HttpServer web_;
  bool webStarted_ = false;
  // -1 until a step fails, 1 when the index client did not start, 2 when the web server did not;
  // set just before failed() reads it.
  int stage_ = -1;
  int32_t port_ = 0;
  std::string appPath_;
};

}  // namespace

int runSearchServer(const char* launchToken, ShellIndex& index, IndexClient& pages) {
  // Without this, writing to a connection the browser has closed would end the process; now the
  // write fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);
  char err[256];
  int lock = ipcTakeInstance(err, sizeof err, kWebServerMutex);
  if (lock < 0) return 0;
  std::string app = regText(kTqvKey, kRegAppPath);
  // The log is opened under "./temp", a relative path, so the folder must change before start().
  if (!app.empty() && chdir(app.c_str()) != 0) app.clear();
  IpcWindow window;
  bool windowOpen = window.open(err, sizeof err, kWebServerWindow) == 0;
  SearchServer server(index, pages);
  // Without a window no exit command could arrive, so start-up is not tried and the general
  // failure notice is used.
  uint32_t failure = !windowOpen ? (uint32_t)IPC_SERVER_START_FAILED : server.start(launchToken);
  if (failure == 0) server.serve(window);
  server.stop();
  window.close();
  if (failure != 0) sendIntNotice(kIndexerWindow, failure, 0);
  // Released last, so a new copy cannot take the lock while this one still holds its port and
  // window.
  close(lock);
  return failure == 0 ? 0 : 1;
}
