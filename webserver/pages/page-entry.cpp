// The request entries: one request's store, record and page from start to
// answer, with the privacy lock between the page's Init and its Run.
#include "webserver/pages/page-entry.h"

#include <memory>
#include <mutex>

#include "platform/config/registry-config.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"
#include "websupport/ws-reg.h"
#include "platform/registry/reg-hive.h"
#include "webserver/pages/action-confirm.h"
#include "webserver/pages/page-error.h"
#include "webserver/pages/page-factory.h"
#include "webserver/pages/page-gate.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/page-text.h"

namespace {

enum EntryKind { ENTRY_RUN, ENTRY_CLIENT, ENTRY_SERVER };
enum LockOutcome { LOCK_PASS, LOCK_REFUSE, LOCK_FORBIDDEN };

std::mutex g_servicesLock;
PageServices g_services;

PageServices withDefaults(const PageServices& given) {
  PageServices s = given;
  if (s.index == nullptr) s.index = &unavailableIndexClient();
  if (s.launcher == nullptr) s.launcher = &windowLauncherNotice();
  if (s.opener == nullptr) s.opener = &spawnDesktopOpener();
  if (s.templates == nullptr) s.templates = &pageTemplateCache();
  return s;
}

void putLockTexts(QCgi& store, const char* second, const char* third) {
  static const std::string locked = toPageText("잠금설정이 되어 있습니다.");
  store.put("lock_msg1", locked);
  store.put("lock_msg2", toPageText(second));
  store.put("lock_msg3", toPageText(third));
  store.put("err_flag", "lock");
}

void putPrompt(QCgi& store) { putLockTexts(store, "등록하신 비밀번호를 입력하십시오.", ""); }

// The password check of a locked run request; on success L1 reads "OF",
// the launcher is told, and open_item no longer holds the password.
LockOutcome checkPassword(PageConnection& conn, const PageServices& sv, RequestRecord& rec,
                          QCgi& store, PageBase& page, bool* prompted) {
  // A password is taken only from the body of a form post: in a query text it
  // would land in the address bar, the history, the logs and Referer headers.
  std::string given = conn.paramsFromBody() ? rec.open_item : std::string();
  if (given.empty()) {
    putPrompt(store);
    *prompted = true;
    return LOCK_REFUSE;
  }
  if (!passesSameOriginGate(conn)) return LOCK_FORBIDDEN;
  // The lock's one rule, as the launcher's: a damaged stored password
  // opens nothing, and only a new one set at the tray mends it.
  LockOpenResult open = CheckLockOpen(given);
  if (open == LOCK_OPEN_DAMAGED) {
    page.log("%s", kLockDamagedLog);
    putLockTexts(store, "저장된 잠금설정 비밀번호가 손상되었습니다.", "트레이의 잠금해제에서 새 비밀번호를 등록하세요.");
    return LOCK_REFUSE;
  }
  if (open != LOCK_OPEN_ALLOWED) {
    putLockTexts(store, "잠금설정 비밀번호가 일치하지 않습니다.", "확인 후 다시 입력하세요.");
    return LOCK_REFUSE;
  }
  WriteLockState(0);
  sv.launcher->notifyUi(IPC_UNLOCKED);
  rec.open_item.clear();
  return LOCK_PASS;
}

LockOutcome applyPrivacyLock(PageConnection& conn, const PageServices& sv, EntryKind kind,
                             RequestRecord& rec, QCgi& store, PageBase& page, bool* prompted) {
  if (kind == ENTRY_RUN && rec.cgi_mode == 8 && rec.ajax_mode == 10) return LOCK_PASS;
  if (!ReadLockIsOn() || rec.cgi_mode == 9) return LOCK_PASS;
  if (kind != ENTRY_RUN) {
    putPrompt(store);
    return LOCK_REFUSE;
  }
  // The product's own help stays open while locked.
  if (rec.cgi_mode == 8 && rec.ajax_mode == 9 && rec.open_item == "help.chm") return LOCK_PASS;
  return checkPassword(conn, sv, rec, store, page, prompted);
}

PageBase* makePage(EntryKind kind, const RequestRecord& rec, char* errbuf) {
  if (kind == ENTRY_RUN && (rec.cgi_mode < 0 || rec.cgi_mode >= PAGE_MODE_COUNT)) {
    setPageError(errbuf, "Invalid cgi mode (%d)", rec.cgi_mode);
    return nullptr;
  }
  PageBase* page = kind == ENTRY_RUN ? makeRunPage(rec.cgi_mode)
                                     : makeExternalPage(kind == ENTRY_SERVER);
  if (page == nullptr) setPageError(errbuf, "cannot allocate instance. type:'%d'.\n", rec.cgi_mode);
  return page;
}

int runEntry(PageConnection& conn, const PageServices& given, EntryKind kind) {
  PageServices sv = withDefaults(given);
  addPageSecurityHeaders(conn);
  RequestRecord rec;
  QCgi store;
  char errbuf[PAGE_ERRBUF_SIZE] = "";
  char scratch[PAGE_ERRBUF_SIZE] = "";
  bool prompted = false;
  int32_t logFlag = 0;
  if (readRegistryInt(kEtcKey, kRegUseLog, &logFlag) && logFlag != 0) {
    std::string log = PageBase::getLogFilePath();
    if (!log.empty()) store.setLogFile(log.c_str());
  }
  if (kind == ENTRY_RUN) {
    store.put("pl", "1");
    store.put("lang", "Ko");
  }
  for (const char* name : {"lock_msg1", "lock_msg2", "lock_msg3", "err_flag"}) store.put(name, "");
  store.put("page_token", pageToken());
  readRequest(conn, errbuf, rec);
  if (kind == ENTRY_RUN) store.put("cgi_target", rec.cgi_target);
  // The local actions that change state, open or test something run only
  // for our own pages' posts; a refused one does nothing at all.
  if (kind == ENTRY_RUN && rec.cgi_mode == 8 && localActionNeedsGate(rec.ajax_mode) &&
      !passesSameOriginGate(conn)) {
    // An open link followed by hand (the XML answer's addresses) gets the
    // page that asks for the post; nothing opens from the GET itself.
    if (!conn.paramsFromBody() && isConfirmableAction(rec)) return confirmLocalAction(conn, sv, rec, store);
    return refuseForbidden(conn);
  }

  std::unique_ptr<PageBase> page(makePage(kind, rec, errbuf));
  bool failed = page == nullptr;
  if (!failed) {
    page->bindServices(sv);
    failed = page->Init(errbuf, &store, &rec, logFlag) != 0;
  }
  if (!failed) {
    LockOutcome lock = applyPrivacyLock(conn, sv, kind, rec, store, *page, &prompted);
    if (lock == LOCK_FORBIDDEN) {
      page->Exit(scratch);
      return refuseForbidden(conn);
    }
    failed = lock == LOCK_REFUSE;
    if (failed) page->Exit(scratch);
  }
  if (!failed) {
    int r = page->Run(errbuf);
    if (kind == ENTRY_RUN && rec.cgi_mode == 8 && (r == 200 || r == 404)) {
      page->Exit(scratch);
      return r;
    }
    if (kind == ENTRY_RUN && rec.cgi_mode == 8 && r == LOCAL_ACTION_REFUSED) {
      page->Exit(scratch);
      return refuseForbidden(conn);
    }
    // A failed local action answers its status text with the failure's
    // status, so neither the page script nor anyone else takes it for done.
    if (kind == ENTRY_RUN && rec.cgi_mode == 8 && r == LOCAL_ACTION_FAILED) {
      conn.addHeader("Content-Type", "text/plain; charset=euc-kr");
      conn.addNoCacheHeaders();
      conn.setBodyText(page->getPageText().c_str());
      conn.setBodyKind(BODY_MEMORY);
      page->Exit(scratch);
      return LOCAL_ACTION_FAILED;
    }
    if (r != 0) {
      page->Exit(scratch);
      failed = true;
    }
  }
  if (!failed) {
    bool run = kind == ENTRY_RUN;
    conn.addHeader("Content-Type",
                   run && rec.cgi_mode == 5 ? "text/html;" : "text/html; charset=euc-kr");
    int m = rec.cgi_mode;
    if (!run || m == 1 || m == 6 || m == 7 || m == 8 || m == 9) conn.addNoCacheHeaders();
    conn.setBodyText(page->getPageText().c_str());
    conn.setBodyKind(BODY_MEMORY);
    conn.addHeader("Content-Security-Policy", page->contentPolicy().c_str());
    failed = page->Exit(errbuf) != 0;
    if (!failed) return 200;
  }
  // Failure path.
  if (kind == ENTRY_RUN && rec.cgi_mode == 8 && rec.ajax_mode == 0 && prompted) return 400;
  fillCategoryTabs(errbuf, store, rec);
  if (kind == ENTRY_RUN) printErrorPage(conn, errbuf, store, *sv.templates);
  else printExtErrorPage(conn, errbuf, store, *sv.templates);
  return 200;
}

}  // namespace

void setPageServices(const PageServices& services) {
  std::lock_guard<std::mutex> hold(g_servicesLock);
  g_services = services;
}

static PageServices currentServices() {
  std::lock_guard<std::mutex> hold(g_servicesLock);
  return g_services;
}

PageServices pageServices() { return withDefaults(currentServices()); }

int handleRunRequest(PageConnection& conn, const PageServices& s) { return runEntry(conn, s, ENTRY_RUN); }
int handleClientRequest(PageConnection& conn, const PageServices& s) {
  return runEntry(conn, s, ENTRY_CLIENT);
}
int handleServerRequest(PageConnection& conn, const PageServices& s) {
  return runEntry(conn, s, ENTRY_SERVER);
}
int handleRunRequest(PageConnection& conn) { return handleRunRequest(conn, currentServices()); }
int handleClientRequest(PageConnection& conn) { return handleClientRequest(conn, currentServices()); }
int handleServerRequest(PageConnection& conn) { return handleServerRequest(conn, currentServices()); }
