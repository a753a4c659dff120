/*
 * Converts messages from UTF-8 to the locale's code set before they are shown or asked. A text is
 * never lost to a failed conversion: without a converter it is passed on unchanged.
 */
#include "setup/term-text.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/msgbox/msgbox.h"

std::string toTerminalText(const std::string& utf8) {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || strcasecmp(codeset, "UTF-8") == 0) return utf8;
  std::string target = std::string(codeset) + "//TRANSLIT";
  iconv_t cd = iconv_open(target.c_str(), "UTF-8");
  if (cd == (iconv_t)-1) return utf8;
  std::string out;
  char buf[256];
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == (size_t)-1 && errno != E2BIG) {
      // One byte that has no form: shown as "?", then on.
      out += '?';
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

void tellOnTerminal(const std::string& caption, const std::string& utf8) {
  showMessageBox(toTerminalText(caption).c_str(), toTerminalText(utf8).c_str());
}

bool askOnTerminal(const std::string& caption, const std::string& utf8) {
  if (!isatty(STDIN_FILENO)) return false;
  fprintf(stderr, "[%s] %s [y/N] ", toTerminalText(caption).c_str(), toTerminalText(utf8).c_str());
  fflush(stderr);
  char line[64];
  // End of input counts as No.
  if (fgets(line, sizeof line, stdin) == nullptr) return false;
  std::string a = line;
  while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' ')) a.pop_back();
  // Only these exact forms are Yes; an empty line or a leading space gives No.
  return a == "y" || a == "Y" || a == "yes" || a == "Yes" || a == "YES" || a == "예";
}
