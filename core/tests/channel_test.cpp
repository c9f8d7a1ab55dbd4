/*
 * Checks make_channel's sender and receiver pair. try_receive reports Empty, Received with the
 * value, or Disconnected once every sender is gone and nothing is queued. A send to a receiver
 * that is gone fails and keeps nothing.
 */
#include "channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quillmere::core {
namespace {

TEST(Channel, ReceivesWhatWasSentThenReportsTheSendersGone) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Empty);
  // The sender lives in the thread's lambda. join ensures the send happened and that the lambda,
  // holding the only sender, is gone.
  std::thread([sender = std::move(sender)]() mutable { EXPECT_TRUE(sender.send(7)); }).join();
  auto got = receiver.try_receive();
  ASSERT_EQ(got.status, ReceiveStatus::Received);
  EXPECT_EQ(*got.value, 7);
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Disconnected);
}

TEST(Channel, SenderThatEndsWithoutSendingDisconnects) {
  auto [sender, receiver] = make_channel<int>();
  // Copies share the channel, so it disconnects only when the last copy goes.
  auto copy = sender;
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Empty);  // a copy is still alive
  { auto gone = std::move(copy); }
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Disconnected);
}

TEST(Channel, MessageToAReceiverThatIsGoneIsDroppedAndReleased) {
  auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
  auto queued = std::make_shared<int>(1);
  auto late = std::make_shared<int>(2);
  EXPECT_TRUE(sender.send(queued));
  { auto gone = std::move(receiver); }
  // Only the test's own pointer is left, so the receiver's end released the queued message.
  EXPECT_EQ(queued.use_count(), 1);  // what was waiting went with the receiver
  EXPECT_FALSE(sender.send(late));
  // The refused message is not held by the channel either.
  EXPECT_EQ(late.use_count(), 1);
}

}  // namespace
}  // namespace quillmere::core
