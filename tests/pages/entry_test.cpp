// The request entry end to end over a fake connection: page choice, the
// answer's headers, the error page, and the privacy lock with its gate.
#include "tests/pages/page-fixture.h"

#include "webserver/pages/page-factory.h"
#include "websupport/ws-lockstate.h"

namespace {

using pagetest::cp;
using pagetest::FakeConnection;
using pagetest::PageWorld;

// Key of the lock's settings. L1 holds a 16-character state text whose characters 7 and 8, counted
// from 0, spell ON or OF; L2 holds the stored password. The tests write and read both with the
// last argument set to true.
const char kLock[] = "SOFTWARE\\TQV\\Config\\Lock";
// Each list names the variables that one of the dump templates prints as name=value; in this
// order. Tests match neighbouring pairs as one string, such as err_flag=lock;lock_msg1=, so
// reordering a list breaks them.
const std::vector<std::string> kStartVars = {"err_flag",   "lock_msg1", "lock_msg2",
                                             "lock_msg3",  "open_item", "cgi_target",
                                             "page_token", "pl",        "lang",
                                             "tqv_dir"};
const std::vector<std::string> kErrorVars = {"error_message", "err_flag", "lock_msg1",
                                             "lock_msg2",     "lock_msg3", "open_item",
                                             "ui_query",      "cgi_target", "page_token",
                                             "pl",            "lang"};
const std::vector<std::string> kExtVars = {"error_message", "err_flag", "lock_msg1", "lock_msg2",
                                           "lock_msg3", "open_item", "page_token"};

// Base of the tests below: each starts on a fresh set of dump templates, whose output begins with
// start:, error: or exterror:, so the first characters of a body tell which template answered.
class Entry : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    writeDumpTemplates(kStartVars, kErrorVars, kExtVars);
  }
  // Puts the lock on and stores a password for it. A failed ASSERT here leaves only this helper;
  // the calling test goes on.
  void lock(const std::string& password) {
    setText(kLock, "L1", "abcdefgONhijklmn", true);
    ASSERT_EQ(WriteLockHash(password), 0);
  }
  // Cuts the two state characters out of L1. substr throws when L1 is shorter than 7 characters,
  // so L1 must have been written first.
  std::string lockWord() { return getText(kLock, "L1", true).substr(7, 2); }
  int run(FakeConnection& c) { return handleRunRequest(c, services); }
};

TEST_F(Entry, InvalidCgiModesAnswerTheErrorPageWith200) {
  struct Case {
    const char* mode;  // null: no cgi_mode at all
    // The number in the message is the mode as it was parsed: a missing mode reads as -1, and
    // 99999999999, too large for an int, ends at the int maximum 2147483647.
    const char* message;
  } cases[] = {{nullptr, "Invalid cgi mode (-1)"},
               {"11", "Invalid cgi mode (11)"},
               {"-3", "Invalid cgi mode (-3)"},
               {"99999999999", "Invalid cgi mode (2147483647)"}};
  for (const Case& k : cases) {
    FakeConnection c;
    if (k.mode) c.params["cgi_mode"] = k.mode;
    EXPECT_EQ(run(c), 200);
    // rfind with start 0 can match only at the front, so this is a starts-with check.
    EXPECT_EQ(c.body.rfind("error:", 0), 0u) << c.body;
    // The closing semicolon is part of the match; without it a message with extra text behind it
    // would pass too.
    EXPECT_NE(c.body.find(std::string("error_message=") + k.message + ";"), std::string::npos)
        << c.body;
    EXPECT_EQ(c.replyHeaders["Content-Type"], "text/html; charset=euc-kr");
  }
  EXPECT_EQ(index.openHandles(), 0);
}

