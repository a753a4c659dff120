// notifyUi over the launcher's window socket: the code as the record's
// dwData and 260 zero bytes as its data, as the launcher's window expects.
#include "webserver/pages/launcher-notice.h"

#include <stdint.h>

#include <string>

#include "platform/window/win-socket.h"

namespace {

constexpr int NOTICE_TIMEOUT_MS = 2000;

class WindowLauncherNotice : public LauncherNotice {
 public:
  int notifyUi(int code) override {
    static const std::string record = ipcEncodeNotice();
    int32_t answer = 0;
    int r = win_send_copydata(kLauncherWindow, (uint32_t)code, record.data(),
                              (uint32_t)record.size(), NOTICE_TIMEOUT_MS, &answer);
    // A window that took the notice but did not answer in time still got it.
    return r == 1 ? NOTIFY_NO_WINDOW : 0;
  }
  int notifyUiAnswer(int code, int32_t* answer) override {
    static const std::string record = ipcEncodeNotice();
    *answer = 0;
    int r = win_send_copydata(kLauncherWindow, (uint32_t)code, record.data(),
                              (uint32_t)record.size(), NOTICE_TIMEOUT_MS, answer);
    return r == 0 ? 0 : r == 1 ? NOTIFY_NO_WINDOW : NOTIFY_NO_ANSWER;
  }
};

}  // namespace

LauncherNotice& windowLauncherNotice() {
  static WindowLauncherNotice notice;
  return notice;
}
