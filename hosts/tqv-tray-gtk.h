// The launcher's tray: an Ayatana indicator with a GTK 3 menu drawn from
// the menu model (hosts/tqv-tray-menu.h), the password dialog and the
// about dialog. Built only where libayatana-appindicator3 and GTK 3 are
// found; without them, or without a display, the launcher runs headless.
//
// Invariants:
// - GTK runs on a thread of its own and is touched only there. The
//   launcher's thread reaches it only through the thread-safe calls below,
//   which post work to it (g_idle_add); the tray never waits for the
//   launcher: a chosen item is handed to onCommand on the tray thread,
//   which must not block (tqv-main sends it to the launcher's window from
//   a short-lived thread of its own).
// - runLockDialog, showAbout, showOldAbout and runRequestDialog block
//   their caller (the launcher's loop, like a modal dialog) until the
//   dialog closes; the dialog's own rules are LockDialogModel's, and the
//   typed text is cleared from the entry on every refusal and when the
//   dialog ends. Their buttons are picture buttons (hosts/tqv-picture-
//   button.h) whose pictures lie beside the tray's icons, but for dialog
//   100's plain OK.
// - The indicator has no double click and no "menu about to open": the
//   middle click runs the default item's command, and the menu is built
//   again whenever refresh() is called.
#ifndef HOSTS_TQV_TRAY_GTK_H
#define HOSTS_TQV_TRAY_GTK_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "hosts/tqv-lock.h"

class TrayShell {
 public:
  virtual ~TrayShell() = default;
  // Shows the lock state's icon and tooltip.
  virtual void showLock(bool locked) = 0;
  // Builds the menu again from the registry's state.
  virtual void refresh() = 0;
  virtual bool runLockDialog(LockDialogModel& model) = 0;
  virtual void showAbout(const std::string& versionText) = 0;
  // The older about dialog (dialog 100) with its title text; openPage runs
  // (on the tray's thread) when its hidden key opens the page.
  virtual void showOldAbout(const std::string& titleText, std::function<void()> openPage) = 0;
  // The shared-server use request (hosts/tqv-request.h) with its fields;
  // it stays open after a failed fetch, for another try.
  virtual void runRequestDialog() = 0;
};

// The tray, or none when there is no display (or GTK cannot start). The
// icon images are made in iconDir when missing (else in fallbackDir).
std::unique_ptr<TrayShell> startTrayShell(const std::string& iconDir, const std::string& fallbackDir,
                                          std::function<void(uint32_t command)> onCommand);

#endif
