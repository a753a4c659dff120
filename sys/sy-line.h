// The console line editor: reads one line at a time from a terminal with
// in-place editing, a history of up to 64 earlier lines kept in a file
// ("<base>.hst"), a prefix search through that history and completion of
// the line against the caller's words.
//
// Invariants:
// - entries[0 .. count) are texts from malloc, oldest first, count <= 64;
//   when `committed` is 0 the last entry is the pending line (the
//   unfinished line saved while browsing), which the next added line
//   replaces.
// - A line read never holds more than size - 1 bytes and is always
//   NUL-terminated; a byte that would not fit is refused with a bell.
// - The terminal is in raw mode only inside sy_line_read: every way out of
//   it (Enter, Ctrl+D, a read error, SIGINT or SIGTERM) puts back the
//   settings found on entry. A signal restores the terminal, then goes on
//   to the action that was installed before the read.
//
// One editor belongs to the one thread that owns the terminal's input.
#ifndef SYS_SY_LINE_H
#define SYS_SY_LINE_H

#include <stdint.h>

enum { SY_LINE_HISTORY_MAX = 64 };

struct C_LINE_EDITOR {
  int32_t committed;       // 1: the last entry is committed; 0: it is the pending line
  int32_t multi_line;      // 1: a line may wrap over screen rows
  int32_t history_cursor;  // entry shown while browsing; count on the fresh line
  int32_t count;
  char* entries[SY_LINE_HISTORY_MAX];
  char* history_file;      // "<base>.hst", or null: no history file
  int32_t cursor_column, cursor_row, screen_rows, screen_columns;
  int in_fd, out_fd;       // the terminal: 0 and 1 after init
  int pushed_byte;         // a byte read ahead while telling Escape from a key sequence, or -1
  char message[96];        // the last failed terminal query
};

// Key codes answered by sy_line_read_key.
enum {
  SY_KEY_CHAR = 1, SY_KEY_UP, SY_KEY_DOWN, SY_KEY_RIGHT, SY_KEY_LEFT, SY_KEY_TAB, SY_KEY_BACKSPACE,
  SY_KEY_HOME, SY_KEY_END, SY_KEY_DELETE, SY_KEY_INSERT, SY_KEY_PAGE_UP, SY_KEY_PAGE_DOWN,
  SY_KEY_ESCAPE, SY_KEY_ENTER, SY_KEY_F1,
  SY_KEY_F2 = 17,   // F2 .. F10 are 17 .. 25
  SY_KEY_F11 = 26, SY_KEY_F12 = 27,
  SY_KEY_CTRL_A = 28,  // Ctrl+A .. Ctrl+Z are 28 .. 53
  SY_KEY_CTRL_D = 31,
};

// Clears the editor, names its history file and reads it. Without memory
// for the name the editor works without a history file.
void sy_line_editor_init(C_LINE_EDITOR* editor, const char* base_name);
// Rewrites the history file with every entry that is not blank and frees
// the entries and the name.
void sy_line_editor_finalize(C_LINE_EDITOR* editor);
// Reads terminal bytes from `in_fd` and writes the display to `out_fd`.
void sy_line_editor_set_terminal(C_LINE_EDITOR* editor, int in_fd, int out_fd);

// Reads one edited line into `line` (size bytes, NUL included) after
// writing the prompt. Answers `line`, or null for Ctrl+D, end of input, a
// read error or an interrupting signal. The line is not added to the
// history. A terminal that cannot be put in raw mode (input that is not a
// terminal) is read as plain lines, without editing.
char* sy_line_read(C_LINE_EDITOR* editor, const char* prompt, char* line, int size, const char* const* words,
                   int word_count);

// Adds a committed line and appends it to the history file; -1 when the
// copy cannot be allocated.
int sy_line_editor_add(C_LINE_EDITOR* editor, const char* text);
// Adds a line with the given committed flag (0: pending); -1 when the copy
// cannot be allocated, the history unchanged.
int sy_line_history_add(C_LINE_EDITOR* editor, const char* text, int flag);
// Entry i, or "" when i is out of range. The text stays the editor's.
const char* sy_line_history_entry(const C_LINE_EDITOR* editor, int i);

// The first word (list order) beginning with `text` without regard to case,
// and the length of the prefix all such words share (with regard to case
// past the text's length); *index -1 when none matches.
void sy_line_complete(const char* const* words, int count, const char* text, int* index, int* length);

// Reads one key: its bytes (at most 8, a whole UTF-8 character for a
// character key) and its code. 0, or -1 at end of input or on a read error
// (errno kept, EINTR when a signal came).
int sy_line_read_key(C_LINE_EDITOR* editor, char* sequence, int* length, int* code);

// The terminal's rows and columns; -1 with "cannot get screen buffer
// info.\n" in the editor's message when the terminal cannot be asked.
int sy_line_screen_size(C_LINE_EDITOR* editor, int* rows, int* columns);

#endif
