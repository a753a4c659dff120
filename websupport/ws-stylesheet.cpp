#include "websupport/ws-stylesheet.h"

bool stylesheetNameOk(const std::string& name) {
  if (name.empty() || name.size() > STYLESHEET_NAME_MAX || name[0] == '.') return false;
  for (char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!(letter || digit || c == '_' || c == '.' || c == '-')) return false;
  }
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xsl") == 0;
}
