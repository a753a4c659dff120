// The waiting dialog of setupwait on a desktop: a small window without a
// title bar, on top of the others and centred, without a taskbar button,
// that shows the set-up's message in its four animated forms while the
// work runs on a thread of its own, and closes at the first tick after
// the work ended. Its context menu offers the program's about box.
//
// Invariants: GTK runs on the calling thread, started before (gtk_init_
// check); the work's messages and its question are shown as boxes owned by
// the dialog, on GTK's thread, and the work waits for their answer; the
// message text is changed by GTK's thread alone.
#ifndef SETUP_GTK_WAIT_DIALOG_H
#define SETUP_GTK_WAIT_DIALOG_H

#include <functional>

#include "setup/setup-pass.h"

// The four forms of the message, in the order they are shown.
extern const char* const kWaitForms[4];
extern const char kWaitFirstText[];  // "환경 설정을 구성중 입니다."

// Runs work(env) under the dialog, with env.tell and env.ask turned into
// message boxes for the time; answers work's result. tickMs: the step of
// the animation (800 ms in the program).
int runWithWaitDialog(SetupEnv& env, const std::function<int(SetupEnv&)>& work, int tickMs = 800);

#endif
