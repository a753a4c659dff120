// The page base: binding, rendering with the highlight markers, the page
// log; and the launcher notice over the window socket.
#include "tests/pages/page-fixture.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <thread>

#include "platform/window/win-socket.h"
#include "webserver/pages/page-base.h"

namespace {

using pagetest::PageWorld;

// Run does nothing, so the tests drive Init, rendering, logging and Exit themselves, one step at a
// time.
struct Bare : PageBase {
  int Run(char*) override { return 0; }
};

class Base : public PageWorld {};

TEST_F(Base, InitNeedsStoreAndRecordAndOpensOneHandle) {
  Bare page;
  page.bindServices(services);
  // The old text shows that a failing Init overwrites the buffer; the later check for an empty
  // string shows that a good Init clears the failure message.
  char errbuf[PAGE_ERRBUF_SIZE] = "old";
  RequestRecord rec;
  EXPECT_EQ(page.Init(errbuf, nullptr, &rec, 0), -1);
  EXPECT_STREQ(errbuf, "cannot alloc instance.\n");
  // Init turns down the missing store before it opens a handle, so the failed call leaves nothing
  // for Exit to release.
  EXPECT_EQ(index.callCount("createHandle"), 0);
  QCgi store;
  EXPECT_EQ(page.Init(errbuf, &store, &rec, 0), 0);
  EXPECT_STREQ(errbuf, "");
  EXPECT_EQ(index.openHandles(), 1);
  EXPECT_EQ(page.Exit(errbuf), 0);
  EXPECT_EQ(index.openHandles(), 0);
}

TEST_F(Base, RenderingTurnsMarkersIntoBoldOnlyOnSuccess) {
  writeFile("html/a.html", "<%= encodeHtml(@t) %>");
  writeFile("html/bad.html", "<%= encodeHtml(@missing) %>@@TQVHL_OP@@");
  Bare page;
  page.bindServices(services);
  QCgi store;
  RequestRecord rec;
  char errbuf[PAGE_ERRBUF_SIZE];
  ASSERT_EQ(page.Init(errbuf, &store, &rec, 0), 0);
  // The markers pass through encodeHtml unchanged and become tags only afterwards. The "<" from
  // the text is therefore escaped to &lt; while the bold tags stay real markup.
  store.put("t", "x @@TQVHL_OP@@w<@@TQVHL_CL@@ y");
  EXPECT_EQ(page.runPageScript(root + "/html/a.html"), 0);
  EXPECT_EQ(page.getPageText(), "x <b>w&lt;</b> y");
  EXPECT_EQ(page.runPageScript(root + "/html/none.html"), -1);
  // rfind with position 0 is a starts-with test: after a failed render the page text is a
  // plain-text reply with its own header line.
  EXPECT_EQ(page.getPageText().rfind("Content-type: text/plain", 0), 0u);
  // A good render after the failed one replaces the error text completely.
  EXPECT_EQ(page.runPageScriptLogged((root + "/html/a.html").c_str()), 0);
  EXPECT_EQ(page.getPageText(), "x <b>w&lt;</b> y");
  page.Exit(errbuf);
  EXPECT_EQ(page.getPageText(), "");
}

// The log lands in <app_path>/temp (made on demand) whatever the working
// folder is.
TEST_F(Base, PageLogWritesOnlyWithTheFlagUnderTheAppPath) {
  std::string cwd = std::filesystem::current_path();
  // From here a log path taken relative to the working folder would create html/temp, which the
  // last check of this test rules out.
  std::filesystem::current_path(root + "/html");
  // Flag 0 has to run first, because the log file made with flag 1 would still be there to spoil
  // the check that none exists.
  for (int flag : {0, 1}) {
    Bare page;
    page.bindServices(services);
    QCgi store;
    RequestRecord rec;
    char errbuf[PAGE_ERRBUF_SIZE];
    ASSERT_EQ(page.Init(errbuf, &store, &rec, flag), 0);
    page.log("one %d\n", flag);
    page.log("two\n");
    page.Exit(errbuf);
    EXPECT_EQ(std::filesystem::exists(root + "/temp/tqv.log"), flag == 1);
  }
  std::ifstream f(root + "/temp/tqv.log");
  std::stringstream text;
  text << f.rdbuf();
  // The working folder belongs to the whole process, so it is put back before TearDown deletes the
  // scratch folder it points into.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(text.str(), "one 1\ntwo\n");
  EXPECT_FALSE(std::filesystem::exists(root + "/html/temp"));
}

TEST_F(Base, AppPathAndConfigFile) {
  EXPECT_EQ(PageBase::getAppPath(), root);
  EXPECT_EQ(PageBase::getConfigFilePath(), "");
  setText("SOFTWARE\\TQV", "cfg_file", "/etc/x.conf");
  EXPECT_EQ(PageBase::getConfigFilePath(), "/etc/x.conf");
}

// The launcher's window socket, played by the test: it records the code and
// the data of one notice and answers 0.
TEST_F(Base, LauncherNoticeReachesTheWindowSocket) {
  std::string run = root + "/run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  const char* old = getenv("XDG_RUNTIME_DIR");
  // The value is copied because the setenv below may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  // Nothing listens on the socket yet, so the notice reports that there is no window.
  EXPECT_EQ(windowLauncherNotice().notifyUi(IPC_UNLOCKED), NOTIFY_NO_WINDOW);

  std::string path = win_socket_path("TQV");
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, (struct sockaddr*)&a, sizeof a), 0);
  // Listening before the notice is sent lets the connection wait in the queue even if the thread
  // has not reached accept.
  ASSERT_EQ(listen(fd, 4), 0);
  uint32_t code = 0;
  std::string data;
  std::thread window([&] {
    int c = accept(fd, nullptr, nullptr);
    if (win_read_copydata(c, 2000, &code, &data) == 0) win_write_answer(c, 0, 2000);
    close(c);
  });
  Bare page;  // the default launcher of a page is the window socket
  EXPECT_EQ(page.notifyUi(IPC_UNLOCKED), 0);
  // The thread writes code and data by reference, so they may be read only after the join.
  window.join();
  close(fd);
  EXPECT_EQ(code, 999u);
  EXPECT_EQ(data, std::string(260, '\0'));
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
