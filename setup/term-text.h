// Texts for the terminal: the programs' UTF-8 messages converted to the
// code set of the user's locale, and a yes/no question asked on it.
//
// Invariant: a question is asked only when standard input is a terminal;
// otherwise (a pipe, a file, a service) its answer is No, so an unattended
// run never waits.
#ifndef SETUP_TERM_TEXT_H
#define SETUP_TERM_TEXT_H

#include <string>

// utf8 in the locale's code set (after setlocale(LC_ALL, "")); characters
// without a form there are transliterated or shown as "?".
std::string toTerminalText(const std::string& utf8);

// The caption and text on standard error, converted.
void tellOnTerminal(const std::string& caption, const std::string& utf8);

// true when the user answers yes ("y", "yes", "예") on the terminal.
bool askOnTerminal(const std::string& caption, const std::string& utf8);

#endif
