/*
 * Builds the about texts by cutting a dotted version at its second dot and by reading the numbers
 * before the commas of a file version.
 */
#include "hosts/tqv-version.h"

#include <stdio.h>
#include <stdlib.h>

#ifndef TQV_FILE_VERSION
#define TQV_FILE_VERSION "1, 0, 1, 0"
#endif

const char kTqvFileVersion[] = TQV_FILE_VERSION;

std::string aboutVersionText(const std::string& version) {
  size_t first = version.find('.');
  size_t second = first == std::string::npos ? std::string::npos : version.find('.', first + 1);
  std::string shortVersion = second == std::string::npos ? version : version.substr(0, second);
  return "Version " + shortVersion + " (Build : " + version + ")";
}

std::string makeVersionTitle(const std::string& fileVersion) {
  int numbers[3] = {0, 0, 0};
  int commas = 0;
  std::string collected;
  for (char c : fileVersion) {
    if (c != ',') {
      collected += c;
      continue;
    }
    if (commas < 3) numbers[commas] = atoi(collected.c_str());
    collected.clear();
    if (++commas == 3) break;
  }
  if (commas < 3) return "Zoren Desktop Search Ver 1.0.001";
  char text[64];
  // "1, 0, 1, 0" gives "1.0.  1" here, and the loop below turns the padding into "1.0.001".
  snprintf(text, sizeof text, "%d.%d.%3d", numbers[0], numbers[1], numbers[2]);
  std::string title = text;
  for (char& c : title)
    if (c == ' ') c = '0';
  return "Zoren Desktop Search Ver " + title;
}
