// Reading one edited line (sy-line.h). The display is redrawn from the
// prompt on after every change: the cursor goes back to the prompt's row,
// the prompt and line are written, the rest of the screen is cleared and
// the cursor is put at its column. Positions are counted in screen columns
// (a Hangul or other wide character takes two), so a line that wraps over
// rows is redrawn in place. Up and Down move by screen row inside such a
// line and browse the history only from its first and last row.
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "sys/sy-line-term.h"
#include "sys/sy-line.h"

namespace {

bool wide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

int char_length(const char* text, int at, int end) {
  unsigned char lead = (unsigned char)text[at];
  int n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  int i = 1;
  while (i < n && at + i < end && ((unsigned char)text[at + i] & 0xC0) == 0x80) i++;
  return i;
}

int columns_of(const char* text, int length) {
  int columns = 0;
  for (int at = 0; at < length;) {
    int n = char_length(text, at, length);
    const unsigned char* b = (const unsigned char*)text + at;
    uint32_t c = n == 1 ? b[0] : n == 2 ? ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3F)
                 : n == 3 ? ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3F)
                          : ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3F);
    columns += wide(c) ? 2 : 1;
    at += n;
  }
  return columns;
}

// The start of the character before `at`.
int previous_char(const char* text, int at) {
  do at--;
  while (at > 0 && ((unsigned char)text[at] & 0xC0) == 0x80);
  return at;
}

// The longest start of `text` within `room` bytes that ends on a character.
int cut_to(const char* text, int length, int room) {
  if (length <= room) return length;
  int at = room;
  while (at > 0 && ((unsigned char)text[at] & 0xC0) == 0x80) at--;
  return at;
}

void write_all(int fd, const std::string& out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n <= 0) return;  // a display that cannot be written leaves the line as it is
    done += (size_t)n;
  }
}

struct Editing {
  C_LINE_EDITOR* editor;
  const char* prompt;
  char* line;
  int room;              // bytes the line may hold, the NUL not counted
  int length = 0;
  int cursor = 0;        // byte offset in the line
  int shown_at = 0;      // screen column (from the prompt's start) where the display cursor is
  bool insert = true;
  int completion_end = -1;  // while a completion shows: the end of the completed bytes
  std::string out;

  int columns() const { return editor->screen_columns > 0 ? editor->screen_columns : 80; }

  void move_to(int from, int to) {
    int cols = columns();
    int up = from / cols - to / cols;
    if (up > 0) out += "\x1b[" + std::to_string(up) + "A";
    if (up < 0) out += "\x1b[" + std::to_string(-up) + "B";
    out += "\r";
    if (to % cols) out += "\x1b[" + std::to_string(to % cols) + "C";
  }

  void redraw() {
    int cols = columns();
    move_to(shown_at, 0);
    out += prompt;
    out.append(line, (size_t)length);
    out += "\x1b[J";
    int prompt_columns = columns_of(prompt, (int)strlen(prompt));
    int end = prompt_columns + columns_of(line, length);
    // A terminal holds the cursor on the last column after filling a row;
    // a new line makes its place the next row's start, as counted here.
    if (end > 0 && end % cols == 0) out += "\r\n";
    shown_at = prompt_columns + columns_of(line, cursor);
    move_to(end, shown_at);
    flush();
  }

  void flush() {
    write_all(editor->out_fd, out);
    out.clear();
  }

  void bell() {
    out += "\a";
    flush();
  }

  // The screen position (columns from the prompt's start) of a byte
  // offset of the line, and the offset whose position is the largest at or
  // before a given one (a wide character is never split).
  int position_of(int offset) const { return prompt_width() + columns_of(line, offset); }
  int prompt_width() const { return columns_of(prompt, (int)strlen(prompt)); }
  int offset_at(int position) const {
    int at = 0;
    while (at < length) {
      int next = at + char_length(line, at, length);
      if (position_of(next) > position) break;
      at = next;
    }
    return at;
  }

