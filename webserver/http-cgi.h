// The CGI runner of the local HTTP server, off unless a CGI folder is set.
//
// A request whose path, resolved under the document root by the static
// files' rules (webserver/http-static.h), names a file lying directly in
// the CGI folder (both real paths, so a link out of the folder names a file
// outside it) is a CGI request: a POST with a body, or a GET or OPTIONS
// with a query. Any other request, and every one while no folder is set,
// goes on as without CGI (a file, or 404 for a POST). A CGI request runs
// its program only when all of these hold, else it is answered 403:
// - it passes the pages' same-origin gate (a POST of this origin carrying
//   the page token; HttpEntries::sameOriginGate);
// - the folder and the program are owned by this user and writable by no
//   one else, and the program is a regular file this user may execute.
// The program is started through posix_spawn with its argument vector (the
// program's path, then the query text when there is one), never a shell,
// in its own folder, with only the CGI/1.1 environment below; the body is
// written to its standard input, which is then closed; its standard output
// and error go into an unlinked temporary file of at most
// HTTP_CGI_OUTPUT_MAX bytes (a program that writes more is killed). A run
// lasts at most HTTP_CGI_RUN_MS of the project clock, then the program is
// killed. The worker waits for the run, so nothing of the connection is
// used after its answer. The answer is 200 without a body (the output is
// kept, rewound, not sent), 500 when the output file cannot be made. Each
// step is a line in the server's log.
//
// The environment block: SERVER_SOFTWARE, SERVER_NAME, GATEWAY_INTERFACE,
// SERVER_PROTOCOL, SERVER_PORT, REQUEST_METHOD, SCRIPT_NAME, QUERY_STRING,
// REMOTE_ADDR, REMOTE_HOST, REMOTE_PORT, CONTENT_LENGTH (with a body), and
// HTTP_<NAME> for each request header whose name is letters, digits, '-'
// and '_' only (but Proxy, which programs would take for their proxy
// setting); kept sorted without regard to case, equal texts in the order
// they came.
#ifndef WEBSERVER_HTTP_CGI_H
#define WEBSERVER_HTTP_CGI_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

class HttpConnection;

constexpr int64_t HTTP_CGI_RUN_MS = 30 * 1000;
constexpr int64_t HTTP_CGI_OUTPUT_MAX = 16 * 1024 * 1024;

// 0 with the program's real path when urlPath names a file in the folder
// (cgiFolder a real path; empty: none); -1 when it is no CGI request; -2
// when it is one whose program may not run (the checks above but the gate).
int resolveCgiProgram(const std::string& realRoot, const std::string& cgiFolder, std::string_view urlPath,
                      std::string& program);

// "HTTP_" and the name in upper case with each '-' as '_'.
std::string makeCgiVariableName(std::string_view headerName);

// Adds "name=value" before the first text that is greater without regard
// to case.
void addCgiVariable(std::vector<std::string>& block, const std::string& name, const std::string& value);

// The sorted block for the connection's request.
std::vector<std::string> makeCgiEnvironment(HttpConnection& connection);

// The run for the connection's cgiPath: 200, or 500 when the output file
// cannot be made.
int ProcessCGI(HttpConnection& connection, const std::string& fullPath);
// Starts the program, feeds it the body, collects its output, waits for
// its end (killing it at the limits): 0 when it ran, 1 otherwise.
int CGIThread(HttpConnection& connection);
// Rewinds the output file: 0.
int CGIDone(HttpConnection& connection);

#endif
