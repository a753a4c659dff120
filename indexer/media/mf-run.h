// The media program TQV-MF, a stand-in for the outside program the
// indexing engine starts once per picture, music or video file:
//   TQV-MF -U file           "<BODY>" + fields + "<EOF>" (mf-image.h,
//                            mf-audio.h, mf-video.h); -I, -A and -V
//                            answer the same
//   TQV-MF -i file -o NULL -s seconds -w width -h height
//                            "<BODY>==ENCODED BY BASE64==" + a base64 JPEG
//                            of the video's frame at that time + "<EOF>"
//   TQV-MF --serve           the requests above, one after another, on
//                            standard input, each a 4-byte little-endian
//                            length and that many bytes: the arguments,
//                            each ended by a NUL; each answered on
//                            standard output as above, a failure by
//                            "<EOF>" alone. It ends at the end of its input
//                            or after MF_SERVE_REQUESTS requests, and each
//                            request has 30 s of processor time of its own.
// Only memory mode ("-o NULL") is served: the program writes no file.
//
// Invariants: before it opens the input the program lowers itself to idle
// priority and takes the self-limits of the filter daemon's workers
// (src-da/wk-limit.h); it writes nothing to standard output but one whole
// answer, so a failure is an answer without its marker (exit status 1).
// Two environment values serve the tests: TQV_MF_TEST=hang makes it wait
// forever after the limits (the caller's deadline), TQV_MF_PRIORITY=normal
// keeps the priority it was started with (a test's child on a loaded
// machine).
#ifndef INDEXER_MEDIA_MF_RUN_H
#define INDEXER_MEDIA_MF_RUN_H

#include <string>

// The answer for the arguments (without the program name), or "" with
// *err; the process state is not touched (no limits), for tests.
std::string mediaRequest(int argc, char** argv, std::string* err);

// The program: limits, the answer on standard output; the exit status.
int mediaMain(int argc, char** argv);

// The most requests one serving program answers; its client starts another
// for the next.
#define MF_SERVE_REQUESTS 200
#define MF_REQUEST_CPU_SECONDS 30
#define MF_REQUEST_MAX 65536

#endif
