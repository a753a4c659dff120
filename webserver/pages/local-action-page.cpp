// The local-action page's dispatch on ajax_mode.
#include "webserver/pages/local-action-page.h"

#include <unistd.h>

#include <new>

#include "webserver/pages/item-open.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/server-key.h"

bool localActionNeedsGate(int ajaxMode) {
  switch (ajaxMode) {
    case 0: case 3: case 4: case 5: case 6: case 9:
      return true;
    default:
      return false;
  }
}

int pathExistsStatus(const char* path) {
  return path != nullptr && *path != 0 && access(path, F_OK) == 0 ? 200 : 404;
}

PageBase* makeLocalActionPage() { return new (std::nothrow) LocalActionPage; }

int LocalActionPage::failWith(const char* utf8Message) {
  setPageText("-1:" + toPageText(utf8Message));
  return LOCAL_ACTION_FAILED;
}

// The product's own help is its HTML help, shown by this server in the
// browser; the shared server's file manager is an outside program that is
// not part of the system.
int LocalActionPage::openHelp(const std::string& target) {
  if (target == "NBWC-FM.exe") return failWith("공유 서버의 파일 관리자는 이 컴퓨터에서 쓸 수 없습니다.");
  if (target != "help.chm") return LOCAL_ACTION_REFUSED;
  std::string message;
  std::string url = record()->server_origin + "/help/index.html";
  if (!isWebAddress(url) || services().opener->open({url}, &message) != 0)
    return failWith("파일에 연결된 프로그램이 없습니다.");
  return 0;
}

int LocalActionPage::Run(char* errbuf) {
  store()->put("tqv_dir", getAppPath());
  const RequestRecord& r = *record();
  switch (r.ajax_mode) {
    case 0:
      return saveOptions();
    case 1:
      // The answer word or tree is the page text whatever the result.
      if (r.connect == 1) {
        fetchServerFolderTree(errbuf, readServerHost(256), readServerPort(), r.id);
        return 0;
      }
      return buildFolderTree(r.open_item, r.id);
    case 3:
      return resetIndex(errbuf);
    case 4:
    case 5:
      return openPath(r.open_file_path);
    case 6:
      return openMailItem(errbuf);
    case 7:
      return buildDateTable(errbuf, r.open_item);
    case 9:
      return openHelp(r.open_item);
    default:
      return 0;
  }
}
