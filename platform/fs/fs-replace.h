// Replacing a small file whole: the settings files and the pid files.
//
// Invariants: the new content goes into a file of its own beside the path,
// made with a name no other writer can hold (mkostemp), mode 0600, then is
// renamed over the path; a reader sees the old content or the new, never a
// part, and two writers (threads of one process or processes) never write
// into one temporary file. On failure the temporary file is removed, the
// path keeps its old content and `err` names the path and the cause.
#pragma once

#include <string>
#include <string_view>

// Writes all of `text` to `fd`, again after an interruption; false on an
// error or a write that makes no progress.
bool fsWriteAll(int fd, std::string_view text);

// `sync` forces the content to the disk before the rename.
int fsReplaceFile(std::string* err, const std::string& path, std::string_view text, bool sync);