  // Up and Down inside a line that wraps: one screen row at a time, to the
  // same column where the row has one; true when the cursor moved, false on
  // the line's first (Up) or last (Down) row, where the keys browse the
  // history instead.
  bool row_up() {
    int cols = columns(), at = position_of(cursor);
    if (at / cols == 0) return false;
    cursor = offset_at(at - cols);
    completion_end = -1;
    redraw();
    return true;
  }
  bool row_down() {
    int cols = columns(), at = position_of(cursor), end = position_of(length);
    if (at / cols >= end / cols) return false;
    cursor = offset_at(at + cols < end ? at + cols : end);
    completion_end = -1;
    redraw();
    return true;
  }

  void set_line(const char* text) {
    int n = (int)strlen(text);
    length = cut_to(text, n, room);
    memcpy(line, text, (size_t)length);
    line[length] = 0;
    cursor = length;
    completion_end = -1;
    if (length < n) out += "\a";
    redraw();
  }

  bool on_fresh_line() const {
    return editor->history_cursor >= editor->count ||
           (editor->committed == 0 && editor->history_cursor == editor->count - 1);
  }

  void save_pending() {
    if (on_fresh_line()) {
      sy_line_history_add(editor, line, 0);
      if (editor->committed == 0) editor->history_cursor = editor->count - 1;
    }
  }

  void history_previous() {
    if (editor->history_cursor <= 0 || editor->count == 0) return;
    save_pending();
    if (editor->history_cursor > editor->count) editor->history_cursor = editor->count;
    editor->history_cursor--;
    set_line(editor->entries[editor->history_cursor]);
  }

  void history_next() {
    if (editor->history_cursor >= editor->count - 1) return;
    editor->history_cursor++;
    set_line(editor->entries[editor->history_cursor]);
  }

  void prefix_search() {
    int from = editor->history_cursor < editor->count ? editor->history_cursor : editor->count;
    for (int i = from - 1; i >= 0; i--) {
      if (strncasecmp(editor->entries[i], line, (size_t)length) != 0) continue;
      save_pending();
      editor->history_cursor = i;
      set_line(editor->entries[i]);
      return;
    }
  }

  void remove(int at, int n) {
    memmove(line + at, line + at + n, (size_t)(length - at - n));
    length -= n;
    line[length] = 0;
  }

  void put(const char* bytes, int n) {
    if (completion_end > cursor && completion_end - cursor >= n && strncasecmp(line + cursor, bytes, (size_t)n) == 0) {
      cursor += n;
      if (cursor >= completion_end) completion_end = -1;
      redraw();
      return;
    }
    if (completion_end > cursor) remove(cursor, completion_end - cursor);
    completion_end = -1;
    int replaced = 0;
    if (!insert && cursor < length) replaced = char_length(line, cursor, length);
    if (length - replaced + n > room) {
      redraw();
      bell();
      return;
    }
    memmove(line + cursor + n, line + cursor + replaced, (size_t)(length - cursor - replaced));
    memcpy(line + cursor, bytes, (size_t)n);
    length += n - replaced;
    cursor += n;
    line[length] = 0;
  }

  void complete(const char* const* words, int word_count) {
    if (word_count <= 0 || cursor != length || length == 0) return;
    int index, common;
    sy_line_complete(words, word_count, line, &index, &common);
    if (index < 0 || common <= length) return;
    bool upper = false;
    for (int i = 0; i < length; i++)
      if ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= 'A' && line[i] <= 'Z')) {
        upper = line[i] >= 'A' && line[i] <= 'Z';
        break;
      }
    const char* word = words[index];
    int end = common < room ? common : room;
    for (int i = length; i < end; i++) {
      char c = word[i];
      if (c >= 'a' && c <= 'z' && upper) c = (char)(c - 'a' + 'A');
      if (c >= 'A' && c <= 'Z' && !upper) c = (char)(c - 'A' + 'a');
      line[i] = c;
    }
    length = cut_to(line, end, end);
    line[length] = 0;
    if (length > cursor) completion_end = length;
  }
};

