/*
 * Builds the link lists of result rows from delimited text. Each maker splits its list, prepares
 * an address or a set of script-call attributes per item, and passes the items to a walk that
 * counts raw text bytes against the limit. Mail and attachment lists share joinLinks, file and
 * plain lists share joinUpTo, and the bar-separated and mailto forms run their own loops. Escaping
 * happens as the markup is assembled, after lengths are measured.
 */
#include "webserver/pages/page-links.h"

#include <stdlib.h>

#include <vector>

#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-escape.h"
#include "websupport/ws-scramble.h"

std::string obscured(const std::string& text) {
  // The returned buffer belongs to this function and is released with free after copying; a null
  // result becomes the empty text. Since c_str is passed, text after an embedded zero byte is not
  // covered.
  char* hex = ObscureText(text.c_str());
  std::string out = hex ? hex : "";
  free(hex);
  return out;
}

std::string callAttributes(std::string_view call, std::initializer_list<std::string_view> args) {
  // The leading space lets the result follow a tag name or another attribute directly.
  std::string out = " href=\"#\" data-call=\"";
  out += escapeHtmlText(call);
  out += '"';
  int n = 1;
  for (std::string_view a : args) {
    out += " data-arg";
    out += std::to_string(n++);
    out += "=\"";
    out += escapeHtmlText(a);
    out += '"';
  }
  return out;
}

namespace {

// One link of a list and the text it shows; `shown` may be cut later. The
// link is an href (`href` the address) or, when `href` is empty, a call of
// the page script (`call` its attributes).
struct Link {
  std::string href;
  std::string shown;
  // The default lets mail links be built from two values; the empty call then makes anchor write
  // an href.
  std::string call = std::string();
};

// The href and call are inserted as they are, so callers must have encoded or escaped them
// already. The shown text is passed separately because joinLinks may display a cut form of it.
std::string anchor(std::string_view cls, const Link& link, std::string_view shown) {
  std::string out = "<a class=\"";
  out += escapeHtmlText(cls);
  out += '"';
  if (link.call.empty()) {
    out += " href=\"";
    out += link.href;
    out += '"';
  } else {
    out += link.call;
  }
  out += '>';
  out += escapeHtmlText(shown);
  out += "</a>";
  return out;
}

// The walk shared by mail and attachment lists: a list stopped by the limit
// ends with " ...", and a first item too long to show is dropped when more
// follow, or shown cut when it is the last.
std::string joinLinks(const std::vector<Link>& links, std::string_view cls, int limit) {
  std::string out;
  size_t shown = 0;
  bool pending = false;
  for (size_t k = 0; k < links.size(); k++) {
    const Link& l = links[k];
    const bool last = k + 1 == links.size();
    shown += l.shown.size();
    // Limit 0 switches cutting off, and a negative limit does too, because it converts to a huge
    // size_t.
    if (limit != 0 && shown >= (size_t)limit) {
      if (!out.empty()) {
        out += " ...";
        // Clearing the flag keeps the line after the loop from adding a second " ...".
        pending = false;
        break;
      }
      if (last) {
        out += anchor(cls, l, cutHighlightedText(l.shown, limit));
      } else {
        // The dropped item's bytes must not count against the items that follow.
        shown = 0;
        pending = true;
      }
      continue;
    }
    out += anchor(cls, l, l.shown);
    if (!last) out += ", ";
  }
  if (pending) out += " ...";
  return out;
}

}  // namespace

