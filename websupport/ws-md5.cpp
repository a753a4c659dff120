/*
 * Computes MD5 digests through OpenSSL and writes them as hexadecimal text. Texts and byte runs go
 * through the one-shot MD5Bytes, while files are fed piece by piece through a context in the order
 * Md5Init, Md5Update, Md5Final. Both paths share one algorithm object, and to_hex turns their 16
 * bytes into digits, the digit table alone deciding the letter case.
 */
#include "websupport/ws-md5.h"

#include <openssl/evp.h>
#include <stdio.h>
#include <string.h>

#include "websupport/sd-msg.h"

namespace {

// The algorithm is looked up in OpenSSL's providers once for the process:
// an implicit look-up at every digest cost more than the digest of a short
// text (every static answer's ETag digests its path). Never freed: it lives
// as long as the process.
const EVP_MD* md5_algorithm() {
  // A function-local static is initialised once even when several threads arrive together. If the
  // fetch gives nothing, the built-in EVP_md5() stands in, so the callers always get an algorithm
  // pointer.
  static const EVP_MD* const algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched != nullptr ? fetched : EVP_md5();
  }();
  return algorithm;
}

void to_hex(const unsigned char digest[16], char* output, const char* digits) {
  for (int i = 0; i < 16; i++) {
    // The high half of the byte comes first: 0xA7 at index 0 becomes 'A' at output[0] and '7' at
    // output[1]. With the NUL, output needs 33 bytes.
    output[2 * i] = digits[digest[i] >> 4];
    output[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  output[32] = '\0';
}

constexpr const char* kUpperDigits = "0123456789ABCDEF";
constexpr const char* kLowerDigits = "0123456789abcdef";

}  // namespace

int Md5Init(MD5_CONTEXT* context) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  context->evp = ctx;
  if (ctx == nullptr) return -1;
  if (EVP_DigestInit_ex2(ctx, md5_algorithm(), nullptr) != 1) {
    // The context is freed and the pointer cleared here, so a later Md5Update or Md5Final on it
    // does nothing harmful and no second free can follow.
    EVP_MD_CTX_free(ctx);
    context->evp = nullptr;
    return -1;
  }
  return 0;
}

void Md5Update(MD5_CONTEXT* context, const void* bytes, size_t count) {
  if (context->evp != nullptr && count > 0) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context->evp), bytes, count);
  }
}

void Md5Final(unsigned char digest[16], MD5_CONTEXT* context) {
  // Zeroing first gives the caller a defined digest, sixteen zero bytes, when the context was
  // never made or is already finished.
  memset(digest, 0, 16);
  if (context->evp == nullptr) return;
  unsigned int n = 16;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context->evp), digest, &n);
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context->evp));  // wipes the state
  context->evp = nullptr;
}

void MD5String(const char* text, char* output) {
  if (text == nullptr) {
    fprintf(stderr, "Error in MD5String : input is null\n");
    return;
  }
  unsigned char digest[16];
  MD5Bytes(digest, text, static_cast<int>(strlen(text)));
  to_hex(digest, output, kUpperDigits);
}

// Every -1 return comes before to_hex, so output is untouched on failure. An empty file is no
// failure: the loop adds nothing and the digest of zero bytes is written.
int MD5File(const char* path, char* output) {
  if (path == nullptr) return -1;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return -1;
  MD5_CONTEXT context;
  if (Md5Init(&context) != 0) {
    fclose(f);
    return -1;
  }
  unsigned char piece[1024];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) Md5Update(&context, piece, n);
  fclose(f);
  unsigned char digest[16];
  Md5Final(digest, &context);
  to_hex(digest, output, kUpperDigits);
  return 0;
}

void MD5Bytes(unsigned char digest[16], const void* bytes, int count) {
  memset(digest, 0, 16);
  unsigned int n = 16;
  // A count of 0 or less is passed as length 0, which avoids turning a negative int into a huge
  // size_t. If the digest fails, the bytes are zeroed again in case some were already written.
  if (EVP_Digest(bytes, count > 0 ? static_cast<size_t>(count) : 0, digest, &n, md5_algorithm(), nullptr) != 1)
    memset(digest, 0, 16);
}

int CheckDigestInput(char* errbuf, const char* text) {
  // An absent text counts as length 0 and passes the check, as an empty one does.
  int n = text != nullptr ? static_cast<int>(strlen(text)) : 0;
  if (n > 50) {
    snprintf(errbuf, WS_ERRBUF_SIZE, "too many input size.(%d)(C3392)\n", n);
    return -1;
  }
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The first range starts at 0x40, so '@' is accepted along with 'A' to 'Z'.
    bool ok = (c >= 0x40 && c <= 0x5A) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) {
      snprintf(errbuf, WS_ERRBUF_SIZE, "invlid input type.(C8888)\n");
      return -10;
    }
  }
  return 0;
}

int MD5StringLower(char* errbuf, const char* text, char* output, int size) {
  if (size < MD5_TEXT_SIZE) {
    snprintf(errbuf, WS_ERRBUF_SIZE, "too short output buffer.(%d)(C3391)", size);
    return -1;
  }
  // The whole buffer is cleared, not just the 33 bytes used, so size must not exceed the real room
  // in output.
  memset(output, 0, static_cast<size_t>(size));
  unsigned char digest[16];
  MD5Bytes(digest, text, text != nullptr ? static_cast<int>(strlen(text)) : 0);
  to_hex(digest, output, kLowerDigits);
  return 0;
}
