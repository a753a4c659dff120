// The step file of a buffered watcher import.
//
// Step 1 (the source side) writes the changes it took from the watcher's
// log into the file the engine made for the import; step 2 (the engine
// side) applies them to the engine table and moves the "applied up to"
// mark forward after every batch it applied; step 3 removes from the log
// exactly the changes below the mark. A step 2 that fails half-way thus
// leaves the mark where its last applied batch ended, and the changes
// above it stay in the log for the next import: nothing is lost.
//
// Layout (integers little-endian):
//
//   offset  width  field
//   0       8      magic "TQVSTEP" and a NUL
//   8       4      version, 1
//   12      4      field count Nf, 1 .. kGwMaxFields
//   16      8      record count R
//   24      8      applied-up-to mark A, 0 .. R: records 0 .. A-1 applied
//   32      ...    Nf field names (the engine fields), each:
//                    4  length n (1 .. kGwStepNameMax), then n bytes
//   ...     ...    R records, each:
//                    4  body length B (kGwStepRecordMin .. the bytes left)
//                    B  body:
//                         8  sequence number of the change in the log
//                         1  kind: 'I' insert, 'U' update, 'D' delete
//                         Nf values, each: 4 length n, or 0xFFFFFFFF for
//                            null; then n bytes (n <= kGwStepValueMax)
//
// A delete carries the key fields' values; its other values are null.
//
// Invariants: the reader checks every length against the bytes that are
// really left in the file (and the body against its own length) before it
// reads or sizes anything, and refuses a mark above R; a file whose writer
// did not finish has R = 0 (written last), so it holds no records.
#ifndef MODULES_GATEWAY_COMMON_GW_STEPFILE_H
#define MODULES_GATEWAY_COMMON_GW_STEPFILE_H

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kGwStepMagic[8] = {'T', 'Q', 'V', 'S', 'T', 'E', 'P', '\0'};
inline constexpr uint32_t kGwStepVersion = 1;
inline constexpr size_t kGwStepHead = 32;
inline constexpr size_t kGwStepMarkOffset = 24;
inline constexpr uint32_t kGwStepNameMax = 4096;
inline constexpr uint32_t kGwStepValueMax = 32 * 1024 * 1024;
inline constexpr uint32_t kGwStepRecordMin = 9;
inline constexpr uint32_t kGwStepNull = 0xFFFFFFFFu;

struct GwStepRecord {
  uint64_t sequence = 0;
  char kind = 'I';
  std::vector<std::optional<std::string>> values;
};

// Writes a new step file into an open descriptor (emptied first).
class GwStepWriter {
 public:
  bool begin(int fd, const std::vector<std::string>& fields, std::string* err);
  bool add(const GwStepRecord& record, std::string* err);
  // Writes R and syncs: only now does the file hold its records.
  bool finish(std::string* err);
  uint64_t count() const { return count_; }

 private:
  bool put(const std::string& bytes, std::string* err);
  int fd_ = -1;
  size_t fields_ = 0;
  uint64_t count_ = 0;
  uint64_t offset_ = 0;
};

// Reads a step file through a positional read, so that the same checks run
// on a file and on bytes in memory.
class GwStepReader {
 public:
  // read(offset, buffer, n) gives exactly n bytes or false.
  using Read = std::function<bool(uint64_t offset, void* buffer, size_t n)>;
  bool open(Read read, uint64_t size, std::string* err);
  const std::vector<std::string>& fields() const { return fields_; }
  uint64_t count() const { return count_; }
  uint64_t applied() const { return applied_; }
  // The next record: 1, 0 at the end, -1 for a bad record (reason in err).
  int next(GwStepRecord* record, std::string* err);

 private:
  Read read_;
  uint64_t size_ = 0, offset_ = 0, count_ = 0, applied_ = 0, taken_ = 0;
  std::vector<std::string> fields_;
};

// A reader over an open descriptor.
bool gw_step_open_fd(GwStepReader* reader, int fd, std::string* err);
// A reader over bytes the caller keeps alive.
bool gw_step_open_bytes(GwStepReader* reader, std::string_view bytes, std::string* err);
// Moves the mark of the file at fd to applied and syncs it.
bool gw_step_mark(int fd, uint64_t applied, std::string* err);

#endif
