/*
 * Builds and recognises the message that ends the server's workers. makeStopMessage obscures a
 * token under an hour key; stopMessageCarries reverses that with the key it is given and compares
 * the result with the token. No state is kept here, so the caller holds the token and supplies the
 * key to both sides.
 */
#include "webserver/http-stop.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>

#include "websupport/ws-scramble.h"

namespace {

// 64 characters, so that each random byte gives one of them evenly.
constexpr char kTokenAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool equalInConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered instead of returned at once, so the time taken does not show how many
  // leading bytes matched.
  for (size_t i = 0; i < a.size(); i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

void makeHourKey(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char key[32];
  snprintf(key, sizeof key, "%04d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour);
  snprintf(buffer, size, "%s", key);
}

std::string makeStopToken() {
  unsigned char bytes[HTTP_STOP_TOKEN_LENGTH];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the rest is requested until the array is
  // full.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return std::string();
    got += static_cast<size_t>(n);
  }
  std::string token;
  // The low six bits pick the character: byte 200 gives index 8, 'I'.
  for (unsigned char b : bytes) token += kTokenAlphabet[b & 63];
  return token;
}

std::string makeStopMessage(const std::string& token, const char* hourKey) {
  if (token.empty()) return std::string();
  char* obscured = ObscureTextWithKey(token.c_str(), hourKey);
  if (obscured == nullptr) return std::string();
  std::string message = std::string("=") + obscured;
  free(obscured);
  return message;
}

bool stopMessageCarries(const std::string& message, const std::string& token, const char* hourKey) {
  // Two digits a character, so a revealed zero byte cannot end the text
  // early and pass for the token.
  if (token.empty() || message.size() != 1 + 2 * token.size() || message[0] != '=') return false;
  char* revealed = RevealTextWithKey(message.c_str() + 1, hourKey);
  if (revealed == nullptr) return false;
  bool equal = equalInConstantTime(revealed, token);
  free(revealed);
  return equal;
}
