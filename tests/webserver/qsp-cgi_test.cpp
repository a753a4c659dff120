// The template-variable store: variables and arrays, running template files
// (directly and through the cache of compiled templates, from many threads at
// once), its log, and the CGI request readers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/tqv-test-scratch.h"
#include "webserver/qsp-cache.h"
#include "webserver/qsp-cgi.h"

namespace {

// A scratch folder (tests/tqv-test-scratch.h) with the file helpers of
// these tests.
class TempDir {
 public:
  // Writes `content` to the file `name` in the folder; its path.
  std::string file(const std::string& name, const std::string& content) {
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the path is returned. A name used before has its old content replaced, which the
    // cache test needs to change a page in place.
    std::string p = dir_ / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    return p;
  }
  std::string path(const std::string& name) { return dir_ / name; }

 private:
  TqvScratchDir dir_{"qsp"};
};

std::string slurp(const std::string& path) {
  // A file that can't be opened reads as an empty string, so a log that was never made looks the
  // same as one with no lines.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A QCgi whose diagnostics go to a log file the test reads back.
struct LoggedCgi {
  TempDir& dir;
  std::string log;
  QCgi cgi;
  // Log files are opened for appending, so two objects in one folder would mix their lines under a
  // shared name. The counter gives each object its own, log-0, log-1 and so on.
  explicit LoggedCgi(TempDir& d) : dir(d), log(d.path("log-" + std::to_string(counter()++))) {
    cgi.setLogFile(log.c_str());
  }
  // Reads the whole log while cgi still has it in use, so the exact comparisons in the tests cover
  // every line since construction, including lines that should not be there.
  std::string diag() const { return slurp(log); }
  // A plain int without a lock: create LoggedCgi objects from the test's own thread only. The
  // threaded test uses bare QCgi objects.
  static int& counter() {
    static int n = 0;
    return n;
  }
};

TEST(QCgi, VariablesKeepTheirTypes) {
  TempDir dir;
  LoggedCgi l(dir);
  QCgi& cgi = l.cgi;
  cgi.put("text", std::string("abc"));
  cgi.put("cstr", "12xy");
  // The length is passed because the value holds a zero byte; as a C string it would end after
  // "a".
  cgi.put("bytes", "a\0b", 3);
  cgi.put("num", (int32_t)-5);
  cgi.put("flag", true);
  cgi.put("over", "text first");
  cgi.put("over", (int32_t)7);  // replaces the text, type and all

  std::string s;
  EXPECT_TRUE(cgi.get("text", s));
  EXPECT_EQ(s, "abc");
  EXPECT_TRUE(cgi.get("bytes", s));
  EXPECT_EQ(s, std::string("a\0b", 3));
  // A text is read as a number from its leading digits, so "12xy" gives 12 and the rest is
  // ignored.
  int32_t i = 0;
  EXPECT_TRUE(cgi.get("cstr", i));
  EXPECT_EQ(i, 12);
  EXPECT_FALSE(cgi.get("missing", s));
  // The typed getters read texts only: "over" now holds the number 7, and even the integer getter
  // refuses it and logs a line.
  EXPECT_FALSE(cgi.get("over", i));
  EXPECT_FALSE(cgi.get("flag", s));
  // Room for two characters and the closing zero, so "abc" is cut to "ab" and the call still
  // succeeds.
  char buf[3] = "zz";
  EXPECT_TRUE(cgi.get("text", buf, sizeof buf));
  EXPECT_STREQ(buf, "ab");
  // Only this buffer form logs a missing name. The string form above failed silently, which is why
  // the log has one "not found" line, and has it last.
  EXPECT_FALSE(cgi.get("missing", buf, sizeof buf));
  EXPECT_EQ(l.diag(),
            "QCgi::get(over): not string type\nQCgi::get(flag): not string type\n"
            "QCgi::get(missing): not found\n");

  std::vector<std::string> names, texts;
  // Seven puts above leave six variables, as "over" was put twice. Names come back sorted, and
  // each text stands at the index of its name.
  EXPECT_EQ(cgi.listVariables(names, texts), 6);
  EXPECT_EQ(names, (std::vector<std::string>{"bytes", "cstr", "flag", "num", "over", "text"}));
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("a\0b", 3), "12xy", "true", "-5", "7", "abc"}));
  std::ostringstream os;
  QCgi small;
  small.put("b", (int32_t)1);
  small.put("a", "x");
  small.debug(os);
  EXPECT_EQ(os.str(), "===== QCgi::debug =====\n  [a] = x\n  [b] = 1\n========== end ========\n");
}

