// The line editor's history: the entries in memory, the history file and
// completion against the caller's words (sy-line.h has the invariants).
#include "sys/sy-line.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Keeps the line editor's past lines in an array of heap-owned strings, oldest first, backed by a
// text file with one entry per line. Initialisation loads that file, each added line is appended
// to it at once, and finalising rewrites it from memory. Loading and adding both go through
// sy_line_history_add, which alone changes the array while the editor is in use.
bool line_is_blank(const char* text) {
  for (; *text; text++)
    if (!strchr(" \t\r\n", *text)) return false;
  return true;
}

void read_history_file(C_LINE_EDITOR* editor) {
  FILE* file = fopen(editor->history_file, "r");
  if (!file) return;
  char line[2048];
  while (fgets(line, sizeof line, file)) {
    if (line_is_blank(line)) continue;
    line[strcspn(line, "\r\n")] = 0;
    sy_line_history_add(editor, line, 1);
  }
  fclose(file);
}

}  // namespace

void sy_line_editor_init(C_LINE_EDITOR* editor, const char* base_name) {
  memset(editor, 0, sizeof *editor);
  editor->committed = 1;
  editor->multi_line = 1;
  editor->in_fd = STDIN_FILENO;
  editor->out_fd = STDOUT_FILENO;
  // Zero is a valid byte, so -1 marks that nothing is read ahead; the zero left by memset would be
  // delivered as a key.
  editor->pushed_byte = -1;
  editor->screen_rows = 25;
  editor->screen_columns = 80;
  size_t size = strlen(base_name) + sizeof ".hst";
  editor->history_file = (char*)malloc(size);
  // Without a file name the history still works in memory; adding and finalising both test for
  // null.
  if (!editor->history_file) return;
  snprintf(editor->history_file, size, "%s.hst", base_name);
  read_history_file(editor);
}

void sy_line_editor_set_terminal(C_LINE_EDITOR* editor, int in_fd, int out_fd) {
  editor->in_fd = in_fd;
  editor->out_fd = out_fd;
}

void sy_line_editor_finalize(C_LINE_EDITOR* editor) {
  // An empty history skips the rewrite, because opening with "w" would truncate the existing file.
  if (editor->history_file && editor->count > 0) {
    if (FILE* file = fopen(editor->history_file, "w")) {
      for (int i = 0; i < editor->count; i++)
        if (!line_is_blank(editor->entries[i])) fprintf(file, "%s\n", editor->entries[i]);
      fclose(file);
    }
  }
  for (int i = 0; i < editor->count; i++) free(editor->entries[i]);
  free(editor->history_file);
  editor->count = 0;
  editor->history_file = nullptr;
}

int sy_line_history_add(C_LINE_EDITOR* editor, const char* text, int flag) {
  if (flag == 0 && editor->count > 0 && strcmp(editor->entries[editor->count - 1], text) == 0) return 0;
  // Copying before any entry is freed leaves the history intact on failure and lets text point at
  // an entry.
  char* copy = strdup(text);
  if (!copy) return -1;
  // A last entry added with flag 0 is a draft, which the next add replaces instead of growing the
  // list.
  if (editor->committed == 0 && editor->count > 0) {
    free(editor->entries[editor->count - 1]);
    editor->entries[editor->count - 1] = copy;
  } else if (editor->count == SY_LINE_HISTORY_MAX) {
    free(editor->entries[0]);
    memmove(editor->entries, editor->entries + 1, (SY_LINE_HISTORY_MAX - 1) * sizeof(char*));
    editor->entries[SY_LINE_HISTORY_MAX - 1] = copy;
    // The entries moved down one slot, so the cursor follows to stay on the same one.
    if (editor->history_cursor > 0) editor->history_cursor--;
  } else {
    editor->entries[editor->count++] = copy;
  }
  editor->committed = flag;
  return 0;
}

int sy_line_editor_add(C_LINE_EDITOR* editor, const char* text) {
  if (sy_line_history_add(editor, text, 1) != 0) return -1;
  if (editor->history_file) {
    if (FILE* file = fopen(editor->history_file, "a")) {
      fprintf(file, "%s\n", text);
      fclose(file);
    }
  }
  return 0;
}

const char* sy_line_history_entry(const C_LINE_EDITOR* editor, int i) {
  if (i < 0 || i >= editor->count) return "";
  return editor->entries[i];
}

void sy_line_complete(const char* const* words, int count, const char* text, int* index, int* length) {
  size_t text_length = strlen(text);
  *index = -1;
  *length = 0;
  for (int i = 0; i < count; i++) {
    const char* word = words[i];
    if (strncasecmp(word, text, text_length) != 0) continue;
    if (*index < 0) {
      *index = i;
      *length = (int)strlen(word);
      continue;
    }
    const char* first = words[*index];
    // For "pr" with "print" and "printf", length starts at 5 and stays 5; with "probe" as well it
    // drops to 2.
    int common = (int)text_length;
    while (common < *length && word[common] == first[common]) common++;
    *length = common;
  }
}
