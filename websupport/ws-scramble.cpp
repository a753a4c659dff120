/*
 * Turns text into hexadecimal digits and back by rotating each byte and XORing it with a single
 * byte, either fixed or derived from a key text. The rotation depends on the byte's position, so
 * both directions must count positions alike. The public functions only check for null and choose
 * the XOR byte; the allocating ones return malloc blocks that the caller frees.
 */
#include "websupport/ws-scramble.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The system's fixed scrambling byte, shared by every program that writes or
// reads the unkeyed form.
constexpr uint8_t kScrambleByte = 0x5A;

uint8_t rotate_right(uint8_t b, unsigned n) {
  n %= 8;
  return n == 0 ? b : static_cast<uint8_t>((b >> n) | (b << (8 - n)));
}

uint8_t rotate_left(uint8_t b, unsigned n) {
  n %= 8;
  return n == 0 ? b : static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

uint8_t key_byte(const char* key) {
  int sum = 0;
  // The cast to signed char makes the sum the same on platforms where plain char is unsigned. For
  // "AB" it is 65 + 66 = 131, giving 132; adding 1 keeps an ASCII key from giving 0, which would
  // make the XOR do nothing.
  for (const char* p = key; *p; p++) sum += static_cast<signed char>(*p);
  return static_cast<uint8_t>(sum % 255 + 1);
}

// The one rule of the obscured form: byte first + i of the text at out[2i].
void obscure_into(const char* text, size_t n, size_t first, uint8_t x, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; i++) {
    // The rotation runs from 1 to 8 and then starts over, 8 leaving the byte unchanged. With x =
    // 0x5A, 'A' (0x41) at position 0 rotates to 0xA0, becomes 0xFA and is written as "FA".
    uint8_t b = rotate_right(static_cast<uint8_t>(text[i]), static_cast<unsigned>((first + i) % 8) + 1) ^ x;
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
}

char* obscure(const char* text, uint8_t x) {
  size_t n = strlen(text);
  char* out = static_cast<char*>(malloc(2 * n + 1));
  if (out == nullptr) return nullptr;
  obscure_into(text, n, 0, x, out);
  out[2 * n] = '\0';
  return out;
}

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char* reveal(const char* hex, uint8_t x) {
  size_t n = strlen(hex);
  // Rounding up gives a lone last digit a byte of its own, with the digit as its value: "FAB"
  // yields two bytes, from 0xFA and 0x0B.
  size_t bytes = (n + 1) / 2;
  char* out = static_cast<char*>(malloc(bytes + 1));
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < bytes; i++) {
    int value = 0;
    int hi = digit(hex[2 * i]);
    if (hi >= 0) {
      value = hi;
      int lo = 2 * i + 1 < n ? digit(hex[2 * i + 1]) : -1;
      if (lo >= 0) value = value * 16 + lo;
    }
    // The steps are undone in reverse order, XOR before rotation: 0xFA ^ 0x5A is 0xA0, and one
    // turn left restores 0x41. A pair whose first character is no hexadecimal digit goes through
    // as 0.
    out[i] = static_cast<char>(rotate_left(static_cast<uint8_t>(value) ^ x, static_cast<unsigned>(i % 8) + 1));
  }
  out[bytes] = '\0';
  return out;
}

}  // namespace

char* ObscureText(const char* text) { return text != nullptr ? obscure(text, kScrambleByte) : nullptr; }

// Passing the position of the first byte lets a long text be written in pieces that match
// ObscureText's output. Each call fills 2 * n characters and adds no NUL.
void ObscureInto(const char* text, size_t n, size_t first, char* out) {
  obscure_into(text, n, first, kScrambleByte, out);
}

char* RevealText(const char* hex) { return hex != nullptr ? reveal(hex, kScrambleByte) : nullptr; }

char* ObscureTextWithKey(const char* text, const char* key) {
  return text != nullptr && key != nullptr ? obscure(text, key_byte(key)) : nullptr;
}

char* RevealTextWithKey(const char* hex, const char* key) {
  return hex != nullptr && key != nullptr ? reveal(hex, key_byte(key)) : nullptr;
}
