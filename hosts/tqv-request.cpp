/*
 * Builds the address of a use request from the stored server settings and the typed texts, fetches
 * it, and turns the answer into a message for the dialog. sendUseRequest drives it: it checks the
 * fields, calls buildRequestUrl, fetches, parses, and stores the ticket and user id on success.
 * Every way out fills the outcome's message, and its closes flag tells the dialog whether another
 * try makes sense. The adapters and the fetch can be replaced through RequestSeams.
 */
#include "hosts/tqv-request.h"

#include <ctype.h>
#include <stdio.h>

#include "hosts/host-reg.h"
#include "platform/config/registry-values.h"
#include "websupport/ws-answer.h"
#include "websupport/ws-fetch.h"
#include "websupport/ws-korean.h"
#include "websupport/ws-url.h"

namespace {

const char kServerName[] = "Desktop Server";

bool isHostText(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!isalnum(c) && c != '.' && c != '-' && c != ':') return false;
  return true;
}

std::string format(const char* f, const char* s) {
  char buf[512];
  snprintf(buf, sizeof buf, f, s);
  return buf;
}

int fetchWithHtmlGet(const std::string& url, std::string* body, std::string* error) {
  char err[WS_ERRBUF_SIZE] = "";
  HTMLResult* result = nullptr;
  int r = HTMLGET(err, url.c_str(), &result, kRequestAnswerMax, 0);
  // Code 1 is reported under the fixed text "HTTP Header", which fetchFailureText looks for; other
  // failures carry the fetch's own text.
  if (r != 0 || result == nullptr) {
    *error = r == 1 ? "HTTP Header" : err;
    if (result) FreeHTMLResult(result);
    return -1;
  }
  body->assign(result->body ? result->body : "", result->body ? (size_t)result->length : 0);
  FreeHTMLResult(result);
  return 0;
}

// The fetch's error text as the user is told it.
std::string fetchFailureText(const std::string& error) {
  auto has = [&](const char* t) { return error.find(t) != std::string::npos; };
  // The first match wins, so a text with both "404" and "HTTP Header" is told as a server that
  // cannot be reached.
  if (has("10061") || has("IP resolve") || has("404")) return "서버에 접속할 수 없습니다. 잠시후 다시 시도해 주십시오.";
  if (has("10060") || has("HTTP Header")) return "사용 신청을 실패하였습니다.  잠시후 다시 시도해 주십시오.";
  return error;
}

}  // namespace

std::string buildRequestUrl(const std::string& userName, const std::string& position,
                            const std::string& contact, const RequestSeams& seams, std::string* refusal) {
  std::string host;
  int32_t port = 0;
  if (!readText(kSharedServerKey, kRegServerIp, 63, &host) || !isHostText(host)) {
    *refusal = format("%s IP가 설정되어 있지 않습니다. IP 설정후 다시 시도해 주십시오.", kServerName);
    return "";
  }
  if (!readDword(kSharedServerKey, kRegServerPort, &port)) {
    *refusal = format("%s PORT가 설정되어 있지 않습니다. PORT 설정후 다시 시도해 주십시오.", kServerName);
    return "";
  }
  std::string ticket, user;
  // A computer without a ticket still sends a key of the same make-up: 32 spaces in the ticket's
  // place and "-1" as the user.
  if (!readText(kSharedServerKey, kRegServerTicket, 32, &ticket) || ticket.empty()) ticket = std::string(32, ' ');
  if (!readText(kSharedServerKey, kRegServerUser, 255, &user) || user.empty()) user = "-1";
  std::string mac = chooseMacAddress(seams.adapters ? seams.adapters() : listNetAdapters());
  std::string url = "http://" + host + ":" + std::to_string(port) + "/run.request*?skey=" +
                    UrlEncodeForm(ticket) + mac + UrlEncodeForm(user) +
                    "&UserName=" + UrlEncodeForm(Utf8ToPageForm(userName)) +
                    "&Position=" + UrlEncodeForm(Utf8ToPageForm(position)) +
                    "&Contact=" + UrlEncodeForm(Utf8ToPageForm(contact));
  // The size is that of the encoded address, so the same number of typed characters can fit or
  // not. 1023 bytes pass, 1024 are refused.
  if (url.size() > kRequestUrlMax) {
    *refusal = "입력한 내용이 너무 깁니다. 줄여서 다시 입력해 주십시오.";
    return "";
  }
  return url;
}

RequestOutcome sendUseRequest(const std::string& userName, const std::string& position,
                              const std::string& contact, const RequestSeams& seams) {
  RequestOutcome out;
  if (userName.empty() || position.empty() || contact.empty()) {
    out.message = userName.empty() ? "사용자 이름을 입력하세요." : position.empty() ? "소속을 입력하세요." : "전화번호를 입력하세요.";
    return out;
  }
  std::string refusal;
  std::string url = buildRequestUrl(userName, position, contact, seams, &refusal);
  if (url.empty()) {
    // The flag hangs on the wording: both messages about a missing setting contain the searched
    // word and the one about length does not. Keep that so when changing the texts.
    out.message = refusal;
    // A missing server closes the dialog; a text too long is typed again.
    out.closes = refusal.find("설정") != std::string::npos;
    return out;
  }
  std::string body, error;
  if ((seams.fetch ? seams.fetch(url, &body, &error) : fetchWithHtmlGet(url, &body, &error)) != 0) {
    out.message = fetchFailureText(error);
    return out;
  }
  // Once the server has answered, the dialog closes whatever the answer says, even when it cannot
  // be read.
  out.closes = true;
  char err[WS_ERRBUF_SIZE] = "";
  int code = 0;
  ProxyResponseTree* tree = nullptr;
  ProxyResponseReader reader;
  int r = reader.parse(err, body.c_str(), (int)body.size(), &code, &tree);
  const ResponseInfo* info = r == 0 && tree ? tree->responseInfo.get() : nullptr;
  if (info == nullptr) {
    out.message = "invalid result";
  } else if (info->ReturnCode == 0 || info->ReturnCode == 4) {
    // Only the first tab splits: "AB12", a tab and "17" give the ticket "AB12" and the user "17".
    // A further tab would stay in the user id.
    size_t tab = info->ReturnMessage.find('\t');
    if (tab == std::string::npos) {
      out.message = "invalid result";
    } else {
      writeText(kSharedServerKey, kRegServerTicket, info->ReturnMessage.substr(0, tab));
      writeText(kSharedServerKey, kRegServerUser, info->ReturnMessage.substr(tab + 1));
      out.granted = true;
      out.message = "사용신청이 완료되었습니다.";
    }
  } else {
    char text[1024];
    snprintf(text, sizeof text, "%s (%d)", info->ReturnMessage.c_str(), info->ReturnCode);
    out.message = text;
  }
  // info points into the tree, so the tree is freed only after its last use.
  if (tree) reader.freeTree(tree);
  return out;
}
