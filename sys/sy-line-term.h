// Raw mode for the line editor's terminal (internal to sy-line-*.cpp).
// Between sy_line_raw_enter and sy_line_raw_leave, SIGINT and SIGTERM
// restore the terminal's settings before the program's own action runs;
// sy_line_raw_leave restores them on every other way out.
#ifndef SYS_SY_LINE_TERM_H
#define SYS_SY_LINE_TERM_H

#include "sys/sy-line.h"

// Saves the settings of `fd` and switches it to raw mode; -1, nothing
// changed, when `fd` is not a terminal.
int sy_line_raw_enter(int fd);
void sy_line_raw_leave();
// A signal came since sy_line_raw_enter.
bool sy_line_raw_interrupted();

#endif
