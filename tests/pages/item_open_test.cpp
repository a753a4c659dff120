// Opening what was found (cgi_mode 8, ajax_mode 4, 5, 6 and 9) over a
// recording opener: only paths the index holds reach the desktop, each
// kind goes to its opener, failures answer their message, and opened mail
// lands in the private folder as new files only.
#include <sys/stat.h>

#include "tests/pages/page-fixture.h"
#include "webserver/pages/item-open.h"
#include "webserver/pages/local-action-page.h"
#include "websupport/ws-scramble.h"

namespace {

using namespace pagetest;

// Posts open requests through handleRunRequest with this opener in place of the desktop, then
// compares the reply status and the recorded calls. The fixture lays out files on disk and index
// records that deliberately disagree, so a path can be indexed but gone, or present but not
// indexed. Calls pile up in the opener for the length of a test, so a test either clears them
// before a step or counts them across several. Since both opener methods report success, an error
// status comes from the page code.
struct RecordingOpener : DesktopOpener {
  std::vector<std::string> calls;  // "open <arg>" or "show <path>"
  int open(const std::vector<std::string>& args, std::string*) override {
    std::string c = "open";
    for (const std::string& a : args) c += " " + a;
    calls.push_back(c);
    return 0;
  }
  int showItem(const std::string& path, std::string*) override {
    calls.push_back("show " + path);
    return 0;
  }
};

// Puts a path or name into the form the request parameters carry. ObscureText returns a buffer the
// caller must free, so it is copied into the string first.
std::string hex(const std::string& text) {
  char* t = ObscureText(text.c_str());
  std::string out = t;
  free(t);
  return out;
}

class Open : public PageWorld {
 protected:
  RecordingOpener opener;
  std::string files, mopen;
  void SetUp() override {
    PageWorld::SetUp();
    // Services keeps a plain pointer to the fixture's own member, which lives as long as the test
    // does.
    services.opener = &opener;
    std::string run = root + "/run";
    mkdir(run.c_str(), 0700);
    // Points the runtime folder into the scratch root, so saved mail lands under mopen there. It
    // has to be set before the first request that saves mail.
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    mopen = run + "/tqv/mopen";
    files = root + "/files";
    std::filesystem::create_directories(files + "/empty");
    // The blank and the shell characters in this name must arrive at the opener unchanged, as part
    // of one path.
    writeFile("files/a b;$(x).txt", "text");
    writeFile("files/page.html", "<p>");
    writeFile("files/web.url", "[InternetShortcut]\nURL=https://example.com/x\n");
    writeFile("files/bad.url", "[DEFAULT]\nBASEURL=file:///etc/passwd\n");
    // Exists on disk but gets no index record, so requests for it must be refused.
    writeFile("files/not-indexed.txt", "x");
    writeFile("files/mail.eml", "From: a");
    // The ids run from 1 in volume 0, table 0. The last name, gone.txt, is indexed but never
    // written, which makes it the vanished file.
    int id = 1;
    for (const char* name : {"a b;$(x).txt", "page.html", "web.url", "bad.url", "gone.txt"})
      index.addRecord({0, 0, id++, {{"KEY", files + "/" + name}}});
    // Mail records sit in volume 1, table 3. The first is a mail file on disk, the second a
    // message whose text is in BODY, and the third an attachment whose key is the message's key
    // plus a backslash and the file name.
    index.addRecord({1, 3, 1, {{"KEY", files + "/mail.eml"}, {"TYPE", "0"}, {"M_TYPE", "L"}}});
    index.addRecord({1, 3, 2, {{"KEY", "/m/box\\7"}, {"TYPE", "0"}, {"M_TYPE", "O"}, {"BODY", "mail body"}}});
    index.addRecord({1, 3, 3, {{"KEY", "/m/box\\7\\name.msg"}, {"TYPE", "1"}, {"BODY", "attached"}}});
  }
  void TearDown() override {
    // Removed so that no later test in the process inherits a path into this test's scratch
    // folder.
    unsetenv("XDG_RUNTIME_DIR");
    PageWorld::TearDown();
  }
  // Sends one request and returns its status; pass body only when the reply text matters. cgi_mode
  // is always overwritten with 8, so callers choose just the ajax_mode and its parameters.
  int act(std::map<std::string, std::string> params, std::string* body = nullptr) {
    FakeConnection c;
    c.params = std::move(params);
    c.params["cgi_mode"] = "8";
    c.ownFormPost();
    int r = handleRunRequest(c, services);
    if (body) *body = c.body;
    return r;
  }
};

// The statuses separate two refusals: 403 when the index does not vouch for the path, 500 with a
// message when it does but the item cannot be opened. A folder counts as known when an indexed key
// lies below it, so files passes and files/empty, which exists on disk, does not.
TEST_F(Open, OnlyIndexedPathsReachTheOpenerEachByItsKind) {
  struct Case {
    const char* what;
    std::string path, kind;
    int status;
    std::string call;  // "" none
    const char* message;
  } cases[] = {
      {"a document", files + "/a b;$(x).txt", "", 200, "open " + files + "/a b;$(x).txt", ""},
      {"an HTML page", files + "/page.html", "HTML", 200, "open " + files + "/page.html", ""},
      {"a shortcut's https address", files + "/web.url", "URL", 200, "open https://example.com/x", ""},
      {"a shortcut to a file", files + "/bad.url", "URL", 500, "", "파일열기에 실패 하였습니다."},
      {"the folder of a file", files + "/page.html", "FOLDER", 200, "show " + files + "/page.html", ""},
      {"the folder of a vanished file", files + "/gone.txt", "FOLDER", 200, "open " + files, ""},
      {"a folder holding indexed items", files, "FOLDER", 200, "open " + files, ""},
      {"a folder holding none", files + "/empty", "FOLDER", 403, "", ""},
      {"a vanished file", files + "/gone.txt", "", 500, "", "파일이 이동되었거나 삭제되어 파일을 열 수 없습니다."},
      {"an upload", files + "/page.html", "UPLOAD", 500, "", "공유 서버의 파일 관리자는 이 컴퓨터에서 쓸 수 없습니다."},
      {"a file the index does not hold", files + "/not-indexed.txt", "", 403, "", ""},
      {"a program", "/bin/sh", "", 403, "", ""},
      {"a relative path", "files/page.html", "", 403, "", ""},
      {"nothing", "", "", 403, "", ""},
  };
  for (const Case& k : cases) {
    // Both modes must behave alike for every case, so each row runs twice. The calls are cleared
    // each time because the rows share one opener.
    for (const char* mode : {"4", "5"}) {
      opener.calls.clear();
      std::string body;
      EXPECT_EQ(act({{"ajax_mode", mode}, {"open_file_path", hex(k.path)},
                     {"open_file_type", k.kind}}, &body),
                k.status)
          << k.what;
      // Compares the whole list, so a second, unexpected call fails the case as well as a missing
      // one.
      EXPECT_EQ(opener.calls, k.call.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{k.call})
          << k.what;
      if (*k.message) {
        EXPECT_EQ(body, "-1:" + cp(k.message)) << k.what;
      }
    }
  }
}

TEST_F(Open, TheExistenceTestAnswersByStatusForIndexedPathsOnly) {
  for (const char* mode : {"4", "5"}) {
    EXPECT_EQ(act({{"ajax_mode", mode}, {"file_exist_check", "1"},
                   {"open_file_path", hex(files + "/page.html")}}), 200);
    EXPECT_EQ(act({{"ajax_mode", mode}, {"file_exist_check", "1"},
                   {"open_file_path", hex(files + "/gone.txt")}}), 404);
    EXPECT_EQ(act({{"ajax_mode", mode}, {"file_exist_check", "1"},
                   {"open_file_path", hex(files + "/not-indexed.txt")}}), 403);
  }
  // Checking for existence must not open anything, not even for the path that answers 200.
  EXPECT_TRUE(opener.calls.empty());
}

TEST_F(Open, HelpIsTheProductsOwnAndNothingElse) {
  std::string body;
  EXPECT_EQ(act({{"ajax_mode", "9"}, {"open_item", "help.chm"}}), 200);
  EXPECT_EQ(opener.calls, std::vector<std::string>{"open http://127.0.0.1:8642/help/index.html"});
  // This name is recognised but cannot be started here, so it gets 500 and a message, unlike the
  // unknown targets below, which get 403.
  EXPECT_EQ(act({{"ajax_mode", "9"}, {"open_item", "NBWC-FM.exe"}}, &body), 500);
  EXPECT_EQ(body.rfind("-1:", 0), 0u);
  for (const char* target : {"/bin/sh", "https://example.com", "", "../help.chm"})
    EXPECT_EQ(act({{"ajax_mode", "9"}, {"open_item", target}}), 403) << target;
  // The list was not cleared since the help request, so a count of one proves that none of the
  // later targets reached the opener.
  EXPECT_EQ(opener.calls.size(), 1u);
  // Called directly, past the request checks: startProgram itself must turn down an argument that
  // looks like an option and a scheme that runs script.
  EXPECT_EQ(startProgram(opener, "-n"), -1);
  EXPECT_EQ(startProgram(opener, "javascript:alert(1)"), -1);
}

TEST_F(Open, MailIsSavedIntoThePrivateFolderAsNewFilesOnly) {
  // Keeps the attachment's key fixed and varies only the suggested file name, so differences in
  // the result come from the name alone.
  auto attach = [&](const std::string& name) {
    return act({{"ajax_mode", "6"}, {"open_item", hex("/m/box\\7\\name.msg")},
                {"open_mail_type", "ATTACH"}, {"open_mail_name", hex(name)}});
  };
  // Saving the same name three times must leave three files: name.msg, name(1).msg and
  // name(2).msg, none overwritten.
  for (int i = 0; i < 3; i++) ASSERT_EQ(attach("name.msg"), 200);
  std::vector<std::string> want;
  for (const char* n : {"name.msg", "name(1).msg", "name(2).msg"}) {
    struct stat st;
    std::string p = mopen + "/" + n;
    // lstat looks at the entry itself, so a link in place of a regular file would fail the next
    // check.
    ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
    want.push_back("open " + p);
  }
  EXPECT_EQ(opener.calls, want);
  struct stat folder;
  ASSERT_EQ(lstat(mopen.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // A link planted under the next name is passed by, and its target stays.
  writeFile("victim", "keep");
  // Number 3 would be the next free one. The link occupies it, so the save must move on to
  // name(4).msg without writing through the link.
  ASSERT_EQ(symlink((root + "/victim").c_str(), (mopen + "/name(3).msg").c_str()), 0);
  ASSERT_EQ(attach("name.msg"), 200);
  EXPECT_EQ(opener.calls.back(), "open " + mopen + "/name(4).msg");
  std::ifstream victim(root + "/victim");
  std::string kept;
  victim >> kept;
  EXPECT_EQ(kept, "keep");
  // Unsafe names become the fallback name; a message is written as .eml.
  for (const char* name : {"../../x", "-rf", "..", "a/b", "a\x01"}) {
    opener.calls.clear();
    ASSERT_EQ(attach(name), 200) << name;
    ASSERT_EQ(opener.calls.size(), 1u);
    // Only the start of the path is compared, because the five names share one fallback name and
    // repeats receive a number.
    EXPECT_EQ(opener.calls[0].rfind("open " + mopen + "/조렌 데스크톱 검색", 0), 0u)
        << opener.calls[0];
  }
  opener.calls.clear();
  ASSERT_EQ(act({{"ajax_mode", "6"}, {"open_item", hex("/m/box\\7")}, {"open_mail_type", "O"},
                 {"open_mail_name", hex(cp("회의 안건"))}}), 200);
  EXPECT_EQ(opener.calls, std::vector<std::string>{"open " + mopen + "/회의 안건.eml"});
}

TEST_F(Open, MailKeysAndFilesAreCheckedAgainstTheIndex) {
  opener.calls.clear();
  // A mail that is a file of its own is opened where it lies; no copy is made in mopen.
  EXPECT_EQ(act({{"ajax_mode", "6"}, {"open_item", hex(files + "/mail.eml")},
                 {"open_mail_type", "L"}}), 200);
  EXPECT_EQ(opener.calls, std::vector<std::string>{"open " + files + "/mail.eml"});
  // A document's path is no mail file, and a stored mail no path.
  EXPECT_EQ(act({{"ajax_mode", "6"}, {"open_item", hex(files + "/page.html")},
                 {"open_mail_type", "S"}}), 403);
  // The message is indexed, but its record has M_TYPE O, so asking for it as L is refused.
  EXPECT_EQ(act({{"ajax_mode", "6"}, {"open_item", hex("/m/box\\7")}, {"open_mail_type", "L"}}),
            403);
  EXPECT_EQ(act({{"ajax_mode", "6"}, {"open_item", hex("/m/box\\99")}, {"open_mail_type", "O"}}),
            403);
  // Still only the call for mail.eml: none of the refused requests opened anything.
  EXPECT_EQ(opener.calls.size(), 1u);
  // The number goes before the last dot, so a.b.c becomes a.b(2).c. A leading dot does not start
  // an extension, and a name without a dot gets the number at its end.
  EXPECT_EQ(numberedName("abc", 1), "abc(1)");
  EXPECT_EQ(numberedName("a.b.c", 2), "a.b(2).c");
  EXPECT_EQ(numberedName(".profile", 1), ".profile(1)");
  // Blanks and quotes are percent-encoded, while the slashes stay as path separators.
  EXPECT_EQ(fileUri("/a b/\"'.txt"), "file:///a%20b/%22%27.txt");
}

}  // namespace
