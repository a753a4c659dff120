// The socket server's request reading: the first four bytes are a request
// code, the rest the arguments behind the pass phrase and code, served by
// the handlers over the fake interface of the server's tests. Four zero
// bytes at the start of the arguments stand for a live handle value, so
// that the handlers behind the handle lookup are reached too. A served
// request must answer a reply whose length word matches its size.
#include <arpa/inet.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#ifndef TQV_TEST_TMP
#define TQV_TEST_TMP "/tmp"
#endif
#include "tests/indexer-socket/hs-fake.h"

namespace {

int32_t liveHandle() {
  static int32_t value = -1;
  char err[HS_ERROR_SIZE];
  std::string probe = hsfake::be32(value), reply;
  PacketBuffer pb;
  pb.Attach(probe.data(), 4);
  if (value < 0 || hsDispatch(HS_CONFIGURE_ENVIRONMENT, pb, 4, err, reply) != 0) {
    std::string none;
    PacketBuffer empty;
    empty.Attach(none.data(), 0);
    if (hsDispatch(HS_CREATE_HANDLE, empty, 0, err, reply) == 0) value = hsfake::intAt(reply, 8);
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    useLog = false;
    HsIndexOps o = hsfake::ops();
    hsSetOps(&o);
    hsSetScriptAllowed(true);
    return true;
  }();
  (void)ready;
  if (size < 4 || size > HS_MAX_PACKET) return 0;
  int32_t code = hsfake::intAt(std::string(reinterpret_cast<const char*>(data), 4), 0);
  std::string body(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (body.size() >= 4 && memcmp(body.data(), "\0\0\0\0", 4) == 0) body.replace(0, 4, hsfake::be32(liveHandle()));
  char err[HS_ERROR_SIZE];
  std::string reply;
  PacketBuffer pb;
  pb.Attach(body.data(), static_cast<int>(body.size()));
  if (hsDispatch(code, pb, static_cast<int>(body.size()), err, reply) == 0) {
    if (reply.size() < 8 || hsfake::intAt(reply, 0) != static_cast<int32_t>(reply.size() - 4) ||
        hsfake::intAt(reply, 4) != 0)
      abort();
  } else if (err[0] == '\0' || strnlen(err, HS_ERROR_SIZE) == HS_ERROR_SIZE) {
    abort();
  }
  return 0;
}
