// Media information and thumbnails: pictures, audio and video get their
// kind, size in pixels, running time and a free text of properties, and a
// video a 160 x 120 still at 10 s, from the media program TQV-MF at idle
// priority. Each calling thread keeps one program serving its requests
// ("TQV-MF --serve", indexer/media/mf-run.h) on a socket pair as its
// standard input and output, so a file costs no program start; the program
// keeps its self-limits, each request its own processor time, and it is
// replaced after MF_SERVE_REQUESTS requests and after any request it
// failed. A program that does not serve (its first request fails, and the
// same request asked of a program started for it alone succeeds) is asked
// that way from then on.
//
// Invariants:
// - The answer is read with poll until a deadline (30 s on the project
//   clock): a program that hangs is killed by its pid, and every program
//   is waited for, so none stays a zombie and a hung program never holds
//   the indexing lock for longer than the deadline.
// - The answer's leading marker is looked for in the bytes gathered so
//   far (until it or 64 bytes are in), never in one read's piece alone.
// - Room is bounded: each request reads into one zeroed work buffer of
//   MEDIA_WORK_SIZE bytes (mmfCreateHandle), its pieces of at most
//   MEDIA_STAGING_SIZE bytes into the last part of it; the answer text
//   from its start (MEDIA_ANSWER_MAX bytes with the NUL), the base64 text
//   from MEDIA_BASE64_AT (MEDIA_BASE64_MAX bytes with the NUL). Longer
//   texts are cut there; "<EOF>" is still looked for in what follows.
// - Nothing but the thread's serving program survives a request; calls
//   from several threads may overlap, each on its thread's own program.
#ifndef INDEXER_IX_MEDIA_H
#define INDEXER_IX_MEDIA_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#define MEDIA_WORK_SIZE 1048576
#define MEDIA_STAGING_SIZE 1024
#define MEDIA_STAGING_AT (MEDIA_WORK_SIZE - MEDIA_STAGING_SIZE)
#define MEDIA_BASE64_AT 524288
#define MEDIA_ANSWER_MAX MEDIA_STAGING_AT
#define MEDIA_BASE64_MAX (MEDIA_STAGING_AT - MEDIA_BASE64_AT)
#define MEDIA_DEADLINE_MS 30000
#define MEDIA_MARKER_WAIT 64

// -1 no information; 1 information read; 0 information and thumbnail
// (code "3" only); 2 thumbnail without information (code "3" only). The
// answer is cut to answerSize - 1 bytes; thumbnail is emptied when none.
int getMediaInfo(char* err, const char* path, std::string& answer, size_t answerSize, int* width, int* height,
                 int* runningTime, const char* code, std::string& thumbnail);

// The program: app_path of HKLM SOFTWARE\TQV with "/TQV-MF", else
// "TQV-MF" in the program folder.
std::string mediaProgramPath();
// Any program of the installation found so: app_path + "/" + name, else
// name in the program folder.
std::string installedProgramPath(const char* name);
// The entries of this process's environment that begin with prefix (they
// stay this process's): all a child that reads outside input is given.
std::vector<char*> environmentWithPrefix(const char* prefix);

// The work buffer of one request (the log texts call it the MMF handle).
struct MediaWork {
  char* data = nullptr;
};
// A zeroed buffer of MEDIA_WORK_SIZE bytes: 0, or -1 with "cannot allocate
// %d bytes (C0101)". The destroy frees it (an empty one is accepted).
int mmfCreateHandle(char* err, MediaWork* out);
void mmfDestroyHandle(MediaWork* work);

// The text between "<BODY>" and "<EOF>" of mode 0 ("-U"): 0, or -1 with
// "GetInfo::mmf filter error ", "GetInfo::ReadFile error" or the time-out.
// Without a work buffer the call makes its own.
int GetInfo(char* err, const std::string& program, int mode, const std::string& input, std::string& answer,
            MediaWork* work = nullptr);
// A still of "-i input -o output -s offset -w width -h height". Memory mode
// (no output, "-o NULL"): the decoded picture from the base64 answer. File
// mode: the program writes the picture into the new file output and
// answers "<BODY>OK!" ("Thumbnail::mmf filter error (file)" otherwise);
// picture stays empty. 0, or -1 with the reason.
int Thumbnail(char* err, const std::string& program, const std::string& input, int offset, int width, int height,
              std::string& picture, const char* output = nullptr, MediaWork* work = nullptr);

// Fields split at "|#||#|" (empty pieces dropped; a field starting with a
// tab is a missing value): IMAGE width 4 height 5; AUDIO time 14; VIDEO
// width 5 height 6 time 3. Another kind leaves the numbers.
void parseMediaInfo(const std::string& answer, int* width, int* height, int* runningTime);

// Test seam: the deadline in project milliseconds (0 restores it).
void setMediaDeadlineForTests(int64_t ms);
// Test seam: false leaves the child at this process's priority (with
// TQV_MF_PRIORITY=normal in the environment, TQV-MF then keeps it too), so
// that a test's child is not starved on a loaded machine; true restores.
void setMediaIdlePriorityForTests(bool idle);
// Test seam: false starts a program for each request, as without serving;
// true (the default) keeps one per thread. Ends the thread's program.
void setMediaServingForTests(bool on);
// The calling thread's serving program, or -1.
pid_t mediaServerPid();

#endif
