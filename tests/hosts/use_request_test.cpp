// The shared-server use request against a stand-in shared server on
// 127.0.0.1, the address it sends, the adapter it names, and the version
// texts of the about dialog.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/host-reg.h"
#include "hosts/tqv-request.h"
#include "hosts/tqv-about.h"
#include "hosts/tqv-version.h"
#include "platform/registry/reg-store.h"
#include "tests/hosts/tqvi_fixture.h"

namespace {

// Answers every request with one fixed reply and keeps the request lines.
struct FixtureServer {
  // Listening socket, owned by this struct. The loop thread uses it until the join in the
  // destructor, so it is closed only after that.
  int fd = -1;
  // Chosen by the kernel at bind time; the tests write it to F2 so that the request finds this
  // server.
  int port = 0;
  // The complete HTTP response, headers included. It is empty until answer() is called and is read
  // and written under lock.
  std::string reply;
  std::mutex lock;
  // Request lines in order of arrival, guarded by lock and emptied by take().
  std::vector<std::string> requests;
  // Atomic because the test thread sets it while the loop thread reads it without holding lock.
  std::atomic<bool> stopping{false};
  std::thread loop;

  // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads
  // it back. Binding to loopback keeps the server unreachable from other machines.
  FixtureServer() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(fd, (sockaddr*)&a, &n);
    port = ntohs(a.sin_port);
    listen(fd, 8);
    // Started last, since serve() needs a listening socket. A client that connects before the
    // first accept4 waits in the backlog.
    loop = std::thread([this] { serve(); });
  }
  // The order matters: shutdown wakes an accept4 that is blocked, which then fails and ends
  // serve(), so the join returns. Closing first could let the descriptor number be reused while
  // the loop still accepts on it.
  ~FixtureServer() {
    stopping = true;
    shutdown(fd, SHUT_RDWR);
    loop.join();
    close(fd);
  }
  // Content-Length counts the bytes of the body, and Connection: close matches serve(), which ends
  // each connection after one reply.
  void answer(const std::string& status, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock);
    reply = "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  // Swapping under the lock hands over the lines and leaves the list empty, so the next take()
  // sees only requests made since this one.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> out;
    out.swap(requests);
    return out;
  }
  // Handles one connection at a time. It reads up to the blank line that ends the headers, or
  // until the peer closes, and leaves when accept4 fails.
  void serve() {
    while (!stopping) {
      int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string got;
      char buf[4096];
      ssize_t r;
      while (got.find("\r\n\r\n") == std::string::npos && (r = read(c, buf, sizeof buf)) > 0) got.append(buf, r);
      std::string out;
      {
        // The line is recorded before the reply is written, so a test that has its answer finds
        // the request in take(). The write works on a copy, outside the lock.
        std::lock_guard<std::mutex> hold(lock);
        requests.push_back(got.substr(0, got.find("\r\n")));
        out = reply;
      }
      (void)!write(c, out.data(), out.size());
      close(c);
    }
  }
};

// Builds refusals as well as grants, depending on the code. The message goes in unescaped, so it
// must not contain markup characters.
std::string granted(int code, const std::string& message) {
  return "<?xml version=\"1.0\"?><ProxyResponse><ResponseInfo><ReturnCode>" + std::to_string(code) +
         "</ReturnCode><ReturnMessage>" + message + "</ReturnMessage></ResponseInfo></ProxyResponse>";
}

// The marker tells a value that could not be read from one that is present but empty.
std::string text(const char* name) {
  std::string v;
  return readText(kSharedServerKey, name, 1024, &v) ? v : "<none>";
}

// Its first member reappears inside the expected addresses below, so the two must change together.
const std::vector<NetAdapter> kOneAdapter = {{"0A1B2C3D4E5F", true, "203.0.113.7"}};

// Replaces only the adapter list and leaves the other seams at their defaults. The lambda holds
// its own copy, so it outlives the argument.
RequestSeams adapters(std::vector<NetAdapter> list) {
  RequestSeams s;
  s.adapters = [list] { return list; };
  return s;
}

