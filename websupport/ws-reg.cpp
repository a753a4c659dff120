/*
 * Reads and writes single HKLM values, optionally turning text through the keyed scrambler on the
 * way. SetRegValue scrambles before it stores and GetRegValue reverses that after it reads, both
 * with the same key, so a value must be read with the same choice it was written with.
 * MakeRandomText is independent of both.
 */
#include "websupport/ws-reg.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/registry/reg-store.h"
#include "websupport/ws-scramble.h"

const char kRegistryScrambleKey[] = "tqv*Sc4amble-K9";
static_assert(sizeof kRegistryScrambleKey == 16, "the scramble key is 15 characters");

int GetRegValue(const char* subkey, const char* name, uint32_t* type, void* buffer, uint32_t* size,
                int reveal) {
  char* out = static_cast<char*>(buffer);
  if (out != nullptr && size != nullptr && *size > 0) out[0] = '\0';
  if (buffer == nullptr || size == nullptr) return -1;
  // The capacity is kept apart because *size is overwritten with the stored size, and the revealed
  // text must still be measured against the real buffer.
  uint32_t capacity = *size;
  uint32_t got = capacity;
  uint32_t kind = 0;
  if (reg_get_value(nullptr, REG_HKLM, subkey, name, &kind, buffer, &got) != 0) return -1;
  *size = got;
  if (type != nullptr) *type = kind;
  if ((reveal & 0xFF) != 0) {
    // The stored text needs its NUL; a value that fills the buffer has none.
    std::string stored(out, got);
    // The scrambler works on C strings, so the text is cut at its first NUL; whatever follows that
    // in the value takes no part.
    size_t nul = stored.find('\0');
    if (nul != std::string::npos) stored.resize(nul);
    char* plain = RevealTextWithKey(stored.c_str(), kRegistryScrambleKey);
    if (plain != nullptr) {
      size_t n = strlen(plain);
      // On this path *size becomes the text length without the NUL, whereas an unrevealed value
      // reports the size the registry gave.
      if (n + 1 <= capacity) {
        memcpy(out, plain, n + 1);
        *size = static_cast<uint32_t>(n);
      }
      free(plain);
    }
  }
  return 0;
}

int SetRegValue(const char* subkey, const char* name, uint32_t type, const void* data, uint32_t size,
                int obscure) {
  char* hidden = nullptr;
  if ((obscure & 0xFF) != 0 && data != nullptr) {
    std::string text(static_cast<const char*>(data), size);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    hidden = ObscureTextWithKey(text.c_str(), kRegistryScrambleKey);
    if (hidden != nullptr) {
      // The hexadecimal form replaces the caller's data and is stored without its NUL, which is
      // why the reader has to supply one.
      data = hidden;
      size = static_cast<uint32_t>(strlen(hidden));
    }
  }
  int r = reg_set_value(nullptr, REG_HKLM, subkey, name, type, data, size);
  free(hidden);
  return r == 0 ? 0 : -1;
}

char* MakeRandomText(int n) {
  if (n < 0) n = 0;
  char* text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (text == nullptr) return nullptr;
  for (int i = 0; i < n; i++) text[i] = static_cast<char>(rand() % 93 + 33);
  text[n] = '\0';
  return text;
}
