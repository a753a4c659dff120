// The CGI runner: a program of the CGI folder runs for a same-origin POST
// carrying the page token, with its environment, its input and its limits;
// nothing else runs, and without a folder nothing runs at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sys/sy-clock.h"
#include "tests/webserver/http-fixture.h"
#include "webserver/http-cgi.h"

namespace {

using httptest::Answer;
using httptest::ServerFixture;

HttpEntries gatedEntries() {
  HttpEntries e = httptest::stubEntries();
  e.sameOriginGate = [](const PageConnection& c) { return c.paramsFromBody() && c.getParam("page_token") == "tok"; };
  return e;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void writeProgram(const std::string& path, const std::string& script, mode_t mode = 0755) {
  httptest::writeFile(path, "#!/bin/sh\n" + script);
  chmod(path.c_str(), mode);
}

std::string post(const ServerFixture& f, const std::string& target, const std::string& body,
                 const std::string& extra = "") {
  return f.get(target, "Sec-Fetch-Site: same-origin\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extra +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n",
               "POST") +
         body;
}

TEST(HttpCgi, VariableNamesAndTheSortedBlock) {
  const struct {
    const char* header;
    const char* name;
  } names[] = {{"accept-language", "HTTP_ACCEPT_LANGUAGE"}, {"X-a_b", "HTTP_X_A_B"}, {"host", "HTTP_HOST"}};
  for (const auto& n : names) EXPECT_EQ(makeCgiVariableName(n.header), n.name);

  std::vector<std::string> block;
  addCgiVariable(block, "b", "1");
  addCgiVariable(block, "A", "1");
  addCgiVariable(block, "a", "1");  // equal without regard to case: after
  addCgiVariable(block, "C", "0");
  addCgiVariable(block, "b", "0");  // smaller: before the first "b"
  EXPECT_EQ(block, (std::vector<std::string>{"A=1", "a=1", "b=0", "b=1", "C=0"}));
}

// The program's view of its run: its arguments, folder, input and
// environment (the shell that runs it adds PWD and the like; the
// variables checked are the server's).
TEST(HttpCgi, AProgramOfTheFolderRunsWithItsEnvironmentAndInput) {
  ServerFixture f(2, CHECK_ALL, gatedEntries(), "", "cgi");
  ASSERT_TRUE(f.ok) << f.error;
  std::string folder = f.root + "/cgi";
  writeProgram(folder + "/run.sh",
               "printf '%s\\n' \"$#\" \"$@\" > args.out\npwd > pwd.out\nenv > env.out\ncat > stdin.out\necho output\n");
  std::string body = "page_token=tok&x=1";
  Answer a = f.exchange(post(f, "/cgi/run.sh?a=1&b", body, "Accept-Language: ko\r\nProxy: http://evil/\r\n"), 10000);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(readText(folder + "/args.out"), "1\na=1&b\n");
  char real[PATH_MAX];
  ASSERT_NE(realpath(folder.c_str(), real), nullptr);
  EXPECT_EQ(readText(folder + "/pwd.out"), std::string(real) + "\n");
  EXPECT_EQ(readText(folder + "/stdin.out"), body);
  std::string env = "\n" + readText(folder + "/env.out");
  for (const std::string& line : std::vector<std::string>{
           "SERVER_SOFTWARE=QWS/1.0", "GATEWAY_INTERFACE=CGI/1.1", "SERVER_PROTOCOL=HTTP/1.1",
        "SERVER_PORT=" + std::to_string(f.port), "REQUEST_METHOD=POST", "SCRIPT_NAME=/cgi/run.sh",
        "QUERY_STRING=a=1&b", "REMOTE_ADDR=127.0.0.1", "REMOTE_HOST=127.0.0.1", "CONTENT_LENGTH=18",
        "HTTP_ACCEPT_LANGUAGE=ko", "HTTP_HOST=" + f.host(), "HTTP_SEC_FETCH_SITE=same-origin"}) {
    EXPECT_NE(env.find("\n" + line + "\n"), std::string::npos) << line << " in" << env;
  }
  EXPECT_EQ(env.find("HTTP_PROXY"), std::string::npos) << env;
  // Nothing of the server's own environment reaches it.
  EXPECT_EQ(env.find("\nPATH="), std::string::npos) << env;
  EXPECT_EQ(env.find("\nHOME="), std::string::npos) << env;
}

// A program that runs past the limit, or writes past the output limit, is
// ended; the request is answered and the server goes on.
TEST(HttpCgi, ProgramsAreEndedAtTheirLimits) {
  {
    SyClockSpeedScope speed(100);  // the 30 s run lasts 300 ms
    ServerFixture f(2, CHECK_ALL, gatedEntries(), "", "cgi");
    ASSERT_TRUE(f.ok) << f.error;
    std::string folder = f.root + "/cgi";
    writeProgram(folder + "/sleep.sh", "echo $$ > pid.out\nexec sleep 1000\n");
    Answer a = f.exchange(post(f, "/cgi/sleep.sh", "page_token=tok"), 20000);
    EXPECT_EQ(a.status, 200);
    pid_t pid = atoi(readText(folder + "/pid.out").c_str());
    ASSERT_GT(pid, 0);
    // Ended and reaped before the answer.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(f.exchange(f.get("/run.run*?cgi_mode=1")).status, 200);
  }
  // At the real clock, so that only the output limit can end it first; it
  // writes a megabyte past the limit, more than a pipe holds, so it is
  // still writing when the limit is seen.
  ServerFixture f(2, CHECK_ALL, gatedEntries(), "", "cgi");
  ASSERT_TRUE(f.ok) << f.error;
  std::string folder = f.root + "/cgi";
  writeProgram(folder + "/loud.sh", "head -c " + std::to_string(HTTP_CGI_OUTPUT_MAX + (1 << 20)) +
                                        " /dev/zero\necho done > after.out\n");
  EXPECT_EQ(f.exchange(post(f, "/cgi/loud.sh", "page_token=tok"), 20000).status, 200);
  EXPECT_FALSE(exists(folder + "/after.out"));
}

struct RefusalCase {
  const char* name;
  std::string request;
  int status;
};

// Nothing runs but a program of the folder, owned by this user and
// writable by no one else, for a same-origin POST with the page token.
TEST(HttpCgi, NothingElseRuns) {
  ServerFixture f(2, CHECK_ALL, gatedEntries(), "", "cgi");
  ServerFixture bare(2, CHECK_ALL, gatedEntries());
  ASSERT_TRUE(f.ok && bare.ok) << f.error << bare.error;
  std::string folder = f.root + "/cgi";
  TqvScratchDir outsideDir("http");
  const std::string& outside = outsideDir.path();
  const std::string mark = "touch \"$0.ran\"\n";
  writeProgram(outside + "/out.sh", mark);
  writeProgram(folder + "/ok.sh", mark);
  writeProgram(folder + "/shared.sh", mark, 0775);
  writeProgram(folder + "/plain.sh", mark, 0644);
  writeProgram(f.root + "/top.sh", mark);
  mkdir((folder + "/sub").c_str(), 0755);
  writeProgram(folder + "/sub/deep.sh", mark);
  ASSERT_EQ(symlink((outside + "/out.sh").c_str(), (folder + "/link.sh").c_str()), 0);
  ASSERT_EQ(symlink((f.root + "/top.sh").c_str(), (folder + "/near.sh").c_str()), 0);
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    writeProgram(folder + "/theirs.sh", mark);
    ASSERT_EQ(chown((folder + "/theirs.sh").c_str(), 65534, 65534), 0);
  }
  mkdir((bare.root + "/cgi").c_str(), 0755);
  writeProgram(bare.root + "/cgi/ok.sh", mark);

  const std::string token = "page_token=tok";
  std::vector<RefusalCase> cases = {
      {"a link out of the root", post(f, "/cgi/link.sh", token), 404},
      {"a link out of the folder", post(f, "/cgi/near.sh", token), 404},
      {"writable by the group", post(f, "/cgi/shared.sh", token), 403},
      {"not executable", post(f, "/cgi/plain.sh", token), 403},
      {"outside the folder", post(f, "/top.sh", token), 404},
      {"in a folder of the folder", post(f, "/cgi/sub/deep.sh", token), 404},
      {"without the token", post(f, "/cgi/ok.sh", "x=1"), 403},
      {"a wrong token", post(f, "/cgi/ok.sh", "page_token=bad"), 403},
      {"cross-site", f.get("/cgi/ok.sh", "Sec-Fetch-Site: cross-site\r\nContent-Length: 14\r\n", "POST") + token, 403},
      {"a GET with a query", f.get("/cgi/ok.sh?" + token, "Sec-Fetch-Site: same-origin\r\n"), 403},
      {"the program as a file", f.get("/cgi/ok.sh"), 404},
      {"no folder set", post(bare, "/cgi/ok.sh", token), 404},
  };
  if (asRoot) cases.push_back({"another user's", post(f, "/cgi/theirs.sh", token), 403});
  for (const RefusalCase& c : cases) {
    const ServerFixture& server = c.name == std::string("no folder set") ? bare : f;
    Answer a = server.exchange(c.request);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, "") << c.name;
  }
  for (const std::string& p : std::vector<std::string>{outside + "/out.sh", folder + "/shared.sh", folder + "/plain.sh", f.root + "/top.sh",
                               folder + "/sub/deep.sh", folder + "/ok.sh", folder + "/theirs.sh",
                               bare.root + "/cgi/ok.sh"}) {
    EXPECT_FALSE(exists(p + ".ran")) << p << " ran";
  }
  // Without a folder a query on the file is still the file, as before.
  EXPECT_EQ(bare.exchange(bare.get("/cgi/ok.sh?x=1")).status, 200);
  // The one that may run does.
  EXPECT_EQ(f.exchange(post(f, "/cgi/ok.sh", token)).status, 200);
  EXPECT_TRUE(exists(folder + "/ok.sh.ran"));
}

}  // namespace
