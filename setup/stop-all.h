// The stop-all program's run, before an installation or upgrade (no
// argument) or a removal (any argument): the product stopped by its own
// routine (hosts/product-stop.h), at a removal the product's line taken out
// of the user's Firefox profiles, then a line for each program still
// running.
//
// Invariants: every step runs whatever the one before gave; the answer is
// 0 only when no program of the product is left running, and each one
// left is named on a line of its own ("stopall: TQV-I (pid N) still runs").
#ifndef SETUP_STOP_ALL_H
#define SETUP_STOP_ALL_H

#include <functional>
#include <string>

#include "hosts/product-stop.h"

// appPath: the installation's program folder; home: the user's home, for
// the Firefox profiles; print: the lines for standard error.
int runStopAll(const std::string& appPath, bool removal, const std::string& home, const ProductStopSeams& seams,
               const std::function<void(const std::string& line)>& print);

#endif
