// The records that travel on a desktop socket: one request, then one reply, per connection.
// Both ends are this layer on the same machine, so the records are sent as they lie in memory;
// the magic number and version catch anything else.
#pragma once

#include <cstdint>

namespace qv::user::desktop {

constexpr std::uint32_t kRequestMagic = 0x4B445651;  // "QVDK"
constexpr std::uint32_t kReplyMagic = 0x52445651;    // "QVDR"
constexpr std::uint16_t kWireVersion = 1;
// The most data one message may carry; a larger WM_COPYDATA is refused by the sender.
constexpr std::uint32_t kMaxData = 64u * 1024 * 1024;

struct WireRequest {
  std::uint32_t magic;         // kRequestMagic
  std::uint16_t version;       // kWireVersion
  std::uint16_t operation;     // Operation
  std::uint64_t target_start;  // the start time the sender knows the receiving process by
  std::uint64_t window;        // the receiver's window number
  std::uint64_t sender;        // the sender's top-level window number, or 0
  std::uint32_t message;       // the message, or the ShowWindow command
  std::uint32_t data_size;     // bytes of data after the record
  std::uint64_t wparam;
  std::int64_t lparam;       // unless marshalled
  std::uint64_t data_kind;   // WM_COPYDATA's dwData
  std::uint32_t marshalled;  // 1: lparam is to point at the data
  std::uint32_t reserved;    // 0
};

struct WireReply {
  std::uint32_t magic;    // kReplyMagic
  std::uint32_t outcome;  // Outcome
  std::int64_t result;    // the procedure's result, or the operation's
};

}  // namespace qv::user::desktop
