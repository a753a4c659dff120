// The e-mail requests of TQV-F: EML (an .eml file named by path) and EML_M
// (the message's bytes) answer the tagged e-mail fields: From, Date, To, Cc
// and Subject with their encoded words decoded into code page 949, the
// text of the message's first body part (an HTML body turned into text by
// the converter library), and each attachment's file name with its content
// as the message holds it (still transfer-encoded).
//
// Invariants:
// - The daemon parses no message itself: the fields are made in a worker
//   process (da-worker.h, kinds "email" and "email-data"), so a fault in a
//   parse ends that worker only and the request answers 99998.
// - A message is read up to DA_EMAIL_MAX bytes; a larger one is refused.
// - Header values are cut at DA_EMAIL_VALUE_MAX bytes and file names at
//   DA_EMAIL_NAME_MAX bytes; nothing is copied into a fixed buffer.
// - The MIME structure and the decoders are the layer shared with the
//   indexing engine's parser (indexer/mail/ml-mime.h).
#ifndef SRC_DA_DA_EMAIL_H
#define SRC_DA_DA_EMAIL_H

#include <stddef.h>

#include <string>

#include "src-da/da-run.h"

#define DA_EMAIL_MAX 20971520
#define DA_EMAIL_VALUE_MAX 5119
#define DA_EMAIL_NAME_MAX 255
// The status of a request a processor fault interrupted.
#define DA_EMAIL_FAULT 99998

// Serves code 8 (EML) or 9 (EML_M): 0 with the reply; -1 with the message
// ("no email file", "no email data", "cannot find boundary", ...);
// DA_EMAIL_FAULT when the parse crashed; or a conversion code (time or
// processor limit) with its text.
int da_email_request(const DaRunConfig& config, char* error, int code, const char* body, int length,
                     std::string& reply);

// In the worker: the reply text of the message (0), or -1 with the message
// in error. checkData first asks that the bytes look like mail.
int da_email_fields(const char* data, size_t length, bool checkData, std::string& reply, std::string& error);

// A name longer than 4 bytes that ends in ".eml" (any case).
bool da_is_eml_name(const std::string& path);
// More than two hits of "from", "to" and "mime-version" in the header
// names of the lines (a last line without a line break is not looked at).
bool da_is_email_data(const char* data, size_t length);

#endif
