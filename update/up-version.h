// Version texts of the installation and of an update.
//
// Invariants: a version is 1 to kVersionMaxChars characters of numbers
// joined by single "."; each number has 1 to kVersionPartDigits digits and
// is compared by its value, so "2.10" is newer than "2.9" and "2.01"
// equals "2.1"; a missing trailing number counts as 0 ("2.1" equals
// "2.1.0"). Any other text compares with nothing.
#ifndef UPDATE_UP_VERSION_H
#define UPDATE_UP_VERSION_H

#include <string>

constexpr size_t kVersionPartDigits = 9;

// True when text is a version of the form above.
bool isVersionText(const std::string& text);

// Compares two versions: true with *order 1 when a is newer than b, 0 when
// they are equal, -1 when a is older; false when either is no version.
bool compareVersions(const std::string& a, const std::string& b, int* order);

#endif
