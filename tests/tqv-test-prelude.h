// What every test file of a test program sees before its own first line:
// the paths of the program's folders and the headers nearly all of them
// include. Without the compiler cache it is precompiled once a program;
// through the cache it is included as it is (see tests/CMakeLists.txt).
//
// Invariants: only headers that every test program may include; a test file
// still includes what it uses itself, so it compiles without this header.
#pragma once

#include "tests/tqv-test-paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
