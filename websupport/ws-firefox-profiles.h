// The Firefox profile folders named by a profiles.ini or installs.ini text,
// for the two programs that look into them: the indexing engine, which
// reads each profile's history store, and set-up and stopall, which add and
// remove the product's line in each profile's user.js.
//
// Read as Firefox writes the files: a [Profile...] section names its folder
// by Path (relative to the folder of the file unless IsRelative=0 or the
// path is absolute); an installs.ini section, or an [Install...] section of
// profiles.ini, names its default profile by Default, always relative.
// [General] and lines outside a section name nothing; an empty or
// NUL-holding value is passed over. The folders come in the text's order,
// each once.
#ifndef WEBSUPPORT_WS_FIREFOX_PROFILES_H
#define WEBSUPPORT_WS_FIREFOX_PROFILES_H

#include <string>
#include <vector>

// root is the folder the text was read from (its relative paths are joined
// to it with "/").
std::vector<std::string> firefoxProfileFolders(const std::string& root, const std::string& ini);

#endif