// The cases share one registry and depend on their order: the second grant stores T2, and the four
// refusals after it must leave that in place. The message is split at its first tab only, so
// "T2\tu2\tmore" gives T0 "T2" and U1 "u2\tmore".
TEST(UseRequest, TheAnswersOfTheSharedServer) {
  TempRegistry registry;
  FixtureServer server;
  writeText(kSharedServerKey, "F1", "127.0.0.1");
  writeDword(kSharedServerKey, "F2", server.port);
  struct Case {
    const char* status;
    std::string body;
    bool granted;
    const char* message;
    const char* t0;  // after the answer
    const char* u1;
  } cases[] = {
      {"200 OK", granted(0, "TICKET0123456789TICKET0123456789\tuser-7"), true, "사용신청이 완료되었습니다.",
       "TICKET0123456789TICKET0123456789", "user-7"},
      {"200 OK", granted(4, "T2\tu2\tmore"), true, "사용신청이 완료되었습니다.", "T2", "u2\tmore"},
      {"200 OK", granted(1, "denied"), false, "denied (1)", "T2", "u2\tmore"},
      {"200 OK", granted(0, "no tab here"), false, "invalid result", "T2", "u2\tmore"},
      {"200 OK", "not an answer", false, "invalid result", "T2", "u2\tmore"},
      {"404 Not Found", "", false, "서버에 접속할 수 없습니다. 잠시후 다시 시도해 주십시오.", "T2", "u2\tmore"},
  };
  for (const Case& c : cases) {
    server.answer(c.status, c.body);
    RequestOutcome r = sendUseRequest("홍 길동", "개발팀", "02-123-4567", adapters(kOneAdapter));
    EXPECT_EQ(r.granted, c.granted) << c.body;
    EXPECT_EQ(r.message, c.message) << c.body;
    // Only a failed fetch leaves the dialog open for another try.
    EXPECT_EQ(r.closes, std::string(c.status) == "200 OK") << c.body;
    EXPECT_EQ(text("T0"), c.t0) << c.body;
    EXPECT_EQ(text("U1"), c.u1) << c.body;
    // One call makes exactly one connection, with no retry even after the 404.
    EXPECT_EQ(server.take().size(), 1u);
  }
  // The server gone: the dialog stays open.
  writeDword(kSharedServerKey, "F2", 1);  // nothing listens on port 1
  RequestOutcome r = sendUseRequest("a", "b", "c", adapters(kOneAdapter));
  EXPECT_FALSE(r.closes);
  EXPECT_EQ(r.message, "서버에 접속할 수 없습니다. 잠시후 다시 시도해 주십시오.");
}

TEST(UseRequest, TheAddressItSends) {
  TempRegistry registry;
  FixtureServer server;
  // Code 1 is a refusal, so the calls below store no T0 or U1 that would alter the next expected
  // address.
  server.answer("200 OK", granted(1, "x"));
  writeText(kSharedServerKey, "F1", "127.0.0.1");
  writeDword(kSharedServerKey, "F2", server.port);
  // The key after skey= is T0, the adapter's address and U1 joined without separators.
  std::string prefix = "GET /run.request*?skey=";
  // T0 and U1 missing: 32 "+" and "-1"; the code page's bytes escaped.
  sendUseRequest("홍 길동", "A&B=C", "1", adapters(kOneAdapter));
  std::vector<std::string> got = server.take();
  ASSERT_EQ(got.size(), 1u);
  // The name leaves as six escaped bytes with + for the space. The & and = inside the position
  // become %26 and %3d, so they cannot start a new field.
  EXPECT_EQ(got[0], prefix + std::string(32, '+') +
                        "0A1B2C3D4E5F-1&UserName=%c8%ab+%b1%e6%b5%bf&Position=A%26B%3dC&Contact=1 HTTP/1.1");
  writeText(kSharedServerKey, "T0", "tick et");
  writeText(kSharedServerKey, "U1", "u9");
  struct Case {
    std::vector<NetAdapter> adapters;
    // With two entries the first one wins, whichever IP address it has. An entry whose flag is
    // false, or an empty list, leaves this part of the key empty, and the request is still sent.
    const char* mac;
  } cases[] = {
      {{{"111111111111", true, "172.20.1.5"}}, "111111111111"},
      {{{"222222222222", true, "8.8.8.8"}, {"333333333333", true, "192.168.0.2"}}, "222222222222"},
      {{{"333333333333", true, "192.168.0.2"}, {"222222222222", true, "8.8.8.8"}}, "333333333333"},
      {{{"444444444444", false, "8.8.4.4"}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    sendUseRequest("n", "p", "c", adapters(c.adapters));
    got = server.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], prefix + "tick+et" + c.mac + "u9&UserName=n&Position=p&Contact=c HTTP/1.1");
  }
}

