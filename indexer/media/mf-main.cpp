// The program TQV-MF (indexer/media/mf-run.h).
#include "indexer/media/mf-run.h"
#include "src-da/wk-limit.h"

// It takes the 1 GiB address space of worker_self_limit.
WK_SANITIZER_DEFAULTS(1024)

int main(int argc, char** argv) { return mediaMain(argc, argv); }
