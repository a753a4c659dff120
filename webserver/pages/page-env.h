// Environment helpers of the pages: the icon of a file extension, the
// adapter and drive facts the shared-server request key and the folder tree
// need, and file URLs.
//
// The icon list is the set-up program's file "~tmp0415" in the program
// folder: white-space separated words, the first the number of names, then
// the names (extensions without a dot). It is read once per process under a
// lock, at most ICON_LIST_MAX names, and read again on the next use while
// it holds no names. A name longer than ICON_NAME_MAX bytes is skipped.
#ifndef WEBSERVER_PAGES_PAGE_ENV_H
#define WEBSERVER_PAGES_PAGE_ENV_H

#include <string>
#include <vector>

#include "websupport/ws-netadapter.h"  // NetAdapter, chooseMacAddress

constexpr int ICON_LIST_MAX = 1000;
constexpr size_t ICON_NAME_MAX = 11;

// Reads the icon list now; 0, or -1 ("cannot read icon info file.(C3391)\n"
// or "cannot get icon list count.(C3391)\n" in errbuf; no message when the
// program folder is unknown).
int readIconList(char* errbuf);
// "ico.<ext>" when the extension (compared with its letter case) is in the
// list, else "ico.ico"; in lower case.
std::string getIconName(const char* extension);
// Tests: forget the list.
void resetIconList();

// chooseMacAddress over this machine's adapters.
std::string getMacAddress();

// The "major:minor" of the file system mounted at the longest mount point
// that holds `path`, from the text of /proc/self/mountinfo; empty when none.
std::string mountDeviceOf(const std::string& mountinfo, const std::string& path);
// 1 when the device's sysfs path passes a "usb" node.
int isUsbDevicePath(const std::string& sysfsPath);
// 1 when the drive holding `path` sits on the USB bus, else 0.
int isUsbDrive(const std::string& path);

// The machine identity of the shared-server request key: twelve upper-case
// hexadecimal digits, the same text the HTTP server forms (getVolumeId of
// websupport/ws-volume.h, which this is); buffer of at least 13 bytes. 0.
int getMachineId(char* buffer);

// "file://" and the path, every ":" as "|" and every backslash as "/".
std::string makeFileUrl(const std::string& path);

#endif
