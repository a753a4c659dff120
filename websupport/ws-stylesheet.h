// The stylesheets that other programs register for the XML search answer:
// where their copies lie and which file names they may take. The web
// server writes them (/run.xslset*) and the launcher removes them at its
// exit, so both judge a name by this one rule.
//
// Invariant: a name that passes stylesheetNameOk names a file directly in
// the stylesheet folder: no "/", no "\", no leading "." (so neither ".."
// nor a hidden file), nothing but letters, digits, ".", "_" and "-".
#ifndef WEBSUPPORT_WS_STYLESHEET_H
#define WEBSUPPORT_WS_STYLESHEET_H

#include <string>

// The stylesheet folder below app_path.
#define STYLESHEET_FOLDER "sample/xsl"
// The longest stylesheet file name.
#define STYLESHEET_NAME_MAX 128

// A stylesheet's file name: 1 to STYLESHEET_NAME_MAX of [A-Za-z0-9_.-],
// not beginning with a dot, ending in ".xsl".
bool stylesheetNameOk(const std::string& name);

// A folder `name` under the folder `at` (AT_FDCWD: a path), made 0700 when
// missing and create is set, opened for *at calls without following a
// link and only when it is this user's; -1 with errno. The launcher's
// clearing opens its folders with it too.
int openUserFolderAt(int at, const char* name, bool create);

// The stylesheet folder <app>/sample/xsl opened for *at calls, every level
// without following a link and only when it is this user's; with create,
// the missing levels below app are made (0700). A descriptor the caller
// closes, or -1 with errno.
int openStylesheetFolder(const std::string& app, bool create);

#endif
