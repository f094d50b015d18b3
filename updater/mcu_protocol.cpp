// mcu_protocol.cpp - building a request, and waiting for its reply.
#include "updater/mcu_protocol.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/core/trace.h"
#include "updater/serial_link.h"

namespace updater {

size_t BuildRequestFrame(uint8_t command, const uint8_t* data, size_t count,
                         uint8_t (&frame)[kRequestBufferSize]) {
  if (count > kMaxRequestData) return 0;
  frame[0] = kFrameStart0;
  frame[1] = kFrameStart1;
  frame[2] = static_cast<uint8_t>(count + 2);
  frame[3] = command;
  uint8_t sum = command;
  for (size_t i = 0; i < count; ++i) {
    frame[4 + i] = data[i];
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  frame[4 + count] = sum;
  return count + 5;
}

bool McuReplySlot::Create(std::string_view eventName) {
  auto event = platform::ManualResetEvent::Create(eventName);
  if (event == nullptr) return false;
  event->Reset();  // created non-signalled, also when the name was in use
  std::lock_guard<platform::CriticalSection> hold(lock_);
  event_ = std::move(event);
  return true;
}

void McuReplySlot::Release() {
  std::lock_guard<platform::CriticalSection> hold(lock_);
  event_.reset();
}

void McuReplySlot::Interrupt() {
  std::lock_guard<platform::CriticalSection> hold(lock_);
  interrupted_.store(true);
  if (event_ != nullptr) event_->Set();
}

int32_t McuReplySlot::ReplyValue() {
  std::lock_guard<platform::CriticalSection> hold(lock_);
  return replyValue_;
}

int32_t McuReplySlot::SendRequest(SerialLink& link, uint8_t command, const uint8_t* data,
                                  size_t count, uint32_t timeoutMs) {
  std::shared_ptr<platform::ManualResetEvent> event = event_;
  if (event == nullptr) return -1;
  uint8_t frame[kRequestBufferSize];
  size_t length = BuildRequestFrame(command, data, count, frame);
  if (length == 0) return -1;

  event->Reset();
  // Checked after the reset: an Interrupt() from now on sets the event this wait sees.
  if (interrupted_.load()) return -1;
  if (!link.Write(frame, length)) {
    // The port took no byte for a while: no reply can come, so do not wait for one.
    std::lock_guard<platform::CriticalSection> hold(lock_);
    platform::TraceWrite("write to mcu failed\r\n");
    replyValue_ = -1;
    return -1;
  }
  platform::WaitResult waited = event->Wait(std::chrono::milliseconds(timeoutMs));

  std::lock_guard<platform::CriticalSection> hold(lock_);
  if (interrupted_.load()) {
    replyValue_ = -1;
    return -1;
  }
  switch (waited) {
    case platform::WaitResult::kSignalled:
      platform::TraceWrite("receive mcu data \r\n");
      return replyValue_;
    case platform::WaitResult::kTimedOut:
      platform::TraceWrite("send mcu data time out\r\n");
      replyValue_ = -1;
      return -1;
  }
  return -1;
}

McuReplySlot& TheReplySlot() {
  static McuReplySlot* slot = new McuReplySlot;  // lives as long as the process, reader included
  return *slot;
}

int32_t SendRequest(SerialLink& link, uint8_t command, const uint8_t* data, size_t count,
                    uint32_t timeoutMs) {
  return TheReplySlot().SendRequest(link, command, data, count, timeoutMs);
}

void FeedReceivedBytes(const uint8_t* bytes, size_t count) {
  TheReplySlot().FeedReceivedBytes(bytes, count);
}

}  // namespace updater
