// The entries the HTTP dispatcher hands requests to, bound by the program
// that runs the server (the pages, the XML interface, the thumbnails and
// the index's media table), so that the server library depends on none of
// them and tests bind stubs. An entry left null answers 404.
//
// Every entry runs on the worker thread that serves the request and fills
// the answer through the connection; the status entries return the HTTP
// status they want (a code outside the status table leaves the status as
// it was).
#ifndef WEBSERVER_HTTP_ENTRIES_H
#define WEBSERVER_HTTP_ENTRIES_H

class PageConnection;
class HttpConnection;

struct HttpEntries {
  // "/run.run*" (and "/", "/option.html", "/status.html" with their
  // cgi_mode), "/run.client*" and "/run.server*".
  int (*runRequest)(PageConnection& connection) = nullptr;
  int (*clientRequest)(PageConnection& connection) = nullptr;
  int (*serverRequest)(PageConnection& connection) = nullptr;
  // "/run.xrun*" with the query text as sent.
  int (*xmlApiRequest)(PageConnection& connection, const char* queryText) = nullptr;
  // "/run.xslset*": the status; a message in errbuf (1280 bytes) on failure.
  int (*xslSet)(char* errbuf, const char* queryText) = nullptr;
  // "/run.img*": sets its own status.
  void (*thumbnail)(HttpConnection& connection) = nullptr;
  // "/run.mul*": 1 when the index's media table holds this file path as a
  // key, else 0. Without it no media file is served.
  int (*isMediaKey)(const char* path) = nullptr;
  // True when the request passes the pages' same-origin gate (a POST of
  // this origin with the page token). "/Upload.cgi" and the CGI programs
  // answer only such requests; without it they answer 403.
  bool (*sameOriginGate)(const PageConnection& connection) = nullptr;
};

#endif
