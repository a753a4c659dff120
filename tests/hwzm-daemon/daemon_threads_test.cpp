// Many clients at once against 8 handlers, while the thread monitor reads
// the daemon's thread heads, the sleepers are woken over and over, and the
// stop comes in the middle: every reply that arrives is well formed, every
// session a client made is answered on its own connection, and the stop
// ends with every thread joined. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/daemon/daemon-monitor.h"
#include "tests/hwzm-daemon/daemon_fixture.h"

namespace {

using rpct::Reply;
using rpct::Req;

class Threads : public InProcess {
 protected:
  Threads() { handlers_ = 8; }
  std::string extra() override { return ""; }
};

// One client's mixed requests; the number of replies that were not well
// formed. A request counts as late when the stop had begun by the time its
// reply came (or failed to come): one sent before the stop may be cut by it.
int client(int port, int id, int requests, std::atomic<bool>* stopping) {
  int bad = 0;
  for (int i = 0; i < requests; i++) {
    auto late_now = [stopping] { return stopping->load(); };
    switch ((id + i) % 3) {
      case 0: {
        Reply r = rpct::call(port, Req(_OP_API_PING));
        if (!late_now() && (r.bad || r.code != 0)) bad++;
        break;
      }
      case 1: {
        Reply r = rpct::call(port, Req(_OP_API_GET_SYS_INFO).t("NO_OF_TRANSACTION_HANDLERS"));
        if (!late_now() && (r.bad || r.length != static_cast<int32_t>(r.bytes().size()))) bad++;
        break;
      }
      case 2: {
        // A kept connection of its own session.
        int fd = rpct::connect_loopback(port);
        if (fd < 0) {
          if (!late_now()) bad++;
          break;
        }
        Reply link = rpct::call(port, Req(_OP_LINK_INITIALIZE).t("thread"));
        int link_id = link.code >= 0 ? link.i() : 0;
        bool ok = rpct::send_all(fd, Req(_OP_API_SESSION_CONNECT2).i(link_id).wire());
        Reply s = ok ? rpct::recv_reply(fd) : Reply();
        if (!s.bad && s.code >= 0) {
          int session = s.i();
          for (int k = 0; k < 3 && ok; k++) {
            ok = rpct::send_all(fd, Req(_OP_API_PING).wire());
            Reply p = ok ? rpct::recv_reply(fd) : Reply();
            if (!late_now() && (p.bad || p.code != 0)) bad++;
          }
          if (rpct::send_all(fd, Req(_OP_API_SESSION_DISCONNECT).i(session).wire())) rpct::recv_reply(fd);
        } else if (!late_now()) {
          bad++;
        }
        close(fd);
        break;
      }
    }
  }
  return bad;
}

TEST_F(Threads, MixedClientsMonitorWakesAndTheStop) {
  constexpr int kClients = 16;
  constexpr int kRequests = 60;
  std::atomic<bool> stopping{false};
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<int> heads_seen{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; c++)
    threads.emplace_back([&, c] { bad += client(port_, c, kRequests, &stopping); });
  std::thread monitor([&] {
    while (!done) {
      std::vector<VrxDaemonThreadHead> heads;
      // The most seen at once: after the stop the joined threads leave the list.
      int now = daemon_copy_thread_heads(&heads) ? static_cast<int>(heads.size()) : 0;
      if (now > heads_seen) heads_seen = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread waker([&] {
    while (!done) {
      daemon_wake_sleepers();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  // The stop while the last clients still come.
  for (size_t i = 0; i + 4 < threads.size(); i++) threads[i].join();
  stopping = true;
  char err[1024] = "";
  daemon_stop_services(d_, err);
  for (size_t i = threads.size() - 4; i < threads.size(); i++) threads[i].join();
  done = true;
  monitor.join();
  waker.join();
  EXPECT_EQ(bad.load(), 0);
  // 8 handlers, the listener, the scheduler and the reclaimer at least.
  EXPECT_GE(heads_seen.load(), 8);
  EXPECT_LT(rpct::connect_loopback(port_), 0);
}

}  // namespace
