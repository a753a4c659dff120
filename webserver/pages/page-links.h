// The html fragments of result rows that list mail addresses, attachments,
// file names and other lists, cut to a display width with a closing "...".
//
// Invariants (the escaping rule of html cells):
// - Every outside text shown is escaped fully (escapeHtmlText); highlight
//   markers pass unchanged.
// - A mailto href carries the address percent-encoded (only letters, digits
//   and "@._-+" stay); a script call carries only ObscureText hex of the
//   path or name, never the text itself.
// - No fragment holds a script: a link that calls an opener of the page
//   script names it in data-call and its arguments in data-arg1, ... (the
//   page script binds the click); no javascript: address, no on... handler.
// - Display lengths are the byte counts of the raw display texts, not of
//   the markup; results grow as needed (no work area limits them).
#ifndef WEBSERVER_PAGES_PAGE_LINKS_H
#define WEBSERVER_PAGES_PAGE_LINKS_H

#include <string>
#include <initializer_list>
#include <string_view>

// ` href="#" data-call="<call>" data-arg1="<first>" ...`: the attributes
// of a link to an opener of the page script, each argument escaped for the
// attribute.
std::string callAttributes(std::string_view call, std::initializer_list<std::string_view> args);

// Items separated by "#@#", each "name###address" or one text; limit 0 is
// none. Class "tab03" and limit 40 are what the pages pass.
std::string makeMailLinks(std::string_view list, std::string_view cls, int limit);
// Names of files in `folder`, each a link to OpenItem of the obscured path.
std::string makeFileLinks(std::string_view list, std::string_view cls, std::string_view separator,
                          std::string_view folder, int limit);
// Attachments of the mail `folder` (its virtual key), each a link to
// OpenItem_M of the obscured "folder\name" and name.
std::string makeAttachLinks(std::string_view list, std::string_view cls,
                            std::string_view separator, int reserved, int limit,
                            std::string_view folder);
// The parts escaped and joined with ", ", "..." once the limit is reached.
std::string joinList(std::string_view list, std::string_view separator, int limit);
// The text with every byte c doubled.
std::string doubleChar(std::string_view text, char c);
// Old forms: names each ended by "|" as OpenItemATT links of the obscured
// "folder\name"; addresses separated by "," or ";" as mailto links; names
// each ended by "|" as links to the open cgi of key\name.
std::string makeAttachOpenLinks(std::string_view folder, std::string_view names);
std::string makeMailtoList(int reserved, std::string_view addresses);
void makeOpenCgiLinks(int reserved, std::string_view key, std::string_view names,
                      std::string& out);
// The number of "|" in the text.
int countBars(std::string_view text);
// ObscureText of the text: the only form of a path or name that a script
// call or an action key carries.
std::string obscured(const std::string& text);
// Letters, digits and "@._-+" copied, every other byte "%XX".
std::string encodeMailAddress(std::string_view address);

#endif
