// The product's word in Firefox's user-agent: one line that set-up puts
// into the user.js of each of the user's Firefox profiles (the profiles
// that ~/.mozilla/firefox/profiles.ini lists), and that the removal of the
// product takes out again.
//
// The line, whole, with its marker at its end:
//   user_pref("general.useragent.extra.tqv", "<pline> <version>"); // added by TQV set-up
// The marker comment kFirefoxUserAgentMarker ends every line set-up writes
// there and no other; only lines that end with it are ever removed
// (withoutUserAgentLine all of them, the stop-all program the first of
// each file, removeFirefoxUserAgent), whatever version they name.
//
// Invariants:
// - prefs.js, Firefox's own file, is never touched; user.js is made when
//   missing and otherwise keeps every line that is not ours, in order.
// - At most one marked line is left: a second run adds nothing, and a new
//   version replaces the old line.
// - A profile folder that is not the user's own, and a user.js that is a
//   link or not a plain file, are left alone with a log line; user.js is
//   replaced whole (a new file in the same folder, synced, renamed over
//   it), so Firefox never reads half a file.
#ifndef SETUP_FIREFOX_USERAGENT_H
#define SETUP_FIREFOX_USERAGENT_H

#include <functional>
#include <string>
#include <vector>

extern const char kFirefoxUserAgentMarker[];  // " // added by TQV set-up"

// The line (without its line end) for the product line and version; a
// quotation mark, backslash or control character of either is not written.
std::string firefoxUserAgentLine(const std::string& pline, const std::string& version);


// user.js text with our line: unchanged when it holds exactly that marked
// line; otherwise every marked line is dropped and the line appended.
std::string withUserAgentLine(const std::string& userJs, const std::string& line);
// user.js text without any marked line (the removal of the product).
std::string withoutUserAgentLine(const std::string& userJs);

// Adds the line to every profile of the user whose home is given; the
// number of profiles that hold it afterwards, or -1 when there is no
// profiles.ini (Firefox never ran for this user).
int addFirefoxUserAgent(const std::string& home, const std::string& pline, const std::string& version,
                        const std::function<void(const std::string&)>& log);

// user.js text without its first marked line (with its line feed; a
// marked last line without one goes to the end of the text).
std::string withoutFirstUserAgentLine(const std::string& userJs);

// Takes the first marked line out of the user.js of every profile of the
// user whose home is given (the stop-all program at the product's
// removal); a profile or user.js that is not the user's own plain file is
// left alone with a log line. The number of files changed, or -1 when
// there is no profiles.ini.
int removeFirefoxUserAgent(const std::string& home, const std::function<void(const std::string&)>& log);

#endif
