// The code converter whose initialise entry fails with a message.
#include <stdio.h>

static int fail_initialize(char* msg) {
  if (msg) snprintf(msg, 512, "code tables missing.");
  return -2;
}
#define UCC_INITIALIZE(msg) fail_initialize(msg)
#include "modules/ucc/ucc.cpp"
