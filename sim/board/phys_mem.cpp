/*
 * Builds the board's memory inside the process at fixed addresses and hands out contiguous blocks
 * of it. map() does the one-time setup, and at() runs it on demand, so reads, writes and alloc()
 * need no separate start. Callers pass physical offsets, which at() checks against the 256 MiB
 * size before adding the base. The block table is guarded by lock_ and holds only start and
 * length; the contents live in the memory file.
 */
#include "sim/board/phys_mem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sim {

namespace {

void* map_fixed(uint32_t addr, size_t len, int flags, int fd)
{
    void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(addr));
    // MAP_FIXED_NOREPLACE makes the call fail when something already occupies the range, instead
    // of silently replacing that mapping.
    void* p = mmap(want, len, PROT_READ | PROT_WRITE, flags | MAP_FIXED_NOREPLACE, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (p != want) {  // a kernel without MAP_FIXED_NOREPLACE took it as a hint
        munmap(p, len);
        errno = EEXIST;
        return nullptr;
    }
    return p;
}

}  // namespace

PhysMem::~PhysMem()
{
    if (fd_ >= 0)
        close(fd_);
}

bool PhysMem::map()
{
    if (base_ != nullptr)
        return true;
    fd_ = memfd_create("board-physmem", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, kPhysSize) != 0) {
        fprintf(stderr, "[sim] physical memory file: %s\n", strerror(errno));
        return false;
    }
    // Both views share one file descriptor, so a byte written at 0x40000000 + x is at once visible
    // at 0x60000000 + x.
    void* cached = map_fixed(kWindowStart, kPhysSize, MAP_SHARED, fd_);
    void* uncached = map_fixed(kWindowStart + kUncachedOffset, kPhysSize, MAP_SHARED, fd_);
    void* regs = map_fixed(kRegWindow, kRegSize, MAP_PRIVATE | MAP_ANONYMOUS, -1);
    if (cached == nullptr || uncached == nullptr || regs == nullptr) {
        fprintf(stderr, "[sim] cannot map the platform window at 0x%x: %s\n", kWindowStart, strerror(errno));
        return false;
    }
    // base_ doubles as the mark that mapping is complete, so it is set only after all three
    // mappings succeeded, and before on_mapped, which may already use the pointers.
    base_ = static_cast<uint8_t*>(cached);
    mirror_ = static_cast<uint32_t*>(regs);
    if (on_mapped)
        on_mapped();
    return true;
}

uint8_t* PhysMem::at(uint32_t phys, uint32_t len)
{
    // Subtracting instead of adding phys + len avoids 32-bit wraparound. At phys 0x0FFFFFFC a
    // length of 4 passes and 5 gives null.
    if (!map() || phys >= kPhysSize || len > kPhysSize - phys)
        return nullptr;
    return base_ + phys;
}

uint8_t* PhysMem::uncached_at(uint32_t phys, uint32_t len)
{
    uint8_t* p = at(phys, len);
    return p != nullptr ? p + kUncachedOffset : nullptr;
}

uint32_t PhysMem::read32(uint32_t phys)
{
    uint32_t v = 0;
    if (uint8_t* p = at(phys, 4))
        memcpy(&v, p, 4);
    return v;
}

void PhysMem::write32(uint32_t phys, uint32_t value)
{
    if (uint8_t* p = at(phys, 4))
        memcpy(p, &value, 4);
}

uint32_t PhysMem::alloc(uint32_t size)
{
    if (!map())
        return 0;
    // The 64-bit arithmetic keeps sizes near 4 GiB from wrapping to a small block; 0x1001 becomes
    // 0x2000, and size 0 still takes one page.
    uint64_t want = (uint64_t(size) + 0xFFF) & ~uint64_t(0xFFF);
    if (want == 0)
        want = 0x1000;
    std::lock_guard<std::mutex> g(lock_);
    // First fit over blocks sorted by address: cur is the end of the last block passed, and the
    // search stops at the first gap that is big enough. With one-page blocks at 0x04000000 and
    // 0x04003000, a request for 0x2000 gets 0x04001000.
    uint64_t cur = kPoolStart;
    for (const auto& [addr, len] : blocks_) {
        if (addr >= cur + want)
            break;
        cur = addr + len;
    }
    if (cur + want > kPhysSize)
        return 0;
    blocks_[uint32_t(cur)] = uint32_t(want);
    // A new block reads zero; punching its pages out of the file costs no
    // page faults, which matters for the large blocks.
    if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(cur), off_t(want)) != 0)
        memset(base_ + cur, 0, want);
    return uint32_t(cur);
}

bool PhysMem::free(uint32_t phys)
{
    std::lock_guard<std::mutex> g(lock_);
    return blocks_.erase(phys) == 1;
}

void PhysMem::free_all()
{
    std::lock_guard<std::mutex> g(lock_);
    blocks_.clear();
}

size_t PhysMem::blocks() const
{
    std::lock_guard<std::mutex> g(lock_);
    return blocks_.size();
}

void PhysMem::clear()
{
    free_all();
    if (base_ == nullptr)
        return;
    // Punching the whole file makes it sparse and zero again; both views
    // stay mapped.
    if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, kPhysSize) != 0)
        memset(base_, 0, kPhysSize);
    // The register mirror is anonymous memory outside the file, so punching the file does not
    // reach it.
    memset(mirror_, 0, kRegSize);
}

}  // namespace sim