TEST_F(Entry, EveryAnswerCarriesTheFrameAndReferrerHeaders) {
  // With the lock on, mode 0 is refused while modes 9 and 11 still give their page and their
  // error, so one loop covers three ways of answering.
  lock("pw");
  const char* modes[] = {"9", "11", "0"};  // page, error page, lock refusal
  for (const char* m : modes) {
    FakeConnection c;
    c.params["cgi_mode"] = m;
    run(c);
    EXPECT_EQ(c.replyHeaders["X-Frame-Options"], "DENY") << m;
    EXPECT_EQ(c.replyHeaders["Content-Security-Policy"], PAGE_CONTENT_POLICY) << m;
    EXPECT_EQ(c.replyHeaders["Referrer-Policy"], "no-referrer") << m;
    EXPECT_EQ(c.replyHeaders["X-Content-Type-Options"], "nosniff") << m;
  }
  FakeConnection ext;
  handleClientRequest(ext, services);
  EXPECT_EQ(ext.replyHeaders["X-Frame-Options"], "DENY");
}

TEST_F(Entry, StartPageShowsEvenWhileLocked) {
  lock("pw");
  // The stored tab order 5, 1 must appear after tab 0, which comes first and carries the star:
  // tabs=0*,5,1,;
  setText("SOFTWARE\\TQV\\Config\\View", "V4", "5;1;");
  FakeConnection c;
  c.params["cgi_mode"] = "9";
  // The request asks for target 2, yet the page must show cgi_target=1, so the start page does not
  // take this value over.
  c.params["cgi_target"] = "2";
  EXPECT_EQ(run(c), 200);
  EXPECT_EQ(c.body.rfind("start:", 0), 0u) << c.body;
  EXPECT_NE(c.body.find("cgi_target=1;"), std::string::npos);
  EXPECT_NE(c.body.find("tabs=0*,5,1,;"), std::string::npos) << c.body;
  EXPECT_NE(c.body.find("tqv_dir=" + root + ";"), std::string::npos);
  EXPECT_NE(c.body.find("page_token=" + pageToken() + ";"), std::string::npos);
  EXPECT_EQ(pageToken().size(), 32u);
  EXPECT_TRUE(c.noCache);
  EXPECT_EQ(lockWord(), "ON");
  EXPECT_EQ(index.openHandles(), 0);
}

TEST_F(Entry, StartPageFallsBackToTheErrorTemplate) {
  std::filesystem::remove(root + "/html/index.html");
  FakeConnection c;
  c.params["cgi_mode"] = "9";
  EXPECT_EQ(run(c), 200);
  // The message itself ends in a newline, which therefore stands before the semicolon in the dump.
  EXPECT_NE(c.body.find("error_message=runscript failed\n;"), std::string::npos) << c.body;
}

// A page that fails in a chosen step, for the entry's failure paths.
struct Failing : PageBase {
  // Static because the entry creates the page through the registered factory and a test has no
  // hold on that object. The value carries over from test to test, so set it before each use.
  static inline int runResult = 0;
  // Prints the start template first and reports the failure afterwards, so a failing run has
  // already produced output. The open_item put here comes from the request record, which lets a
  // test see whether the lock gate emptied it.
  int Run(char* errbuf) override {
    store()->put("tqv_dir", getAppPath());
    store()->put("open_item", record()->open_item);
    fillCategoryTabs("", 0);
    runPageScript(pageFilePath(getAppPath(), "html/index.html"));
    // The text is given raw; the error page is expected to show it escaped, as
    // &lt;b&gt;&quot;x&quot;&lt;/b&gt;.
    if (runResult != 0) setPageError(errbuf, "run failed: <b>\"x\"</b>");
    return runResult;
  }
};

