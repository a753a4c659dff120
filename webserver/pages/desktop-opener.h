// DesktopOpener: opens an item for the user with the desktop's opener
// program, one argument, through posix_spawn and never a shell.
//
// The program is $TQV_OPENER when set (tests point it at a stub that
// records its arguments), else "xdg-open" found on PATH.
#ifndef WEBSERVER_PAGES_DESKTOP_OPENER_H
#define WEBSERVER_PAGES_DESKTOP_OPENER_H

#include <string>
#include <vector>

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Starts the opener with `args` after its own name and waits for it;
  // 0 when it ran and exited 0, else -1 with one line in *message.
  virtual int open(const std::vector<std::string>& args, std::string* message) = 0;
};

DesktopOpener& spawnDesktopOpener();

#endif
