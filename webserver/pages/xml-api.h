// The XML search interface for other programs: /run.xrun* answers a
// search with the ProxyResponse document (xml-proxy.h), from the local
// index or, with cgi_target "2", from the shared search server;
// /run.xslset* registers a stylesheet for it by URL and keeps a copy.
//
// Invariants of /run.xrun*:
// - The answer is XML, never a page of this origin: "application/xml;
//   charset=UTF-8", X-Content-Type-Options nosniff, Content-Security-
//   Policy "sandbox; frame-ancestors 'none'", Referrer-Policy no-referrer,
//   X-Frame-Options DENY, no caching; a failure is "text/plain;
//   charset=UTF-8". Statuses: 200, 403 (locked), 503 (failed).
// - The privacy lock comes first: while it is on the answer is 403 with
//   ReturnCode 1 "ACCESS_DENIED", TotalCount 0 and no results; nothing is
//   searched or forwarded.
// - The cross-site refusal (a request another web site made the browser
//   send) is the HTTP dispatcher's, before this entry; a program's GET
//   without Sec-Fetch-Site, Origin and Referer passes.
// - A forward sends the caller's parameters (less any skey of theirs) and
//   the user's request key, every part percent-encoded, in a URL of at
//   most SERVER_URL_MAX; an answer past XML_FORWARD_MAX bytes is a failed
//   fetch. The answer is read as CP949 and sent as UTF-8 (its declaration
//   says so), as XML whatever the server sent.
//
// Invariants of /run.xslset*:
// - The URL (parameter xslurl, only as a name of its own) is printable
//   ASCII without blanks, '"' or '\', begins with "http://" and is at most
//   XSL_URL_MAX characters; its last path segment passes
//   stylesheetNameOk. Anything else: 404, nothing fetched.
// - The copy is fetched within XSL_BODY_MAX bytes (a cut body fails),
//   written to a new temporary file of the folder <app_path>/sample/xsl
//   (0700, every level opened without following a link; the file 0600,
//   O_CREAT | O_EXCL | O_NOFOLLOW), synced and renamed into place; only
//   then is the URL registered under Config\OpenAPI. At most
//   XSL_REGISTRATIONS_MAX URLs are registered. Any refusal or failure: 404
//   with one line in the error buffer, nothing written or registered.
// - A registered URL whose copy is there answers 200 without a fetch.
#ifndef WEBSERVER_PAGES_XML_API_H
#define WEBSERVER_PAGES_XML_API_H

#include <stddef.h>

#include <string>

#include "webserver/page-connection.h"
#include "webserver/pages/index-client.h"
#include "webserver/pages/page-services.h"
#include "websupport/sd-msg.h"

constexpr size_t XML_FORWARD_MAX = 8 * 1024 * 1024;
constexpr size_t XSL_URL_MAX = 1023;
constexpr int XSL_BODY_MAX = 1024 * 1024;
constexpr int XSL_REGISTRATIONS_MAX = 100;
// The error buffer of handleXslSet: not a size of its own but room for a
// whole websupport message (the stylesheet's fetch) inside a page's own
// words, so that no fetch failure is cut.
constexpr int XSL_ERRBUF_SIZE = WS_ERRBUF_SIZE + INDEX_ERRBUF_SIZE;

// /run.xrun*: the status it set.
int handleXmlApiRequest(PageConnection& conn, const char* queryText, const PageServices& services);
int handleXmlApiRequest(PageConnection& conn, const char* queryText);

// The shared server's answer to the query text: 0 with its body (as sent),
// or the fetch's failure with one line in errbuf (INDEX_ERRBUF_SIZE).
int forwardXmlRequest(char* errbuf, const char* queryText, std::string* answer, const PageServices& services);
int forwardXmlRequest(char* errbuf, const char* queryText, std::string* answer);

// /run.xslset*: 200 or 404, the reason in errbuf (XSL_ERRBUF_SIZE bytes).
int handleXslSet(char* errbuf, const char* queryText, const PageServices& services);
int handleXslSet(char* errbuf, const char* queryText);

// Fetches the URL and stores its body as `name` in the stylesheet folder
// (as above); 0, or -1 with the reason in errbuf.
int downloadStylesheet(char* errbuf, const std::string& url, const std::string& name, const PageServices& services);
int downloadStylesheet(char* errbuf, const std::string& url, const std::string& name);

#endif
