/*
 * Runs the product's stop routine on a copy of the caller's seams whose log goes to print, then
 * turns the survivors it returns into report lines and the exit status.
 */
#include "setup/stop-all.h"

#include "hosts/tqv-launcher.h"
#include "setup/firefox-useragent.h"

int runStopAll(const std::string& appPath, bool removal, const std::string& home, const ProductStopSeams& seams,
               const std::function<void(const std::string& line)>& print) {
  ProductStopSeams s = seams;
  s.log = [&](const std::string& line) { print("stopall: " + line); };
  std::vector<ProcSurvivor> left = stopWholeProduct(appPath, s, kShutdownBoundMs, kStopGraceMs);
  if (removal) removeFirefoxUserAgent(home, s.log);
  for (const ProcSurvivor& p : left)
    print("stopall: " + p.name + " (pid " + std::to_string(p.pid) + ") still runs");
  return left.empty() ? 0 : 1;
}