// The server is ready to grant, so a request that slipped through would show up both in take() and
// as a stored T0.
TEST(UseRequest, InputAndSettingsRefusedBeforeAnythingIsSent) {
  TempRegistry registry;
  FixtureServer server;
  server.answer("200 OK", granted(0, "T\tU"));
  struct Case {
    const char* f1;  // null: not set
    int f2;          // -1: not set
    std::string name, position, contact;
    const char* message;
    // Bad input keeps the dialog open so the user can correct it; a missing or unusable setting
    // closes it.
    bool closes;
  } cases[] = {
      {"127.0.0.1", 0, "", "p", "c", "사용자 이름을 입력하세요.", false},
      {"127.0.0.1", 0, "n", "", "c", "소속을 입력하세요.", false},
      {"127.0.0.1", 0, "n", "p", "", "전화번호를 입력하세요.", false},
      {nullptr, 0, "n", "p", "c", "Desktop Server IP가 설정되어 있지 않습니다. IP 설정후 다시 시도해 주십시오.", true},
      {"", 0, "n", "p", "c", "Desktop Server IP가 설정되어 있지 않습니다. IP 설정후 다시 시도해 주십시오.", true},
      {"evil.example/x?", 0, "n", "p", "c", "Desktop Server IP가 설정되어 있지 않습니다. IP 설정후 다시 시도해 주십시오.", true},
      {"127.0.0.1", -1, "n", "p", "c", "Desktop Server PORT가 설정되어 있지 않습니다. PORT 설정후 다시 시도해 주십시오.", true},
      // Escaped, the name no longer fits the address: refused, not cut.
      {"127.0.0.1", 0, std::string(1000, '%') + "가", "p", "c", "입력한 내용이 너무 깁니다. 줄여서 다시 입력해 주십시오.", false},
      {"127.0.0.1", 0, "n", "p", std::string(400, '&'), "입력한 내용이 너무 깁니다. 줄여서 다시 입력해 주십시오.", false},
  };
  for (const Case& c : cases) {
    // The registry outlives each case, so the settings of the previous one are removed before
    // those of this one are written.
    reg_delete_value(nullptr, REG_HKLM, kSharedServerKey, "F1");
    reg_delete_value(nullptr, REG_HKLM, kSharedServerKey, "F2");
    if (c.f1) writeText(kSharedServerKey, "F1", c.f1);
    // The number in f2 is only a switch: 0 stands for the server's real port, not port 0.
    if (c.f2 >= 0) writeDword(kSharedServerKey, "F2", server.port);
    RequestOutcome r = sendUseRequest(c.name, c.position, c.contact, adapters(kOneAdapter));
    EXPECT_EQ(r.message, c.message) << c.name.size();
    EXPECT_EQ(r.closes, c.closes) << c.message;
    EXPECT_FALSE(r.granted);
    EXPECT_TRUE(server.take().empty()) << c.message;
  }
  EXPECT_EQ(text("T0"), "<none>");
  // The longest input that fits is sent whole.
  writeText(kSharedServerKey, "F1", "127.0.0.1");
  writeDword(kSharedServerKey, "F2", server.port);
  // The address with an empty name. The port's digits count towards the limit, so the room left
  // for the name is worked out at run time; each n takes one character, as it needs no escaping.
  std::string fill = "http://127.0.0.1:" + std::to_string(server.port) + "/run.request*?skey=" +
                     std::string(32, '+') + "0A1B2C3D4E5F-1&UserName=&Position=p&Contact=c";
  std::string name(kRequestUrlMax - fill.size(), 'n');
  EXPECT_TRUE(sendUseRequest(name, "p", "c", adapters(kOneAdapter)).granted);
  // The grant above stored "T" and "U". Left there, they would shrink the key from 32 + 12 + 2
  // characters to 1 + 12 + 1, and the longer name would fit after all.
  reg_delete_value(nullptr, REG_HKLM, kSharedServerKey, "T0");
  reg_delete_value(nullptr, REG_HKLM, kSharedServerKey, "U1");
  EXPECT_EQ(sendUseRequest(name + "n", "p", "c", adapters(kOneAdapter)).message,
            "입력한 내용이 너무 깁니다. 줄여서 다시 입력해 주십시오.");
}

