// Fuzz program of the EML message parser (the mail files and stores the
// indexer reads): the whole parse with its decoders and conversions, and
// the flattening of DbxReader::ReadEmail.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "indexer/mail/ml-dbx.h"
#include "indexer/mail/ml-eml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  DbxReader reader;
  const char *subject, *sender, *receiver, *cc, *body, *names[8], *parts[8];
  int64_t date;
  int bodyLength, lengths[8], count;
  reader.ReadEmail(text.c_str(), static_cast<int>(text.size()), &subject, &date, &sender, &receiver, &cc,
                   &bodyLength, &body, 8, names, lengths, parts, &count);
  char err[EML_ERRBUF_SIZE];
  BlobRecord* blob = nullptr;
  if (GetAttachment(err, text.c_str(), static_cast<int>(text.size()), "ATTACH001.dat", &blob) == 0) FreeBlobRecord(blob);
  return 0;
}
