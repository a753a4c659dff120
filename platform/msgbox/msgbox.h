// A message box in its terminal form: the caption and the text on the
// standard error stream (and the system log when there is no terminal),
// since the programs have no windows to show.
#ifndef PLATFORM_MSGBOX_MSGBOX_H
#define PLATFORM_MSGBOX_MSGBOX_H

void showMessageBox(const char* caption, const char* text);

#endif