// The about text shortens "1.3.004" to "1.3" but shows the build in full. A title needs four
// numbers: the third is padded to three digits, the fourth is dropped, and fewer than four give
// 1.0.001.
TEST(VersionTexts, AboutAndTitle) {
  struct Case {
    const char* version;
    const char* about;
  } about[] = {{"1.3.004", "Version 1.3 (Build : 1.3.004)"},
               {"2.1", "Version 2.1 (Build : 2.1)"},
               {"", "Version  (Build : )"}};
  for (const Case& c : about) EXPECT_EQ(aboutVersionText(c.version), c.about);
  struct Title {
    const char* file;
    const char* title;
  } titles[] = {{"1, 3, 4, 0", "Zoren Desktop Search Ver 1.3.004"},
                {"1, 3", "Zoren Desktop Search Ver 1.0.001"},
                {"", "Zoren Desktop Search Ver 1.0.001"},
                {"2,10,123,9", "Zoren Desktop Search Ver 2.10.123"},
                {"1, 3, 4", "Zoren Desktop Search Ver 1.0.001"}};
  for (const Title& t : titles) EXPECT_EQ(makeVersionTitle(t.file), t.title) << t.file;
  // rfind at position 0 is a starts-with test, so the real version can change without breaking
  // this.
  EXPECT_EQ(makeVersionTitle(kTqvFileVersion).rfind("Zoren Desktop Search Ver ", 0), 0u);
}

// Dialog 100's hidden key: only after more than five clicks on the icon,
// only with Ctrl and Up both held, and the count starts again after it.
TEST(VersionTexts, TheOldAboutDialogsKeyAndThePictureNames) {
  struct Case {
    int clicks;
    bool ctrl, up;
    bool opens;
  } cases[] = {{6, true, true, true}, {5, true, true, false}, {20, true, false, false},
               {20, false, true, false}, {0, true, true, false}};
  for (const Case& c : cases) {
    // A fresh model for each case, so clicks do not carry over.
    OldAboutModel m;
    for (int i = 0; i < c.clicks; i++) m.iconClicked();
    EXPECT_EQ(m.keyPressed(c.ctrl, c.up), c.opens) << c.clicks;
    // A refused key press keeps the count: five clicks stay five, while six are reset to 0 by the
    // opening.
    EXPECT_EQ(m.clicks(), c.opens ? 0 : c.clicks);
  }
  // The name is put in upper case, then gets F when the flag is true and U when it is false.
  EXPECT_EQ(buttonPictureName("OK", false), "OKU");
  EXPECT_EQ(buttonPictureName("Cancel", true), "CANCELF");
  EXPECT_EQ(buttonPictureName("REQ", false), "REQU");
}

}  // namespace