TEST(QCgi, ArraysAreDeclaredOnceAndBounded) {
  TempDir dir;
  LoggedCgi l(dir);
  QCgi& cgi = l.cgi;
  EXPECT_TRUE(cgi.declareArray("a", 2, 3));
  // Indexes start at 0, so (1, 2) is the last cell of a 2 by 3 array; row 2 and column 3 below are
  // each one too far.
  EXPECT_TRUE(cgi.putArray("a", 1, 2, "last"));
  EXPECT_FALSE(cgi.declareArray("a", 5, 5));
  EXPECT_FALSE(cgi.putArray("a", 2, 0, "x"));
  EXPECT_FALSE(cgi.putArray("a", 0, 3, "x"));
  EXPECT_FALSE(cgi.putArray("b", 0, 0, "x"));
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The cell limit has to be checked on a
  // wider product, or this array would pass as empty.
  EXPECT_FALSE(cgi.declareArray("huge", 1 << 16, 1 << 16));
  // Still 2 rows: the refused second declaration with 5 by 5 changed neither the size nor, as the
  // next check shows, the cells.
  EXPECT_EQ(cgi.arrays().at("a").rows(), 2);
  EXPECT_EQ(*cgi.arrays().at("a").cell(1, 2), "last");
  EXPECT_EQ(l.diag(),
            "QCgi::declareArray: duplicate name 'a'\nVMArrayData::set: bad index\n"
            "VMArrayData::set: bad index\nQCgi::putArray: array 'b' not declared\n"
            "QCgi::declareArray: array 'huge' has more than 4194304 cells\n");
  // A name may be a variable and an array at once.
  cgi.put("a", "v");
  std::string s;
  EXPECT_TRUE(cgi.get("a", s));
}

TEST(QCgi, RunScriptAppendsThePage) {
  TempDir dir;
  LoggedCgi l(dir);
  QCgi& cgi = l.cgi;
  cgi.put("who", "<you>");
  cgi.declareArray("rows", 2, 1);
  cgi.putArray("rows", 0, 0, "r0");
  cgi.putArray("rows", 1, 0, "r1");
  std::string page = dir.file("page.html",
                              "Hi <%= encodeHtml(@who) %>\n<% i = 0; while (i < @rows.rows) %>"
                              "[<%= @rows[i][0] %>]<% i++; end %>");
  std::string out = "kept:";
  EXPECT_TRUE(cgi.runScript(page.c_str(), &out));
  EXPECT_EQ(out, "kept:Hi &lt;you&gt;\n[r0][r1]");

  // A second run starts without the first one's locals.
  std::string uses = dir.file("uses.html", "<%= i %>");
  out.clear();
  // The page compiles, since i is a local and not an @ name; it fails only when run, hence the
  // "aborted at pc" line.
  EXPECT_FALSE(cgi.runScript(uses.c_str(), &out));
  EXPECT_EQ(l.diag(), "PSHV: var 'i' is undefined\naborted at pc=1\n");

  // A template that does not compile leaves the output as it was.
  std::string bad = dir.file("bad.html", "x<%= @nope %>");
  out = "before";
  EXPECT_FALSE(cgi.runScript(bad.c_str(), &out));
  EXPECT_EQ(out, "before");

  std::string missing = dir.path("missing.html");
  out = "";
  // Unlike a page that fails to compile, a file that can't be opened writes an error page with its
  // own header into the output.
  EXPECT_FALSE(cgi.runScript(missing.c_str(), &out));
  EXPECT_EQ(out, "Content-type: text/plain\n\nQCgi::runScript: cannot open file '" + missing + "'\n");
}

// Without an output text the page, header first, goes to standard output.
TEST(QCgi, RunScriptWritesToStandardOutput) {
  TempDir dir;
  std::string page = dir.file("p.html", "<%= encodeHtml(@v) %>|<% write(1 + 1); %>|");
  std::string missing = dir.path("none.html");
  std::string captured = dir.path("stdout");
  // Empties the buffer first; otherwise earlier test output still waiting in it would end up in
  // the captured file.
  fflush(stdout);
  int saved = dup(1);
  int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Checked before descriptor 1 is replaced, because a failed ASSERT returns at once and would
  // leave standard output redirected.
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  QCgi cgi;
  cgi.put("v", "<&>");
  cgi.setHeader("Content-type: text/html");
  // Results are kept in variables and checked after standard output is restored, as a failure
  // message printed now would go into the captured file.
  bool ran = cgi.runScript(page.c_str(), nullptr);
  QCgi quiet;
  quiet.setLogFile(dir.path("log").c_str());
  bool ranMissing = quiet.runScript(missing.c_str(), nullptr);
  // Must come before the dup2 back, or page text still buffered would go to the real standard
  // output and be missing from the capture.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(ranMissing);
  EXPECT_EQ(slurp(captured), "Content-type: text/html\n&lt;&amp;&gt;|2|Content-type: text/plain\n\n"
                             "QCgi::runScript: cannot open file '" + missing + "'\n");
}

