// The local-action page's dispatch on ajax_mode.
#include "webserver/pages/local-action-page.h"

#include <unistd.h>

#include <new>

#include "webserver/pages/page-text.h"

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

int LocalActionPage::Run(char*) {
  store()->put("tqv_dir", getAppPath());
  const RequestRecord& r = *record();
  switch (r.ajax_mode) {
    case 0:
      return saveOptions();
    default:
      return 0;
  }
}
