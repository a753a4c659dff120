// Compiles the public header after the kernel's own headers: a declaration
// in src-ts/hwzl.h that differs from the one the kernel defines is a
// conflicting declaration of a C function, so the build stops here instead
// of a caller crashing on a wrong signature.
#include "src-ts/ts-abort.h"
#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf-api.h"
#include "src-ts/ts-fork.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-probe.h"
#include "src-ts/ts-sys.h"
#include "src-ts/ts-wsp.h"

#include "src-ts/hwzl.h"
