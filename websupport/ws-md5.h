// MD5 digests (RFC 1321) written as hexadecimal text, on OpenSSL's EVP
// digest: of a text, of a file's content and of a byte run.
//
// The upper-case forms (MD5String, MD5File, the context operations) are the
// ones the system stores and compares (file digests for the duplicate
// search, ETags); the lower-case form with its input check is kept beside
// them. Both give the same digest for the same bytes.
#ifndef WEBSUPPORT_WS_MD5_H
#define WEBSUPPORT_WS_MD5_H

#include <stddef.h>

#include "websupport/sd-msg.h"

// 32 hexadecimal digits and a NUL.
#define MD5_TEXT_SIZE 33

// A running digest. Md5Init makes it, Md5Update adds bytes, Md5Final gives
// the 16-byte digest and wipes the context; a context is used by one thread.
struct MD5_CONTEXT {
  void* evp;  // the EVP digest context, owned; none after Md5Final
};

// 0, or -1 when the digest cannot be made.
int Md5Init(MD5_CONTEXT* context);
void Md5Update(MD5_CONTEXT* context, const void* bytes, size_t count);
void Md5Final(unsigned char digest[16], MD5_CONTEXT* context);

// The digest of the text up to its NUL as 32 upper-case digits. An absent
// text writes "Error in MD5String : input is null\n" to stderr and leaves
// output untouched.
void MD5String(const char* text, char* output);

// The digest of a file's content, read in pieces of 1024 bytes; -1 when the
// path is absent or the file cannot be opened; 0. A read error ends the
// input early without a message.
int MD5File(const char* path, char* output);

// The 16-byte digest of a byte run; a count of 0 or less adds nothing.
void MD5Bytes(unsigned char digest[16], const void* bytes, int count);

// 0 for a text of at most 50 characters made of '@', 'A'-'Z', 'a'-'z' and
// '0'-'9'; "too many input size.(%d)(C3392)\n" and -1 for a longer one;
// "invlid input type.(C8888)\n" and -10 for another byte.
int CheckDigestInput(char* errbuf, const char* text);

// The digest of the text as 32 lower-case digits into output of size bytes
// (at least 33, else "too short output buffer.(%d)(C3391)" and -1); 0.
int MD5StringLower(char* errbuf, const char* text, char* output, int size);

#endif
