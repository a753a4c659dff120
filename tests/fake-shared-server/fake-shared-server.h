// A stand-in for the shared search server, for the page tests (as a class)
// and the browser tests (as the program fake-shared-server).
//
// Invariants:
// - It listens on 127.0.0.2 only, at a port the system picks, so nothing a
//   test proves can come from a server on 127.0.0.1.
// - "/run.run*" is answered by its cgi_mode parameter: 0, 2 and 3 by the
//   fixture "search-<search_category>.xml", 10 by "dup.xml", 118 by
//   "tree.xml", 4 by "preview.txt"; "/run.check*" by "check.txt". A test may
//   name another fixture file for a key (answerWith); a missing file is a
//   404. A path a test gave bytes for (serveBytes) is answered with them,
//   whatever its query. "/run.mul*" (a media file) is answered "media of <open_item>" only
//   when its e_skey is the request key the test named (acceptMediaKey);
//   without it, or with another, 403.
// - Every request line is recorded before anything is answered.
// - It answers at most its request budget and lives at most its life time;
//   then it stops by itself (the port is closed), so that a test that goes
//   wrong ends instead of hanging.
// - A mode changes every answer: closed port (nothing listens), a stall
//   (the request is read and never answered until the client leaves or the
//   server stops), an answer of 600 KB, an HTML page instead of XML.
#ifndef TESTS_FAKE_SHARED_SERVER_FAKE_SHARED_SERVER_H
#define TESTS_FAKE_SHARED_SERVER_FAKE_SHARED_SERVER_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeSharedServer {
 public:
  enum Mode { NORMAL, CLOSED_PORT, STALL, BIG_ANSWER, HTML_PAGE };

  // fixtures: the folder of the answer files. budget: the most requests
  // answered; lifeMs: the longest life, in real milliseconds.
  explicit FakeSharedServer(std::string fixtures, Mode mode = NORMAL, int budget = 20, int lifeMs = 60000);
  ~FakeSharedServer();
  FakeSharedServer(const FakeSharedServer&) = delete;
  FakeSharedServer& operator=(const FakeSharedServer&) = delete;

  const char* address() const { return "127.0.0.2"; }
  int port() const { return port_; }
  // key: "search-<n>", "dup", "tree", "preview" or "check"; file: under the
  // fixture folder.
  void answerWith(const std::string& key, const std::string& file);
  // Any GET of the path (the part before "?") answers these bytes, as
  // "application/xml".
  void serveBytes(const std::string& path, const std::string& bytes);
  // The obscured request key a media request must carry.
  void acceptMediaKey(const std::string& key);
  std::vector<std::string> requestLines();
  void stop();

  // The value of a parameter in a request line ("GET /path?a=b HTTP/1.1"),
  // still percent-encoded; empty when absent.
  static std::string parameter(const std::string& line, const std::string& name);
  // Percent-decoding with '+' as a blank, as a server decodes its query.
  static std::string decode(const std::string& text);

 private:
  void run();
  void serve(int fd);
  std::string answerFor(const std::string& target, std::string* type, int* status);

  std::string fixtures_;
  Mode mode_;
  int budget_;
  int lifeMs_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> paths_;
  std::string mediaKey_;
  std::thread thread_;
};

#endif