// Input that is not a terminal: one line as it comes, without editing.
char* read_plain(C_LINE_EDITOR* editor, const char* prompt, char* line, int size) {
  write_all(editor->out_fd, prompt);
  int length = 0;
  for (;;) {
    char byte;
    ssize_t n = read(editor->in_fd, &byte, 1);
    if (n <= 0) {
      if (length == 0) return nullptr;
      break;
    }
    if (byte == '\n') break;
    if (length < size - 1) line[length++] = byte;
  }
  if (length > 0 && line[length - 1] == '\r') length--;
  line[length] = 0;
  return line;
}

}  // namespace

char* sy_line_read(C_LINE_EDITOR* editor, const char* prompt, char* line, int size, const char* const* words,
                   int word_count) {
  if (!line || size <= 0) return nullptr;
  if (!prompt) prompt = "";
  if (sy_line_raw_enter(editor->in_fd) != 0) return read_plain(editor, prompt, line, size);
  int rows, cols;
  if (sy_line_screen_size(editor, &rows, &cols) == 0) {
    editor->screen_rows = rows;
    editor->screen_columns = cols;
  }
  Editing e{editor, prompt, line, size - 1, 0, 0, 0, true, -1, {}};
  line[0] = 0;
  editor->history_cursor = editor->count;
  e.redraw();
  char* answer = nullptr;
  for (;;) {
    char bytes[8];
    int n, code;
    if (sy_line_read_key(editor, bytes, &n, &code) != 0) break;
    bool done = false;
    switch (code) {
      case SY_KEY_CHAR:
        e.put(bytes, n);
        e.complete(words, word_count);
        e.redraw();
        break;
      case SY_KEY_UP:
        if (!editor->multi_line || !e.row_up()) e.history_previous();
        break;
      case SY_KEY_PAGE_UP: e.history_previous(); break;
      case SY_KEY_DOWN:
        if (!editor->multi_line || !e.row_down()) e.history_next();
        break;
      case SY_KEY_PAGE_DOWN: e.history_next(); break;
      case SY_KEY_RIGHT:
        if (e.cursor < e.length) e.cursor += char_length(line, e.cursor, e.length);
        e.redraw();
        break;
      case SY_KEY_LEFT:
        if (e.cursor > 0) e.cursor = previous_char(line, e.cursor);
        e.redraw();
        break;
      case SY_KEY_TAB: e.prefix_search(); break;
      case SY_KEY_BACKSPACE:
        if (e.cursor > 0) {
          int at = previous_char(line, e.cursor);
          e.remove(at, e.cursor - at);
          e.cursor = at;
        }
        e.completion_end = -1;
        e.redraw();
        break;
      case SY_KEY_DELETE:
        if (e.cursor < e.length) e.remove(e.cursor, char_length(line, e.cursor, e.length));
        e.completion_end = -1;
        e.redraw();
        break;
      case SY_KEY_HOME: e.cursor = 0; e.redraw(); break;
      case SY_KEY_END: e.cursor = e.length; e.completion_end = -1; e.redraw(); break;
      case SY_KEY_INSERT: e.insert = !e.insert; break;
      case SY_KEY_ESCAPE:
      case SY_KEY_F1:
        e.remove(0, e.cursor);
        e.cursor = 0;
        e.completion_end = -1;
        e.redraw();
        break;
      case SY_KEY_ENTER:
        e.cursor = e.length;
        e.redraw();
        e.out += "\r\n";
        e.flush();
        answer = line;
        done = true;
        break;
      case SY_KEY_CTRL_D:
        e.out += "\r\n";
        e.flush();
        done = true;
        break;
    }
    if (done) break;
  }
  sy_line_raw_leave();
  return answer;
}
