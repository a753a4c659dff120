// Text, array and file helpers of the client support library, and the small
// helpers of the web server (HTTP date, static paths, the peer hook).
//
// Texts are NUL-terminated byte strings in the caller's code page; every
// comparison is on bytes. Every text or block these functions return is a
// new malloc block that the caller frees with free() (arrays of texts with
// FreeTextArray); an absent (null) argument gives the neutral result named
// for each function, never a crash. The file readers write their
// diagnostics to standard error, as the programs that use them expect.
#ifndef WEBSUPPORT_WS_TEXT_H
#define WEBSUPPORT_WS_TEXT_H

#include <stddef.h>

// Grows the heap text to hold both and appends tail. An absent argument
// gives text back unchanged; none (and text still valid) when growing fails.
char* AppendText(char* text, const char* tail);

// Makes the heap block (new when absent) exactly big enough for text and
// copies text into it; an absent text gives block back unchanged.
char* ReplaceText(char* block, const char* text);

// The first n bytes of text and a NUL; none for an absent text.
char* CopyTextN(const char* text, size_t n);

// The bytes from first to last inclusive; none when last < first, first is
// past the text's end, or text is absent. last is cut to the text's end.
char* SubText(const char* text, int first, int last);

// The non-empty pieces between occurrences of separator, in order; count
// is their number. An empty or absent separator, or an absent text, gives
// none and count 0.
char** SplitText(const char* text, const char* separator, int* count);

// Frees each present entry and the array.
void FreeTextArray(char** array, int count);

// 1 when text ends with tail; 0 when either is absent or tail is longer.
int EndsWith(const char* text, const char* tail);

// Change only the ASCII letters, in place.
void ToUpperAscii(char* text);
void ToLowerAscii(char* text);

// In place: removes leading and trailing blanks (tab, line feed, vertical
// tab, form feed, carriage return, space); a text of blanks only is kept.
void TrimText(char* text);

// Non-zero for those six characters.
int IsSpaceChar(int byte);

// 1 when the text is absent or made only of those characters.
int IsBlankText(const char* text);

// 0 with the index of the first such byte at or after start, or -1 with the
// index of the NUL.
int FindCharFrom(const char* text, int start, int* index, int byte);

// The first such byte before end, or none.
const char* FindCharInRange(const char* from, const char* end, int byte);

// Unsigned byte comparison of two texts given by reference, for qsort over
// arrays of texts: -1, 0 or 1.
int CompareTexts(const void* a, const void* b);

// Do nothing when the text, bytes or block is absent.
void AppendIfSet(char* destination, const char* text);
void CopyBytesAt(char* destination, size_t offset, const void* bytes, size_t count);
void FreeIfSet(void* block);

// The whole file (binary) with a NUL after it; length gets its size. None
// for an absent path, an empty file or any failure, with a line on stderr.
char* ReadFile(const char* path, size_t* length);

// The file's size, 0 when it cannot be queried.
long long FileSizeOrZero(const char* path);

// The lines of a text file, without their line end, leaving out lines that
// begin with '#' and lines left empty; count gets their number. Lines of
// any length are read whole.
char** ReadTextLines(const char* path, int* count);

// 0 when the directory was made or is there already, else -1 (both with a
// line on stderr as the programs expect).
int MakingDirectory(const char* path);

// Room for an HTTP date with its NUL.
#define HTTP_DATE_SIZE 64

// The current time in UTC as "Sun, 6 Nov 1994 08:49:37 GMT" (the day of the
// month without padding).
void FormatHttpDate(char* buffer);

// 0 when the path begins with "/icon/", "/js/", "/skin/" or "/cgi-bin/" or
// is exactly "/", else -1.
int CheckStaticPath(const char* path);

// The web server's hook for accepting a client: every client is accepted,
// 0. The server binds loopback only, which is what keeps others out.
int CheckConnection(const char* peer_address, int peer_port);

// Knuth-Morris-Pratt: the offset of the first occurrence of the pattern in
// the data, or -1 (also when count <= 0, length <= 0 or count >= length).
int FindBytes(const void* data, int length, const void* pattern, int count);

#endif
