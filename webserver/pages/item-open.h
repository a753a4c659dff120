// Opening what the search found, for the local-action page: the checks that
// a path from a request is one the index holds, the desktop's opener for
// files, folders, web addresses and Internet shortcuts, and the private
// folder that opened mail is written into.
//
// Invariants:
// - Every path handed to the opener was checked here first: the KEY of an
//   item of the file volume (documents, other files, media, messenger), a
//   mail file's KEY (kinds "L" and "S"), or, to open a folder, a folder
//   that holds indexed items. Addresses are opened only when they are http
//   or https. Nothing that begins with "-" is ever an argument.
// - Mail written for opening goes only into "<runtime>/mopen" (a real
//   folder of this user, mode 0700), as a new file: the name's numbered
//   forms are tried in turn and the save itself creates with O_EXCL and
//   O_NOFOLLOW, so a name planted there (a link) is never written through.
#ifndef WEBSERVER_PAGES_ITEM_OPEN_H
#define WEBSERVER_PAGES_ITEM_OPEN_H

#include <string>

#include "webserver/pages/desktop-opener.h"
#include "webserver/pages/index-client.h"

// True when the file volume holds `path` as an item's KEY.
bool isIndexedFileKey(IndexClient& index, IndexHandle handle, const std::string& path);
// True when the mail table holds `key`; with `wantFile`, only a mail file
// (kind "L" or "S").
bool isIndexedMailKey(IndexClient& index, IndexHandle handle, const std::string& key,
                      bool wantFile);
// True when `folder` is a real folder and the file volume holds an item
// below it.
bool holdsIndexedItems(IndexClient& index, IndexHandle handle, const std::string& folder);

// True for an http:// or https:// address (any letter case).
bool isWebAddress(const std::string& text);
// Opens a local path or an http/https address with the opener; 0 or -1.
int startProgram(DesktopOpener& opener, const std::string& target);
// The address of an Internet shortcut file (BASEURL of [DEFAULT], else URL
// of [InternetShortcut]) opened when it is http or https; 0 or -1.
int openInternetShortcut(DesktopOpener& opener, const std::string& file);

// "<runtime>/mopen", made when missing; empty when it is not this user's
// private folder.
std::string mailOpenFolder();
// The file name a mail or attachment is saved under: the name (page code
// page) as UTF-8, or the fallback name for a missing or unsafe one ("."
// and "..", a "/", "\", ":", "?", '"', "<", ">", "|", "*", a control byte
// or a leading "-"), then `extension` (with its dot, or empty).
std::string mailFileName(const std::string& name, const std::string& extension);
// The n-th name to try (n from 1): "base(n).ext" cut at the last ".", or
// "name(n)" for a name without one.
std::string numberedName(const std::string& name, int n);

#endif
