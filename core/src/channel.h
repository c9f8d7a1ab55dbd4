#pragma once
// A channel that carries messages from worker threads to the event-loop
// thread: any number of senders (copies of one `Sender`), one receiver that
// polls without ever waiting.
//
//   auto [sender, receiver] = make_channel<Message>();
//   std::thread([sender = std::move(sender)]() mutable { sender.send(work()); }).detach();
//   ...
//   auto got = receiver.try_receive();
//   if (got.status == ReceiveStatus::Received) use(std::move(*got.value));
//
// A receiver that is gone makes `send` drop its message; when every sender is
// gone and nothing is left to take, the receiver reads "disconnected", so a
// worker that ended without sending is noticed.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillmere::core {

enum class ReceiveStatus { Received, Empty, Disconnected };

template <class T>
struct TryReceive {
  ReceiveStatus status = ReceiveStatus::Empty;
  std::optional<T> value;  // present when Received
};

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> messages;
  int senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the message; false (and the message dropped) when the receiver is
  // gone.
  bool send(T message) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) {
      lock.unlock();  // the message is released outside the lock
      return false;
    }
    state_->messages.push_back(std::move(message));
    return true;
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes the oldest message without waiting.
  TryReceive<T> try_receive() {
    TryReceive<T> result;
    if (!state_) {
      result.status = ReceiveStatus::Disconnected;
      return result;
    }
    std::lock_guard lock(state_->mutex);
    if (!state_->messages.empty()) {
      result.status = ReceiveStatus::Received;
      result.value.emplace(std::move(state_->messages.front()));
      state_->messages.pop_front();
    } else {
      result.status = state_->senders == 0 ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
    }
    return result;
  }

 private:
  // Later sends are dropped; messages already queued go with the state.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->messages);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quillmere::core
