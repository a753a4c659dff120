// The program TQV-F (src-da/da-main.h).
#include "src-da/da-main.h"
#include "src-da/wk-limit.h"

// Its workers take the 1 GiB address space of worker_self_limit.
WK_SANITIZER_DEFAULTS(1024)

int main(int argc, char** argv) { return da_main(argc, argv); }
