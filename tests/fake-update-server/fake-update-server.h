// A stand-in for the update server, for the update tests and benchmarks (as
// a class) and for trying the update programs by hand (as the program
// fake-update-server): the four scripts answered from a fixture tree that
// the caller has signed.
//
//   Update.cgi                    the check answer ("OK\r\n": an update)
//   Update2.cgi ... Command=LIST  "OK", the version, then each file of the
//                                 tree ("\" between folders) and its size,
//                                 tabs between; the tree's update.manifest
//                                 and update.sig among them
//   Update2.cgi ... Command=FILE  the listed file's bytes
//   Update3.cgi, ErrorLog.cgi     "OK"
//
// Invariants:
// - It listens on 127.0.0.1 only, at a port the system picks.
// - Every request line is recorded before anything is answered.
// - It answers at most its request budget and lives at most its life time;
//   then it stops by itself (the port is closed), so that a test that goes
//   wrong ends instead of hanging. A file it trickles stops with it.
// - The failures an update must survive are asked for one by one: a closed
//   port (nothing listens), another check or list answer, a file's bytes
//   replaced (longer, shorter, changed), a name left out of the list or
//   added to it, a listed size other than the file's, and a file trickled
//   a byte at a time.
#ifndef TESTS_FAKE_UPDATE_SERVER_FAKE_UPDATE_SERVER_H
#define TESTS_FAKE_UPDATE_SERVER_FAKE_UPDATE_SERVER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeUpdateServer {
 public:
  enum Mode { NORMAL, CLOSED_PORT };

  // tree: the signed fixture tree; version: the list's version; budget:
  // the most requests answered; lifeMs: the longest life, in real
  // milliseconds.
  FakeUpdateServer(std::string tree, std::string version, int budget = 100, int lifeMs = 60000,
                   Mode mode = NORMAL);
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  // "http://127.0.0.1:<port>", the value of update_url.
  std::string url() const;
  int port() const { return port_; }
  void stop();

  // The answer of the check.
  void checkAnswer(const std::string& body);
  // The list's whole answer instead of the tree's.
  void listWith(const std::string& body);
  // The bytes served for a listed name (the list keeps its size).
  void serveInstead(const std::string& listed, const std::string& bytes);
  // The list leaves a name out, names one more (with its bytes), or gives
  // a name another size than its bytes'.
  void unlist(const std::string& listed);
  void listAlso(const std::string& listed, const std::string& bytes);
  void listSize(const std::string& listed, long long size);
  // The file is sent a byte every intervalMs (real milliseconds) after a
  // header announcing its whole length.
  void trickle(const std::string& listed, int intervalMs);
  // Called on the server's thread with each request line, after it was
  // recorded and before it is answered (set before the first request).
  void onRequest(std::function<void(const std::string& line)> seen);
  // How the last trickle ended: "" (none began), "client left", "sent
  // whole" or "server stopped".
  std::string trickleEnd();

  std::vector<std::string> requestLines();
  // The request targets after the scripts' folder ("Update.cgi?...").
  std::vector<std::string> requests();

  // A query value of a target or request line, still percent-encoded;
  // empty when absent.
  static std::string parameter(const std::string& target, const std::string& name);
  // Percent-decoding with "+" as a blank, as a server decodes its query.
  static std::string decode(const std::string& text);

 private:
  std::string listAnswer();
  std::string answerFor(const std::string& target);
  void run();
  void serve(int fd);
  void sendTrickled(int fd, const std::string& head, const std::string& body, int intervalMs);

  std::string tree_, version_;
  int budget_, lifeMs_;
  int fd_ = -1;
  int port_ = 0;
  std::mutex lock_;  // everything below it
  std::string check_ = "OK\r\n", list_;
  std::map<std::string, std::string> files_, instead_;
  std::map<std::string, long long> sizes_;
  std::map<std::string, int> trickled_;
  std::vector<std::string> order_, unlisted_;
  std::vector<std::string> lines_;
  std::string trickleEnd_;
  std::function<void(const std::string&)> seen_;
  std::chrono::steady_clock::time_point end_;  // of its life
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

#endif
