/*
 * Keeps a locked list of "unit:line" keys with counters and copies out those still above zero.
 * Opening sets whether counting is on and, like closing, empties the list; entering and leaving
 * move a counter and do nothing while counting is off.
 */
#include "websupport/sd-trace.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "websupport/sd-msg.h"

namespace {

// The one table of the process; every operation holds its lock.
struct sd_trace {
  std::mutex lock;
  std::vector<std::pair<std::string, int>> keys;  // "unit:line" and its counter, in order of entry
  bool enabled = false;
} trace;

// A null unit gives a key such as ":12"; keys longer than 511 characters are cut, alike on
// entering and leaving.
std::string key_of(const char* unit, int line) {
  char key[512];
  snprintf(key, sizeof key, "%s:%d", unit != nullptr ? unit : "", line);
  return key;
}

}  // namespace

int sd_trace_open(char*, int enable) {
  std::lock_guard<std::mutex> hold(trace.lock);
  trace.keys.clear();
  trace.enabled = enable != 0;
  return 0;
}

int sd_trace_close(char*) {
  std::lock_guard<std::mutex> hold(trace.lock);
  trace.keys.clear();
  trace.enabled = false;
  return 0;
}

int sd_trace_enter(char*, const char* unit, int line) {
  std::lock_guard<std::mutex> hold(trace.lock);
  if (!trace.enabled) return 0;
  std::string key = key_of(unit, line);
  for (auto& entry : trace.keys) {
    if (entry.first == key) {
      entry.second++;
      return 0;
    }
  }
  trace.keys.emplace_back(key, 1);
  return 0;
}

int sd_trace_leave(char* errbuf, const char* unit, int line) {
  std::lock_guard<std::mutex> hold(trace.lock);
  if (!trace.enabled) return 0;
  std::string key = key_of(unit, line);
  for (auto& entry : trace.keys) {
    if (entry.first == key) {
      // The entry stays in the list at 0, so a later enter finds it again in its old place;
      // sd_trace_list skips it.
      entry.second--;
      return 0;
    }
  }
  return sd_msg(errbuf, "cannot find key '%s' (C61184)", key.c_str());
}

int sd_trace_list(char*, int* n, char** texts, int* counters, int max, int text_size) {
  std::lock_guard<std::mutex> hold(trace.lock);
  *n = 0;
  for (const auto& entry : trace.keys) {
    if (*n >= max) break;
    if (entry.second <= 0) continue;
    // Without room for text the counters are still filled and texts is not touched.
    if (text_size > 0) snprintf(texts[*n], static_cast<size_t>(text_size), "%s", entry.first.c_str());
    counters[*n] = entry.second;
    (*n)++;
  }
  return 0;
}
