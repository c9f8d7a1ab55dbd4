#pragma once
// Collects the log records written while it lives (every level), so that
// tests can check warnings and errors word for word.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "log.h"

namespace quillmere::testing {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
  std::chrono::steady_clock::time_point at;  // when it was written
};

class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // The messages of the records at exactly this level, in order.
  std::vector<std::string> messages(log::Level level) const;
  // The messages of the records at this level under this target.
  std::vector<std::string> messages(log::Level level, std::string_view target) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace quillmere::testing
