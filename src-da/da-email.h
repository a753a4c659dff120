// The e-mail requests of TQV-F: EML (an .eml file named by path) and EML_M
// (the message's bytes) answer the tagged e-mail fields that the daemon's
// own parser (src-emf/emf.h) makes: From, Date, To, Cc and Subject with
// their encoded words decoded (the bytes they hold, no character set
// converted), the text of the message's first body part (an HTML body as
// code page 949 text), and each attachment's file name with its content as
// the message holds it (still transfer-encoded).
//
// Invariants:
// - The daemon parses no message itself and opens no .eml file: the
//   fields are made in a worker process (da-worker.h, kinds "email", whose
//   input is the path, and "email-data", whose input is the message), so a
//   fault in a parse ends that worker only and the request answers 99998.
// - A message is read up to EMF_MESSAGE_MAX bytes; a larger one is refused.
#ifndef SRC_DA_DA_EMAIL_H
#define SRC_DA_DA_EMAIL_H

#include <stddef.h>

#include <string>

#include "src-da/da-run.h"
#include "src-emf/emf.h"

// The status of a request a processor fault interrupted.
#define DA_EMAIL_FAULT 99998

// Serves code 8 (EML) or 9 (EML_M): 0 with the reply; -1 with the message
// ("no email file", "no email data", "cannot find boundary", ...);
// DA_EMAIL_FAULT when the parse crashed; or a conversion code (time or
// processor limit) with its text.
int da_email_request(const DaRunConfig& config, char* error, int code, const char* body, int length,
                     std::string& reply);

// In the worker: the reply text of the message (0), or -1 with the
// message in error; from bytes (which must look like mail) or from the
// .eml file at path.
int da_email_fields(const char* data, size_t length, std::string& reply, std::string& error);
int da_email_file_fields(const char* path, std::string& reply, std::string& error);

#endif
