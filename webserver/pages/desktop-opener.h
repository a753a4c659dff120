// DesktopOpener: opens an item for the user with the desktop's opener
// program, one argument, through posix_spawn and never a shell.
//
// The program is $TQV_OPENER when set (tests point it at a stub that
// records its arguments), else "xdg-open" found on PATH. Showing an item in
// its folder asks the desktop's file manager over D-Bus (the method
// org.freedesktop.FileManager1.ShowItems through "gdbus", or
// $TQV_FILE_MANAGER), and opens the folder itself when no file manager
// answers.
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
  // Shows the file (an absolute path) selected in its folder; 0, or -1
  // with one line in *message.
  virtual int showItem(const std::string& path, std::string* message);
};

DesktopOpener& spawnDesktopOpener();

// "file://" and the path with every byte but letters, digits and "-._~/"
// percent-encoded (so it needs no quoting inside a D-Bus string either).
std::string fileUri(const std::string& path);

#endif
