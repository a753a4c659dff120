// The private message buffer of one in-process operation.
//
// The engine writes messages of up to SY_MSG_SIZE bytes into the buffer it
// is given, and the callers of the in-process operations give buffers of
// VRXC_ERROR_BUFFER_SIZE bytes: the engine is never handed a caller's
// buffer. Each operation passes text() to the engine and to the handle
// manager and ends with done(result), which copies the text back cut to the
// caller's room: always after a failure, after a success only when a text
// was written (a success leaves the caller's buffer as it was otherwise).
#ifndef CLIENT_LOCAL_VRXC_LOCAL_MSG_H
#define CLIENT_LOCAL_VRXC_LOCAL_MSG_H

#include "client/api/vrxc-errors.h"
#include "sys/sy-msg.h"

class VrxcKernelMessage {
 public:
  explicit VrxcKernelMessage(char* out) : out_(out) { text_[0] = 0; }
  VrxcKernelMessage(const VrxcKernelMessage&) = delete;
  VrxcKernelMessage& operator=(const VrxcKernelMessage&) = delete;

  char* text() { return text_; }
  int done(int result) {
    if (result < 0 || text_[0] != 0) vrxc_copy_message(out_, text_);
    return result;
  }

 private:
  char text_[SY_MSG_SIZE];
  char* out_;
};

// The buffer of a kernel call whose text nobody reads (a close or a
// rollback after a failure, whose caller keeps the first failure's text):
// given a null buffer the kernel writes into its own default one, which
// every thread shares. A temporary lives to the end of the call's
// statement: ts_volume_close(VrxcScratchMessage().text, handle).
struct VrxcScratchMessage {
  char text[SY_MSG_SIZE] = "";
};

#endif
