/*
 * Installs a sink on the global log that copies each record, stamped with a steady-clock time,
 * into a vector under a mutex, and unhooks it on destruction. Readers take the same lock and
 * either copy out every record or pick the messages of one level, and optionally one target, in
 * the order they were written.
 */
#include "support/log_capture.h"

namespace quillmere::testing {

LogCapture::LogCapture(std::string_view filter) {
  log::set_filter(filter);
  log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(target), std::string(message), std::chrono::steady_clock::now()});
  });
}

LogCapture::~LogCapture() {
  // The sink holds this, so it is replaced before the records and mutex are destroyed; a log call
  // made later no longer reaches them.
  log::set_sink({});
  log::set_filter("");
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> LogCapture::messages(log::Level level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.level == level) out.push_back(r.message);
  return out;
}

std::vector<std::string> LogCapture::messages(log::Level level, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.level == level && r.target == target) out.push_back(r.message);
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace quillmere::testing