std::string encodeMailAddress(std::string_view address) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps the shift below within the 16 digits for bytes above 127. A quote
  // becomes %22, so an address cannot end the href attribute it is placed in.
  for (unsigned char c : address) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
        c == '.' || c == '_' || c == '-' || c == '+') {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string makeMailLinks(std::string_view list, std::string_view cls, int limit) {
  std::vector<Link> links;
  for (const std::string& item : splitText(list, "#@#")) {
    std::vector<std::string> parts = splitText(item, "###");
    if (parts.empty()) continue;
    // More than two parts: the first is the name, the last the address.
    if (parts.size() >= 2) {
      links.push_back({"mailto:" + encodeMailAddress(parts.back()), parts.front()});
    } else if (parts[0].find('@') != std::string::npos) {
      links.push_back({"mailto:" + encodeMailAddress(parts[0]), parts[0]});
    } else {
      // Text without an "@" and without a separate address still becomes a link, but one with no
      // recipient.
      links.push_back({"mailto:", parts[0]});
    }
  }
  return joinLinks(links, cls, limit);
}

std::string makeAttachLinks(std::string_view list, std::string_view cls,
                            std::string_view separator, int reserved, int limit,
                            std::string_view folder) {
  (void)reserved;
  std::vector<Link> links;
  for (const std::string& name : splitText(list, separator)) {
    std::string path = std::string(folder) + "\\" + name;
    // The href stays empty because the filled call decides the link's form. Only the visible name
    // is cut later; the obscured path and name are complete.
    links.push_back({"", name, callAttributes("OpenItem_M", {obscured(path), "ATTACH", obscured(name)})});
  }
  return joinLinks(links, cls, limit);
}

namespace {

// The walk of file lists and joined lists: parts joined with ", " until
// their lengths reach the limit, then "...".
template <typename Piece>
std::string joinUpTo(std::string_view list, std::string_view separator, int limit, Piece piece) {
  std::vector<std::string> parts = splitText(list, separator);
  std::string out;
  size_t shown = 0;
  for (size_t k = 0; k < parts.size(); k++) {
    shown += parts[k].size();
    if (limit != 0 && shown >= (size_t)limit) {
      out += "...";
      break;
    }
    out += piece(parts[k]);
    if (k + 1 < parts.size()) out += ", ";
  }
  return out;
}

}  // namespace

std::string makeFileLinks(std::string_view list, std::string_view cls, std::string_view separator,
                          std::string_view folder, int limit) {
  return joinUpTo(list, separator, limit, [&](const std::string& name) {
    std::string path(folder);
    // A slash is added only if the folder lacks one; an empty folder therefore gives a path from
    // the root.
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return anchor(cls, Link{"", name, callAttributes("OpenItem", {obscured(path)})}, name);
  });
}

std::string joinList(std::string_view list, std::string_view separator, int limit) {
  // Lengths are taken before escaping, so "&" counts as one byte whatever its escaped form.
  return joinUpTo(list, separator, limit, [](const std::string& part) { return escapeHtmlText(part); });
}

std::string doubleChar(std::string_view text, char c) {
  std::string out;
  for (char b : text) {
    out += b;
    if (b == c) out += b;
  }
  return out;
}

std::string makeAttachOpenLinks(std::string_view folder, std::string_view names) {
  if (folder.size() > 260) return std::string(folder);
  std::string out;
  size_t read = 0, at = 0;
  // Each name needs its closing bar; text after the last bar is ignored.
  for (size_t bar = names.find('|'); bar != std::string_view::npos; bar = names.find('|', at)) {
    std::string name(names.substr(at, bar - at));
    read += bar + 1 - at;
    at = bar + 1;
    std::string path = std::string(folder) + "\\" + name;
    out += "<a" + callAttributes("OpenItemATT", {obscured(path)}) + ">" + escapeHtmlText(name) + "</a>&nbsp;";
    // The test comes after the link is written, so the name that crosses the mark is still shown.
    // Two names of 30 bytes count 31 and then 62 with their bars, and the dots follow the second.
    if (read > 60) {
      out += "....";
      break;
    }
  }
  return out;
}

std::string makeMailtoList(int reserved, std::string_view addresses) {
  (void)reserved;
  std::string out;
  size_t at = 0;
  // Equality is allowed so that an empty list or a trailing separator gives one last empty item,
  // after which the position passes the end.
  while (at <= addresses.size()) {
    size_t end = addresses.find_first_of(",;", at);
    if (end == std::string_view::npos) end = addresses.size();
    std::string item(addresses.substr(at, end - at));
    // Advancing before the empty test keeps doubled separators from looping forever.
    at = end + 1;
    if (item.empty()) continue;
    std::string address;
    if (item[0] == '<') {
      // The first and last bytes are taken off without looking at the last one. The size check
      // keeps the subtraction from wrapping when the item is a lone "<".
      address = item.size() >= 2 ? item.substr(1, item.size() - 2) : std::string();
    } else {
      removeChar(item, address, '"');
    }
    out += "\n <a href = \"mailto:" + encodeMailAddress(address) + "\"> " +
           escapeHtmlText(address) + " </a> \n";
  }
  return out;
}

void makeOpenCgiLinks(int reserved, std::string_view key, std::string_view names,
                      std::string& out) {
  (void)reserved;
  // Earlier contents are discarded before the inputs are read, so key and names must not be views
  // into this string.
  out.clear();
  size_t at = 0;
  for (size_t bar = names.find('|'); bar != std::string_view::npos; bar = names.find('|', at)) {
    std::string name(names.substr(at, bar - at));
    at = bar + 1;
    // Key, backslash and name are encoded as one value for the ky parameter.
    out += "<a href =\"hwzc_open.cgi?ot=0&amp;ky=" + urlEncode(std::string(key) + "\\" + name) +
           "\" target = \"blank\">" + escapeHtmlText(name) + "</a> ,  ";
  }
}

// For names each ended by a bar this is the number of names: "a|b|" gives 2.
int countBars(std::string_view text) {
  int n = 0;
  for (char c : text) n += c == '|';
  return n;
}
