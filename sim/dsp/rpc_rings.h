// The RPC rings "/dev/rpc0" to "/dev/rpc7" of the simulated board.
//
// Each ring keeps whole messages: one write is one message; a read returns at
// most the rest of the current message and never crosses into the next one,
// so a reader that reads a 24-byte header and then the payload gets exactly
// what was written. Even rings are poll rings (a read of an empty ring
// returns 0 at once); odd rings are interrupt rings (a read blocks until a
// message is there, -1 with EAGAIN when the descriptor is O_NONBLOCK, -1 with
// EINTR when a signal interrupts the wait, or when a message arrives on the
// same DSP's poll ring, so that the reader turns to the poll ring). The rings system-to-DSP (0, 1, 4,
// 5) hand every message to the DSP peer that listens on them; the rings
// DSP-to-system (2, 3, 6, 7) queue what the peers send. Every message written
// to a ring is logged byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace sim {

using RpcBytes = std::vector<uint8_t>;

class RpcRing {
public:
    explicit RpcRing(int index);
    ~RpcRing();
    RpcRing(const RpcRing&) = delete;
    RpcRing& operator=(const RpcRing&) = delete;

    int index() const { return index_; }
    bool interrupt() const { return (index_ & 1) != 0; }

    // A whole message from a writer. Returns the count the ring took.
    ssize_t write(const void* data, size_t size);
    ssize_t read(void* data, size_t size, bool nonblocking);

    // Queues a message for the reader without the listener or the short-write
    // fault (what a DSP sends).
    void push(RpcBytes message);

    // The next `count` writes take only `limit` bytes (a short write).
    void fail_writes(size_t limit, int count = 1);
    // The listener takes the messages instead of the queue.
    void set_listener(std::function<void(const RpcBytes&)> fn);

    std::vector<RpcBytes> log() const;
    size_t queued() const;
    void clear();  // queue and partial read; the log stays
    void reset();  // everything

    // Pairs a DSP's poll ring with its interrupt ring.
    void pair_with(RpcRing* interrupt_ring);

private:
    friend class RpcRings;
    void kick();
    void wake_sleepers();

    const int index_;
    RpcRing* interrupt_ring_ = nullptr;  // of a poll ring
    RpcRing* poll_ring_ = nullptr;       // of an interrupt ring
    int event_fd_ = -1;
    mutable std::mutex lock_;
    std::deque<RpcBytes> queue_;
    size_t offset_ = 0;  // bytes of the front message already read
    std::vector<RpcBytes> log_;
    std::function<void(const RpcBytes&)> listener_;
    size_t short_limit_ = 0;
    int short_count_ = 0;
};

class RpcRings {
public:
    static RpcRings& get();
    RpcRing& ring(int index) { return *rings_[index & 7]; }
    void clear_all();
    void reset_all();

private:
    RpcRings();
    RpcRing* rings_[8];
};

inline RpcRing& rpc_ring(int index) { return RpcRings::get().ring(index); }

}  // namespace sim