TEST_F(Entry, FailuresOfRunInitAndExitReachTheErrorPage) {
  // The registration lasts beyond a single request, so the test takes it back with nullptr at its
  // end. The cast gives the lambda the base pointer as its return type.
  registerRunPage(1, [] { return (PageBase*)new Failing; });
  struct Case {
    int runResult;
    // Names the index call that is to fail with the message; null leaves the index working, so
    // that the failure comes from Run alone.
    const char* failCall;
    const char* message;
  } cases[] = {
      {-1, nullptr, "run failed: &lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      {0, "createHandle", "engine down"},
      {0, "destroyHandle", "close failed"},
  };
  for (const Case& k : cases) {
    Failing::runResult = k.runResult;
    if (k.failCall) index.failCall(k.failCall, k.message);
    FakeConnection c;
    c.params["cgi_mode"] = "1";
    EXPECT_EQ(run(c), 200);
    // Holds for a failing destroyHandle too: by then Run has succeeded and printed its page, but
    // the body must start with error: and not with that output.
    EXPECT_EQ(c.body.rfind("error:", 0), 0u) << c.body;
    EXPECT_NE(c.body.find(std::string("error_message=") + k.message + ";"), std::string::npos)
        << c.body;
    // An empty message switches the failure off again. Otherwise the createHandle failure would
    // still be in force in the destroyHandle case.
    if (k.failCall) index.failCall(k.failCall, "");
  }
  registerRunPage(1, nullptr);
}

// Both modes run the same page class, so the differences in charset and caching can come only from
// the mode.
TEST_F(Entry, ContentTypeAndCacheHeadersFollowTheMode) {
  registerRunPage(5, [] { return (PageBase*)new Failing; });
  registerRunPage(1, [] { return (PageBase*)new Failing; });
  Failing::runResult = 0;
  FakeConnection five, one;
  five.params["cgi_mode"] = "5";
  one.params["cgi_mode"] = "1";
  EXPECT_EQ(run(five), 200);
  EXPECT_EQ(run(one), 200);
  EXPECT_EQ(five.replyHeaders["Content-Type"], "text/html;");
  EXPECT_FALSE(five.noCache);
  EXPECT_EQ(one.replyHeaders["Content-Type"], "text/html; charset=euc-kr");
  EXPECT_TRUE(one.noCache);
  EXPECT_EQ(five.body.rfind("start:", 0), 0u);
  registerRunPage(5, nullptr);
  registerRunPage(1, nullptr);
}

// The lock's answers to a search request, with the password given in each
// way a page or another site can send it.
TEST_F(Entry, LockedSearchAnswersByHowThePasswordCame) {
  // QUERY sends the password without the marks of a form post. The last four kinds start from a
  // complete own post and then spoil it, so each 403 is tied to what was changed.
  enum How { NONE, QUERY, OWN_POST, OTHER_SITE_POST, NO_TOKEN_POST, REFERER_ONLY_POST, NULL_ORIGIN_POST };
  struct Case {
    How how;
    const char* password;
    int status;
    const char* msg2;  // UTF-8, null: no lock texts expected
    const char* word;  // L1's state word afterwards
  } cases[] = {
      {NONE, "", 200, "등록하신 비밀번호를 입력하십시오.", "ON"},
      {QUERY, "secret", 200, "등록하신 비밀번호를 입력하십시오.", "ON"},
      {OWN_POST, "wrong", 200, "잠금설정 비밀번호가 일치하지 않습니다.", "ON"},
      {OWN_POST, "SECRET", 200, "잠금설정 비밀번호가 일치하지 않습니다.", "ON"},
      {OTHER_SITE_POST, "secret", 403, nullptr, "ON"},
      {NO_TOKEN_POST, "secret", 403, nullptr, "ON"},
      {REFERER_ONLY_POST, "secret", 403, nullptr, "ON"},
      {NULL_ORIGIN_POST, "secret", 403, nullptr, "ON"},
  };
  for (const Case& k : cases) {
    // Locks anew for each case, so an earlier case cannot decide the state that a later one starts
    // from.
    lock("secret");
    FakeConnection c;
    c.params = {{"cgi_mode", "0"}, {"cgi_target", "1"}, {"ui_query", "q"}};
    // An empty password means that open_item is not sent at all, rather than sent empty.
    if (*k.password) c.params["open_item"] = k.password;
    if (k.how == OWN_POST) c.ownFormPost();
    if (k.how == OTHER_SITE_POST) {
      c.ownFormPost();
      c.headers["origin"] = "http://127.0.0.3:8000";
      c.headers["sec-fetch-site"] = "cross-site";
    }
    if (k.how == NO_TOKEN_POST) {
      c.ownFormPost();
      c.params.erase("page_token");
    }
    // The next test also posts with origin null but leaves sec-fetch-site alone, and is accepted.
    // Here neither header vouches for the post, so it must be refused.
    if (k.how == NULL_ORIGIN_POST) {
      c.ownFormPost();
      c.headers["origin"] = "null";
      c.headers.erase("sec-fetch-site");
    }
    // The referer names the server itself, and this still must not be enough once the other two
    // headers are gone.
    if (k.how == REFERER_ONLY_POST) {
      c.ownFormPost();
      c.headers.erase("origin");
      c.headers.erase("sec-fetch-site");
      c.headers["referer"] = c.serverOrigin() + "/";
    }
    EXPECT_EQ(run(c), k.status) << k.how;
    EXPECT_EQ(lockWord(), k.word) << k.how;
    if (k.msg2) {
      // Spans err_flag to lock_msg2 in one match and so relies on their order in kErrorVars. The
      // expected texts are UTF-8 literals and pass through cp to get the form the page holds.
      EXPECT_NE(c.body.find("err_flag=lock;lock_msg1=" + cp("잠금설정이 되어 있습니다.") +
                            ";lock_msg2=" + cp(k.msg2) + ";"),
                std::string::npos)
          << k.how << " " << c.body;
      // The password never comes back in the page.
      EXPECT_NE(c.body.find("open_item=;"), std::string::npos) << k.how;
      EXPECT_NE(c.body.find("ui_query=q;"), std::string::npos) << k.how;
    }
    // Checked for the 403 answers as well, which have no lock texts to compare.
    EXPECT_EQ(c.body.find("secret"), std::string::npos) << k.how;
  }
  EXPECT_TRUE(launcher.codes.empty());
  EXPECT_EQ(index.openHandles(), 0);
}

TEST_F(Entry, RightPasswordUnlocksAndTellsTheLauncherADamagedValueOpensNothing) {
  // With the plain test page on mode 0, a body starting with start: proves that the gate let the
  // request through.
  registerRunPage(0, [] { return (PageBase*)new Failing; });
  Failing::runResult = 0;
  lock("secret");
  FakeConnection c;
  c.params = {{"cgi_mode", "0"}, {"open_item", "secret"}};
  c.ownFormPost();
  c.headers["origin"] = "null";  // what a browser sends under no-referrer
  EXPECT_EQ(run(c), 200);
  EXPECT_EQ(c.body.rfind("start:", 0), 0u) << c.body;
  EXPECT_NE(c.body.find("open_item=;"), std::string::npos) << c.body;
  std::string state = getText(kLock, "L1", true);
  // Unlocking changes the word from ON to OF and must keep the text at 16 characters.
  EXPECT_EQ(state.size(), 16u);
  EXPECT_EQ(state.substr(7, 2), "OF");
  EXPECT_EQ(launcher.codes, std::vector<int>{IPC_UNLOCKED});
  // An L2 in the older reversible form, or written by hand, is a damaged
  // setting (the launcher's rule too): its text does not open the lock,
  // the page says why and where to mend it, and the value is kept.
  setText(kLock, "L1", "abcdefgONhijklmn", true);
  setText(kLock, "L2", "secret", true);
  FakeConnection again;
  again.params = {{"cgi_mode", "0"}, {"open_item", "secret"}};
  again.ownFormPost();
  EXPECT_EQ(run(again), 200);
  EXPECT_EQ(lockWord(), "ON");
  EXPECT_NE(again.body.find("lock_msg2=" + cp("저장된 잠금설정 비밀번호가 손상되었습니다.") + ";lock_msg3=" +
                            cp("트레이의 잠금해제에서 새 비밀번호를 등록하세요.") + ";"),
            std::string::npos)
      << again.body;
  EXPECT_EQ(getText(kLock, "L2", true), "secret");
  // Still the single code of the first request, so the second one told the launcher nothing.
  EXPECT_EQ(launcher.codes, std::vector<int>{IPC_UNLOCKED});
  registerRunPage(0, nullptr);
}

TEST_F(Entry, LockExemptionsAndTheLocalActionRefusal) {
  registerRunPage(8, [] { return (PageBase*)new Failing; });
  Failing::runResult = 0;
  lock("secret");
  struct Case {
    const char* ajax;
    const char* item;
    int status;
    // True when the registered page itself must answer, false when the lock or an early refusal
    // answers in its place.
    bool page;
  } cases[] = {{"0", nullptr, 400, false},
               {"10", nullptr, 200, true},
               {"9", "help.chm", 200, true},
               {"9", "NBWC-FM.exe", 200, false},
               {"3", nullptr, 200, false}};
  for (const Case& k : cases) {
    FakeConnection c;
    c.params = {{"cgi_mode", "8"}, {"ajax_mode", k.ajax}};
    if (k.item) c.params["open_item"] = k.item;
    c.ownFormPost();
    EXPECT_EQ(run(c), k.status) << k.ajax;
    // Compares two truth values, so it also fails when the page appears although it should not.
    EXPECT_EQ(c.body.rfind("start:", 0) == 0, k.page) << k.ajax << " " << c.body;
    if (k.status == 400) {
      EXPECT_EQ(c.body, "");
    }
  }
  // The same requests as plain GETs (a link or an element of any site) do
  // not even reach the lock.
  for (const Case& k : cases) {
    FakeConnection c;
    c.params = {{"cgi_mode", "8"}, {"ajax_mode", k.ajax}};
    if (k.item) c.params["open_item"] = k.item;
    // Mode 10 passes as a GET too. The others give 403, even mode 0, which gave 400 as an own
    // post, so the origin check comes before that refusal.
    EXPECT_EQ(run(c), std::string(k.ajax) == "10" ? k.status : 403) << k.ajax;
  }
  EXPECT_EQ(lockWord(), "ON");
  registerRunPage(8, nullptr);
}

TEST_F(Entry, ExternalViewsRefuseWhileLockedEvenWithThePassword) {
  lock("secret");
  for (bool server : {false, true}) {
    FakeConnection c;
    c.params = {{"open_item", "secret"}};
    c.ownFormPost();
    // Both external entries are held to the same rule: a correct password in a proper own post
    // neither opens the view nor changes the lock.
    int r = server ? handleServerRequest(c, services) : handleClientRequest(c, services);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(c.body.rfind("exterror:", 0), 0u) << c.body;
    EXPECT_NE(c.body.find("err_flag=lock;"), std::string::npos);
  }
  EXPECT_EQ(lockWord(), "ON");
  EXPECT_TRUE(launcher.codes.empty());
}

TEST_F(Entry, LockStateIsReadOnlyAtItsOffsets) {
  struct Case {
    const char* state;
    bool locked;
  } cases[] = {{"abcdefgONhijklmn", true}, {"ONcdefgOFhijklmn", false}, {"abcdefgO", false},
               {"", false},                {"abcdefgON", true},        {"abcdefgonhijklmn", false}};
  // Only characters 7 and 8 count, and in capitals. ON at the front does not lock, 8 characters
  // are too few, and 9 are enough.
  for (const Case& k : cases) EXPECT_EQ(LockStateIsOn(k.state) == 1, k.locked) << k.state;
}

}  // namespace
