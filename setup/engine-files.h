// The engine configuration files set-up writes: "<base>bin/sys.rc" naming
// the data location and the three volumes file, mail and hist, and one
// file for each volume (file.rc, mail.rc, hist.rc) naming its devices
// "<volume folder>volumef", "volumem", "volumeh".
//
// Form: "key=\"value\"" lines ended by a line feed; sys.rc also turns the
// engine's managing threads off, since no program of the product opens a
// remote link, and sizes the engine's session, volume and table handles
// for the indexing engine's concurrent requests.
//
// Invariant: a folder holding a double quote or a line break is refused
// before any file is written, since inside the quotes it would end the
// value and add lines of its own.
#ifndef SETUP_ENGINE_FILES_H
#define SETUP_ENGINE_FILES_H

#include <string>

// True when folder can stand between the double quotes of the files.
bool engineFolderAllowed(const std::string& folder);

// Writes the four files in the order sys.rc, file.rc, mail.rc, hist.rc,
// stopping at the first that cannot be written. base and volPath end in
// "/". 0, or -1 with the reason in err.
int writeEngineFiles(std::string* err, const std::string& base, const std::string& volPath);

#endif