TEST(QCgi, HeaderGetsOneLineEndWhenItLacksOne) {
  TempDir dir;
  std::string page = dir.file("p.html", "body");
  // A header that ends in a line feed, with or without a carriage return, is kept as it is. The
  // empty and the one-character header get no line end.
  const struct {
    const char* header;
    const char* out;
  } cases[] = {
      {"", "body"},
      {"X: 1", "X: 1\nbody"},
      {"X: 1\r\n", "X: 1\r\nbody"},
      {"X: 1\n", "X: 1\nbody"},
      {"X", "Xbody"},
  };
  for (const auto& c : cases) {
    QCgi cgi;
    cgi.setHeader(c.header);
    std::string out;
    EXPECT_TRUE(cgi.runScript(page.c_str(), &out));
    EXPECT_EQ(out, c.out) << c.header;
  }
}

// The log is the object's own: the process's standard error is neither
// reopened nor redirected, and it gets none of the logged lines.
TEST(QCgi, LogFileLeavesStandardErrorAlone) {
  TempDir dir;
  struct stat before, after;
  // Taken before the capture starts, since the capture itself puts another file on descriptor 2.
  // Device and inode together identify the file, so both are compared later.
  ASSERT_EQ(fstat(2, &before), 0);
  testing::internal::CaptureStderr();
  std::string log = dir.path("tqv.log");
  {
    QCgi cgi;
    cgi.setLogFile(log.c_str());
    std::string s;
    cgi.put("n", (int32_t)1);
    EXPECT_FALSE(cgi.get("n", s));
  }
  QCgi other;
  other.setLogFile(log.c_str());  // appends
  EXPECT_FALSE(other.putArray("x", 0, 0, "v"));
  std::string captured = testing::internal::GetCapturedStderr();
  ASSERT_EQ(fstat(2, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
  EXPECT_EQ(captured, "");
  // The first object's line is still there, so the second one opened the same log without
  // truncating it.
  EXPECT_EQ(slurp(log), "QCgi::get(n): not string type\nQCgi::putArray: array 'x' not declared\n");

  // Without a log, and with one that can't be opened, nothing is redirected.
  QCgi nowhere;
  // The parent folder does not exist, so the log can't be opened. The line is then not sent to
  // standard error instead, unlike with an object that was given no log.
  nowhere.setLogFile((dir.path("no-such-dir") + "/x.log").c_str());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(nowhere.putArray("x", 0, 0, "v"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  QCgi plain;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(plain.putArray("y", 0, 0, "v"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "QCgi::putArray: array 'y' not declared\n");
}

TEST(QspCache, CompilesOnceAndFollowsTheFile) {
  TempDir dir;
  std::string page = dir.file("c.html", "v1 <%= @x %>");
  QspTemplateCache cache;
  QspDiag diag{-1, nullptr};
  QspCacheStatus st;
  auto first = cache.get(page.c_str(), diag, st);
  ASSERT_EQ(st, QSP_CACHE_OK);
  // The same pointer as before means the program came from the cache and was not compiled again.
  EXPECT_EQ(cache.get(page.c_str(), diag, st), first);

  QCgi a, b;
  // One compiled program serves both objects, though x is a text in one and a number in the other;
  // types are looked up at run time.
  a.put("x", "A");
  b.put("x", (int32_t)2);
  std::string oa, ob;
  EXPECT_TRUE(a.runScript(cache, page.c_str(), &oa));
  EXPECT_TRUE(b.runScript(cache, page.c_str(), &ob));
  EXPECT_EQ(oa, "v1 A");
  EXPECT_EQ(ob, "v1 2");

  // The names are checked against each page that runs it.
  LoggedCgi none(dir);
  std::string out;
  EXPECT_FALSE(none.cgi.runScript(cache, page.c_str(), &out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(none.diag(), "error near line 1.\nx: not a server-defined variable\n");

  // A changed file is compiled again; the program handed out earlier lives on.
  dir.file("c.html", "version 2 <%= @x %>");
  // The first entry is the access time, the second the modification time, set to one second after
  // the epoch. The file's time thus changes even if both writes fall within one clock tick.
  struct timespec ts[2] = {{0, UTIME_NOW}, {1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), ts, 0), 0);
  auto second = cache.get(page.c_str(), diag, st);
  ASSERT_NE(second, first);
  EXPECT_EQ(first->texts[0], "v1 ");
  oa.clear();
  EXPECT_TRUE(a.runScript(cache, page.c_str(), &oa));
  EXPECT_EQ(oa, "version 2 A");

  dir.file("c.html", "<%= broken");
  ts[1] = {2, 0};
  ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), ts, 0), 0);
  // A page that no longer compiles gives null, not the program cached from its last good version.
  EXPECT_EQ(cache.get(page.c_str(), diag, st), nullptr);
  EXPECT_EQ(st, QSP_CACHE_COMPILE_FAILED);
  EXPECT_EQ(cache.get(dir.path("gone.html").c_str(), diag, st), nullptr);
  EXPECT_EQ(st, QSP_CACHE_CANNOT_OPEN);
}

// Thirty threads compile and run at once, each its own page, directly and
// through one shared cache; every page comes out whole and its own.
TEST(QspCache, ThirtyThreadsCompileAndRunAtOnce) {
  TempDir dir;
  std::string page = dir.file(
      "t.html", "<% i = 0; while (i < @items.rows) %><%= @id %>:<%= encodeHtml(@items[i][0]) %>;"
                "<% i++; end %>");
  QspTemplateCache cache;
  constexpr int kThreads = 30, kRounds = 20;
  // One slot for each thread, sized before any starts, so threads write without a lock and the
  // vector never moves. The checks run in the main thread after the joins.
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // t is captured by value because the loop goes on changing it. The rest is by reference, and
    // outlives the threads since all are joined below.
    threads.emplace_back([&, t] {
      std::string expect;
      QCgi cgi;
      cgi.put("id", (int32_t)t);
      // Row counts run from 1 to 5, so mixed-up pages differ in length too. Thread 7 has 3 rows,
      // "<700>" to "<702>", and expects "7:&lt;700&gt;;" first.
      cgi.declareArray("items", t % 5 + 1, 1);
      for (int r = 0; r < t % 5 + 1; r++) {
        cgi.putArray("items", r, 0, "<" + std::to_string(t * 100 + r) + ">");
        expect += std::to_string(t) + ":&lt;" + std::to_string(t * 100 + r) + "&gt;;";
      }
      for (int round = 0; round < kRounds; round++) {
        // Fresh strings in each round, because runScript appends to what is already there.
        std::string direct, cached;
        bool ok = cgi.runScript(page.c_str(), &direct) && cgi.runScript(cache, page.c_str(), &cached);
        if (!ok || direct != expect || cached != expect) {
          results[t] = "thread " + std::to_string(t) + " got '" + direct + "' / '" + cached + "'";
          return;
        }
      }
      results[t] = "ok";
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(results[t], "ok");
}

TEST(QCgi, GetRequestsAndCookies) {
  QCgi cgi;
  CgiEnvironment env;
  env.requestMethod = "get";
  env.queryString = "a=1&a=2&b&=5&c=%41%2&d=x+y&e=%e%b0";
  env.httpCookie = "s=1; t=2;u=3; =9; v%20w=%7e";
  ASSERT_TRUE(cgi.parse(env));
  std::vector<std::string> names, texts;
  cgi.listVariables(names, texts);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // The last "a" wins, "b" without "=" is empty, and "=5" has no name and is dropped. "%2" lacks a
  // digit at the end of its value and stays. "%e%" is taken as a pair: 14 * 16 + (37 - 48) = 213,
  // or 0xd5, and "b0" follows as text.
  EXPECT_EQ(texts, (std::vector<std::string>{"2", "", "A%2", "x y", std::string("\xd5") + "b0"}));
  std::string v;
  EXPECT_TRUE(cgi.getCookie("s", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(cgi.getCookie("t", v));
  // Cookies are split at a semicolon followed by a space, so ";u=3" stays part of t and no cookie
  // u exists.
  EXPECT_EQ(v, "2;u=3");
  EXPECT_TRUE(cgi.getCookie("v w", v));
  EXPECT_EQ(v, "~");
  EXPECT_FALSE(cgi.getCookie("u", v));
  // Read once: a second parse changes nothing.
  env.queryString = "z=1";
  EXPECT_TRUE(cgi.parse(env));
  EXPECT_FALSE(cgi.get("z", v));
}

TEST(QCgi, UrlDecodingTakesHexUnchecked) {
  QCgi cgi;
  CgiEnvironment env;
  // "%zz" is ('Z' - 55) * 17 mod 256; "%4%" is 4 * 16 + ('%' - 48).
  env.queryString = "k=%41%6a%zz%4%";
  ASSERT_TRUE(cgi.parseGet(env));
  std::string v;
  ASSERT_TRUE(cgi.get("k", v));
  // Letters count as upper case, so z is 90 - 55 = 35 and "%zz" is 35 * 17 = 595, which leaves 83,
  // 'S'. "%4%" is 64 + 37 - 48 = 53, '5'. The whole value is "AjS5".
  EXPECT_EQ(v, std::string("Aj") + (char)(35 * 17 % 256) + (char)(4 * 16 + '%' - 48));
}

TEST(QCgi, PostBodiesAndRequestErrors) {
  TempDir dir;
  LoggedCgi l(dir);
  char body[] = "a=1&b=2";
  FILE* in = fmemopen(body, strlen(body), "r");
  CgiEnvironment env;
  env.requestMethod = "POST";
  // Only the first five bytes, "a=1&b", are read, so b exists but is empty.
  env.contentLength = "5";
  ASSERT_TRUE(l.cgi.parse(env, in));
  fclose(in);
  std::string v;
  EXPECT_TRUE(l.cgi.get("a", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(l.cgi.get("b", v));
  EXPECT_EQ(v, "");

  // A body shorter than its length, and a length beyond 32 bits, read to the end.
  char shortBody[] = "x=9";
  in = fmemopen(shortBody, strlen(shortBody), "r");
  env.contentLength = "99999999999999";
  // Calls parsePost directly, because parse reads a request only once for an object and this one
  // has had its turn.
  EXPECT_TRUE(l.cgi.parsePost(env, in));
  fclose(in);
  EXPECT_TRUE(l.cgi.get("x", v));
  EXPECT_EQ(v, "9");

  // A new object for each failing request, all appending to the log of l, so its lines appear in
  // the order of the calls.
  QCgi m, n, o, p;
  m.setLogFile(l.log.c_str());
  n.setLogFile(l.log.c_str());
  o.setLogFile(l.log.c_str());
  p.setLogFile(l.log.c_str());
  EXPECT_FALSE(m.parse(CgiEnvironment{}));
  CgiEnvironment multi;
  multi.requestMethod = "POST";
  // The type is matched in any letter case and with parameters after it. It is checked before the
  // length, which is not set here.
  multi.contentType = "Multipart/Form-Data; boundary=x";
  EXPECT_FALSE(n.parse(multi));
  EXPECT_FALSE(o.parseGet(CgiEnvironment{}));
  EXPECT_FALSE(p.parsePost(CgiEnvironment{}));
  EXPECT_EQ(l.diag(),
            "parse: REQUEST_METHOD not found\nmultipart not supported\n"
            "parseGet: QUERY_STRING not found\nparsePost: CONTENT_LENGTH not found\n");
}

TEST(QCgi, ReadEnvLoadsAssignments) {
  TempDir dir;
  std::string longValue(600, 'v');
  std::string f = dir.file("env", "QSP_T_A=1\n;QSP_T_B=2\n\nQSP_T_C=x=y\r\nQSP_T_L=" + longValue +
                                      "\nQSP_T_D=after");
  // Clears any value inherited from the environment, so the null check below proves that the line
  // starting with ";" was skipped.
  unsetenv("QSP_T_B");
  ASSERT_TRUE(QCgi::readEnv(f.c_str()));
  EXPECT_STREQ(getenv("QSP_T_A"), "1");
  EXPECT_EQ(getenv("QSP_T_B"), nullptr);
  // Only the first "=" splits name from value, and the carriage return before the line feed is
  // dropped.
  EXPECT_STREQ(getenv("QSP_T_C"), "x=y");
  // A line is cut at 510 characters, name included: 8 for "QSP_T_L=" leave 502 of the 600. The
  // cut-off rest does not disturb the next line, which also lacks a line end.
  EXPECT_EQ(strlen(getenv("QSP_T_L")), 510u - strlen("QSP_T_L="));
  EXPECT_STREQ(getenv("QSP_T_D"), "after");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(QCgi::readEnv(dir.path("none").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("readEnv: cannot open file '"), std::string::npos);
}

}  // namespace
