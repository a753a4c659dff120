// The tray's menu and icon as plain data, built anew from the product's
// state each time they are shown: the indicator shell only draws them.
//
// Invariants: the menu depends only on TrayState (I61, I20, L1 as read
// when it is built); every command item carries a command the launcher's
// dispatcher takes (hosts/tqv-launcher.h). Without an owner the menu is
// just "끝내기".
#ifndef HOSTS_TQV_TRAY_MENU_H
#define HOSTS_TQV_TRAY_MENU_H

#include <stdint.h>

#include <string>
#include <vector>

constexpr uint32_t CMD_ABOUT = 32801;

struct TrayMenuItem {
  enum Kind { COMMAND, SEPARATOR, POPUP };
  Kind kind = COMMAND;
  std::string text;
  uint32_t command = 0;
  bool checked = false;  // a check mark shown
  bool greyed = false;
  bool isDefault = false;  // shown bold; the middle click's command
  std::vector<TrayMenuItem> children;
};

struct TrayState {
  bool indexing = false;  // I61 reads non-zero
  bool idleOnly = false;  // I20 reads 1
  bool locked = false;    // L1 reads "ON" at offsets 7 and 8
};

// The state as the registry holds it now.
TrayState readTrayState();

std::vector<TrayMenuItem> buildTrayMenu(const TrayState& state, bool hasOwner = true);

// The icon's name (its file "<root>/icon/<name>.png") and tooltip.
struct TrayIconLook {
  const char* icon;
  const char* tooltip;
};
TrayIconLook trayIconLook(bool locked);

#endif
