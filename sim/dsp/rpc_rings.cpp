/*
 * Carries whole messages between the device nodes and the DSP peers. A write goes to the ring's
 * listener if there is one and otherwise into the queue, where push also puts what a DSP sends and
 * from which read takes. An eventfd per ring wakes blocked readers, but its count is just a hint:
 * the queue, looked at under the lock, decides.
 */
#include "sim/dsp/rpc_rings.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

#include "sim/board/board.h"

namespace sim {

RpcRing::RpcRing(int index) : index_(index) { event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

RpcRing::~RpcRing()
{
    if (event_fd_ >= 0)
        ::close(event_fd_);
}

// When the counter is full the write fails, but the descriptor is then readable already, so the
// result can be ignored.
void RpcRing::kick()
{
    uint64_t one = 1;
    ssize_t rc = ::write(event_fd_, &one, sizeof one);
    (void)rc;
}

void RpcRing::pair_with(RpcRing* interrupt_ring)
{
    interrupt_ring_ = interrupt_ring;
    interrupt_ring->poll_ring_ = this;
}

// A poll ring also kicks its interrupt ring, so that a reader asleep there looks again, sees the
// poll ring filled and returns EINTR.
void RpcRing::wake_sleepers()
{
    kick();
    if (interrupt_ring_ != nullptr)
        interrupt_ring_->kick();
}

ssize_t RpcRing::write(const void* data, size_t size)
{
    RpcBytes message(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    std::function<void(const RpcBytes&)> listener;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A short write is not logged, queued or handed to the listener. A limit of 8 on a 24-byte
        // message returns 8.
        if (short_count_ > 0) {
            --short_count_;
            size_t taken = short_limit_ < size ? short_limit_ : size;
            return ssize_t(taken);
        }
        log_.push_back(message);
        listener = listener_;
        if (!listener)
            queue_.push_back(message);
    }
    // Called with the lock released, so the listener may use this ring itself.
    if (listener)
        listener(message);
    else
        wake_sleepers();
    return ssize_t(size);
}

void RpcRing::push(RpcBytes message)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        log_.push_back(message);
        queue_.push_back(std::move(message));
    }
    wake_sleepers();
}

ssize_t RpcRing::read(void* data, size_t size, bool nonblocking)
{
    if (size == 0)
        return 0;
    for (;;) {
        uint64_t drained;
        // The counter is emptied before the queue is looked at. A message queued after that look
        // sets it again and the poll below returns at once; the other way round its wake could be
        // lost.
        ssize_t rc = ::read(event_fd_, &drained, sizeof drained);
        (void)rc;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!queue_.empty()) {
                RpcBytes& front = queue_.front();
                size_t take = front.size() - offset_;
                if (take > size)
                    take = size;
                if (take > 0)
                    memcpy(data, front.data() + offset_, take);
                // Of a 100-byte message a read of 24 leaves offset_ at 24; the next read gets at
                // most 76, and the message goes once all is taken.
                offset_ += take;
                if (offset_ == front.size()) {
                    queue_.pop_front();
                    offset_ = 0;
                }
                if (!queue_.empty())
                    kick();  // another reader may be waiting for the rest
                return ssize_t(take);
            }
        }
        if (!interrupt())
            return 0;
        if (nonblocking) {
            errno = EAGAIN;
            return -1;
        }
        if (poll_ring_ != nullptr && poll_ring_->queued() > 0) {
            errno = EINTR;
            return -1;
        }
        struct pollfd p = {event_fd_, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno == EINTR)
            return -1;
    }
}

void RpcRing::fail_writes(size_t limit, int count)
{
    std::lock_guard<std::mutex> g(lock_);
    short_limit_ = limit;
    short_count_ = count;
}

void RpcRing::set_listener(std::function<void(const RpcBytes&)> fn)
{
    std::lock_guard<std::mutex> g(lock_);
    listener_ = std::move(fn);
}

std::vector<RpcBytes> RpcRing::log() const
{
    std::lock_guard<std::mutex> g(lock_);
    return log_;
}

size_t RpcRing::queued() const
{
    std::lock_guard<std::mutex> g(lock_);
    return queue_.size();
}

// The log, the listener and pending short writes stay. A count left in the eventfd costs a reader
// one extra round.
void RpcRing::clear()
{
    std::lock_guard<std::mutex> g(lock_);
    queue_.clear();
    offset_ = 0;
}

void RpcRing::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    queue_.clear();
    offset_ = 0;
    log_.clear();
    short_count_ = 0;
}

RpcRings::RpcRings()
{
    for (int i = 0; i < 8; ++i)
        rings_[i] = new RpcRing(i);  // live until the process ends
    for (int i = 0; i < 8; i += 2)
        rings_[i]->pair_with(rings_[i + 1]);
}

RpcRings& RpcRings::get()
{
    static RpcRings* rings = new RpcRings();
    return *rings;
}

void RpcRings::clear_all()
{
    for (RpcRing* r : rings_)
        r->clear();
}

void RpcRings::reset_all()
{
    for (RpcRing* r : rings_)
        r->reset();
}

namespace {

// One open ring. The O_NONBLOCK flag is the descriptor's own: the instance
// finds its descriptor once and reads its status flags on every read.
class RingInstance : public Device {
public:
    explicit RingInstance(RpcRing& ring) : ring_(ring) {}

    ssize_t read(void* buf, size_t count) override { return ring_.read(buf, count, nonblocking()); }
    ssize_t write(const void* buf, size_t count) override { return ring_.write(buf, count); }

private:
    bool nonblocking()
    {
        // The search runs at the first read and its result is kept. If it finds nothing, this read
        // counts as blocking and the next one searches again.
        int own = fd_.load();
        if (own < 0) {
            DeviceTable& table = Board::get().devices();
            for (int fd = 0; fd < 4096 && own < 0; ++fd)
                if (table.find(fd).get() == this)
                    own = fd;
            fd_.store(own);
        }
        return own >= 0 && (fcntl(own, F_GETFL) & O_NONBLOCK) != 0;
    }

    RpcRing& ring_;
    std::atomic<int> fd_{-1};
};

ModelRegistration g_rings_model([](Board& b) {
    RpcRings& rings = RpcRings::get();
    rings.reset_all();
    for (int i = 0; i < 8; ++i) {
        RpcRing* ring = &rings.ring(i);
        // Descriptors of one node share the ring, and with it the place in a half-read message.
        b.devices().add_node("/dev/rpc" + std::to_string(i),
                             [ring](const OpenRequest&) { return std::make_shared<RingInstance>(*ring); });
    }
    b.rpc_control().on_reset([] { RpcRings::get().clear_all(); });
});

}  // namespace

}  // namespace sim
