#pragma once
// Work started on a thread of its own, its result taken later through the
// future. When no thread can be started, the work runs on the thread that
// asks for its result, when it asks.

#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace quillmere::core {

template <class Work>
std::future<std::invoke_result_t<std::decay_t<Work>>> start_on_own_thread(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

}  // namespace quillmere::core
