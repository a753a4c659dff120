// The answer a gateway program leaves for the engine.
//
// The engine makes an empty file before the run and names it in the
// vector; it reads back at most kGwAnswerMax bytes. So the program opens
// that file without creating it (a missing file, a link or another user's
// file is not written through), and writes a text that says all that
// matters within those bytes: a count alone for COUNT, "%d records
// imported." after an import, and after a failure the reason together with
// how many records were stored before it.
//
// Invariants: an answer never exceeds kGwAnswerMax bytes and is never cut
// inside a UTF-8 sequence; the tail that counts the stored records is kept
// whole, the reason shortened in front of it.
#ifndef MODULES_GATEWAY_COMMON_GW_ANSWER_H
#define MODULES_GATEWAY_COMMON_GW_ANSWER_H

#include <string>
#include <string_view>

inline constexpr size_t kGwAnswerMax = 127;

// text cut to at most max bytes at a character boundary.
std::string gw_cut_utf8(std::string_view text, size_t max);
// "%lld records imported."
std::string gw_imported_answer(long long stored);
// The reason (its final "." dropped) and "; %lld records stored.", within
// kGwAnswerMax bytes.
std::string gw_failure_answer(std::string_view reason, long long stored);
// A reason alone, within kGwAnswerMax bytes.
std::string gw_plain_answer(std::string_view text);

// Writes text (cut to kGwAnswerMax) into the existing answer file at path:
// only a regular file of this user, opened without following a link and
// without creating. false with the reason in err.
bool gw_write_answer(const std::string& path, std::string_view text, std::string* err);

#endif
