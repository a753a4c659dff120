#include "webserver/http-cgi.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/proc/proc-spawn.h"
#include "sys/sy-clock.h"
#include "webserver/http-connection.h"
#include "webserver/http-static.h"
#include "websupport/qc-log.h"
#include "websupport/ws-sock.h"

using namespace qws;

namespace {

// The longest single wait of the run's loop, so the limit is seen soon.
constexpr int64_t kRunSliceMs = 200;
constexpr size_t kCopyBlock = 64 * 1024;

// Owned by this user and writable by no one else.
bool isOursAlone(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool validHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

int pollWait(int64_t clockMs) {
  int64_t us = sy_clock_real_us(std::max<int64_t>(1, clockMs));
  return static_cast<int>(std::max<int64_t>(1, (us + 999) / 1000));
}

bool writeWhole(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The temporary file of the output: unlinked, so the system deletes it
// with its last descriptor.
int makeOutputFile() {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = std::string(dir) + "/CGIXXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

unsigned int cgiThreadMain(void* connection) {
  // A program that ends before it took its body makes the write fail with
  // EPIPE; the signal stays on this thread, blocked, and goes with it.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  return static_cast<unsigned int>(CGIThread(*static_cast<HttpConnection*>(connection)));
}

}  // namespace

int resolveCgiProgram(const std::string& realRoot, const std::string& cgiFolder, std::string_view urlPath,
                      std::string& program) {
  if (cgiFolder.empty()) return -1;
  StaticFile file;
  int r = openUnderRoot(realRoot, urlPath, file);
  if (r != 0) return -1;
  size_t slash = file.path.rfind('/');
  if (slash == std::string::npos || file.path.compare(0, slash, cgiFolder) != 0 || slash != cgiFolder.size())
    return -1;
  struct stat folder, st;
  if (stat(cgiFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || !isOursAlone(folder)) return -2;
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || !isOursAlone(st) || (st.st_mode & S_IXUSR) == 0)
    return -2;
  program = file.path;
  return 0;
}

std::string makeCgiVariableName(std::string_view headerName) {
  std::string name = "HTTP_";
  for (char c : headerName) {
    if (c == '-') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name += c;
  }
  return name;
}

void addCgiVariable(std::vector<std::string>& block, const std::string& name, const std::string& value) {
  std::string text = name + "=" + value;
  auto at = std::find_if(block.begin(), block.end(),
                         [&](const std::string& t) { return strcasecmp(t.c_str(), text.c_str()) > 0; });
  block.insert(at, std::move(text));
}

std::vector<std::string> makeCgiEnvironment(HttpConnection& connection) {
  HttpRequest& r = connection.request();
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  host[sizeof host - 1] = '\0';
  std::vector<std::string> block;
  addCgiVariable(block, "SERVER_SOFTWARE", "QWS/1.0");
  addCgiVariable(block, "SERVER_NAME", host);
  addCgiVariable(block, "GATEWAY_INTERFACE", "CGI/1.1");
  addCgiVariable(block, "SERVER_PROTOCOL", "HTTP/1.1");
  addCgiVariable(block, "SERVER_PORT", std::to_string(connection.serverPort()));
  addCgiVariable(block, "REQUEST_METHOD", r.methodText);
  addCgiVariable(block, "SCRIPT_NAME", r.path);
  addCgiVariable(block, "QUERY_STRING", r.hasQuery ? r.queryText : std::string());
  addCgiVariable(block, "REMOTE_ADDR", r.peerAddress);
  addCgiVariable(block, "REMOTE_HOST", r.peerAddress);
  addCgiVariable(block, "REMOTE_PORT", std::to_string(r.peerPort));
  if (!r.body.empty()) addCgiVariable(block, "CONTENT_LENGTH", std::to_string(r.body.size()));
  for (const auto& [name, value] : r.headers) {
    // A header name with '=' or a control byte would make another variable,
    // and HTTP_PROXY is a proxy setting to many programs.
    if (!validHeaderName(name) || strcasecmp(name.c_str(), "proxy") == 0) continue;
    if (value.find('\0') != std::string::npos) continue;
    addCgiVariable(block, makeCgiVariableName(name), value);
  }
  return block;
}

int ProcessCGI(HttpConnection& connection, const std::string& fullPath) {
  connection.setCgiPath(fullPath);
  int out = makeOutputFile();
  if (out < 0) {
    qc_log_print(QC_LOG_SYSTEM, "ProcessCGI: the output file cannot be made (%d)\n", errno);
    return 500;
  }
  connection.setCgiOutput(out);
  char errbuf[WS_ERRBUF_SIZE];
  WorkerThread* thread = nullptr;
  if (CreateWorkerThread(errbuf, &thread, cgiThreadMain, &connection) != 0) {
    qc_log_print(QC_LOG_SYSTEM, "ProcessCGI: %s\n", errbuf);
    connection.setCgiOutput(-1);
    return 200;
  }
  // The run ends by its limit, so this wait is bounded and the thread never
  // outlives the connection it reads.
  WaitWorkerThread(nullptr, thread);
  qc_log_print(QC_LOG_SYSTEM, "ProcessCGI: CGIThread is done\n");
  return 200;
}

int CGIThread(HttpConnection& connection) {
  const std::string& program = connection.cgiPath();
  qc_log_print(QC_LOG_SYSTEM, "CGIThread: Created (%s)\n", program.c_str());
  HttpRequest& r = connection.request();
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    connection.setCgiOutput(-1);
    return 1;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    connection.setCgiOutput(-1);
    return 1;
  }
  std::vector<std::string> argv{program};
  if (r.hasQuery && !r.queryText.empty()) argv.push_back(r.queryText);
  std::vector<std::string> block = makeCgiEnvironment(connection);
  std::vector<char*> envp;
  for (std::string& t : block) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::string folder = program.substr(0, program.rfind('/') + 1);
  ProcSpawnOptions options;
  options.cwd = folder.c_str();
  options.stdinFd = in[0];
  options.stdoutFd = out[1];
  options.stderrFd = out[1];
  options.envp = envp.data();
  char err[128];
  pid_t pid = -1;
  int rc = procSpawn(err, sizeof err, argv, options, &pid);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    qc_log_print(QC_LOG_SYSTEM, "CGIThread: %s (%s)\n", err, program.c_str());
    close(in[1]);
    close(out[0]);
    connection.setCgiOutput(-1);
    return 1;
  }
  // The body goes in as the program takes it, its output comes out, both
  // within the run's limit; the input is closed once the body is in, so a
  // program that reads to the end of its input ends.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  const std::string& body = r.body;
  size_t fed = 0;
  int stdinFd = in[1];
  if (body.empty()) {
    close(stdinFd);
    stdinFd = -1;
  }
  int64_t written = 0;
  int64_t deadline = sy_clock_ms() + HTTP_CGI_RUN_MS;
  const char* ended = nullptr;
  std::string block64(kCopyBlock, '\0');
  int outFd = out[0];
  while (outFd >= 0) {
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) {
      ended = "the run passed its time limit";
      break;
    }
    pollfd fds[2] = {{outFd, POLLIN, 0}, {stdinFd, POLLOUT, 0}};
    int n = poll(fds, stdinFd >= 0 ? 2 : 1, pollWait(std::min(left, kRunSliceMs)));
    if (n < 0 && errno != EINTR) {
      ended = "the run cannot be watched";
      break;
    }
    if (n <= 0) continue;
    if (stdinFd >= 0 && fds[1].revents != 0) {
      ssize_t w = (fds[1].revents & POLLOUT) ? write(stdinFd, body.data() + fed, body.size() - fed) : -1;
      if (w > 0) fed += static_cast<size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == body.size()) {
        close(stdinFd);
        stdinFd = -1;
      }
    }
    if (fds[0].revents != 0) {
      ssize_t got = read(outFd, block64.data(), block64.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(outFd);
        outFd = -1;
        break;
      }
      if (written + got > HTTP_CGI_OUTPUT_MAX) {
        ended = "the output passed its limit";
        break;
      }
      if (!writeWhole(connection.cgiOutput(), block64.data(), static_cast<size_t>(got))) {
        ended = "the output cannot be kept";
        break;
      }
      written += got;
    }
  }
  // A program past a limit is killed before its pipes close: a closed
  // output would first end only what writes to it, and the program could
  // go on to its next step before the kill.
  if (ended != nullptr) kill(pid, SIGKILL);
  if (stdinFd >= 0) close(stdinFd);
  if (outFd >= 0) close(outFd);
  if (ended != nullptr)
    qc_log_print(QC_LOG_SYSTEM, "CGIThread: %s; the program is ended (%s)\n", ended, program.c_str());
  // The output is closed, so the program ends soon (or was killed); what
  // is left of the run's time bounds the wait, then it is killed.
  int status = 0;
  if (procWaitExit(pid, std::max<int64_t>(0, deadline - sy_clock_ms()), &status) == 0) {
    kill(pid, SIGKILL);
    qc_log_print(QC_LOG_SYSTEM, "CGIThread: the run passed its time limit; the program is ended (%s)\n",
                 program.c_str());
    procWaitExit(pid, HTTP_CGI_RUN_MS, &status);
  }
  CGIDone(connection);
  return 0;
}

int CGIDone(HttpConnection& connection) {
  qc_log_print(QC_LOG_SYSTEM, "CGIDone: CGIDone is called\n");
  int fd = connection.cgiOutput();
  // The output was written straight to the file; only its place moves.
  if (fd >= 0) lseek(fd, 0, SEEK_SET);
  return 0;
}
