/*
 * Maps board paths to factories, open descriptors to device instances, and mapped addresses to the
 * devices behind them, with one mutex guarding all three maps. An open looks up the factory, runs
 * it, then reserves a real descriptor as the key. Later calls reach the instance through that
 * number until close drops it.
 */
#include "sim/board/device.h"

#include <sys/mman.h>
#include <unistd.h>

namespace sim {

void DeviceTable::add_node(const std::string& path, Factory factory)
{
    std::lock_guard<std::mutex> g(lock_);
    nodes_[path] = std::move(factory);
}

void DeviceTable::remove_node(const std::string& path)
{
    std::lock_guard<std::mutex> g(lock_);
    nodes_.erase(path);
}

bool DeviceTable::has_node(const std::string& path) const
{
    std::lock_guard<std::mutex> g(lock_);
    return nodes_.count(path) != 0;
}

int DeviceTable::open(const OpenRequest& req)
{
    // The factory is copied so that it can run with lock_ released: it may then use the table
    // itself, and a concurrent remove_node cannot destroy it in mid-call.
    Factory factory;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = nodes_.find(req.path);
        if (it == nodes_.end())
            return -2;
        factory = it->second;
    }
    std::shared_ptr<Device> dev = factory(req);
    if (!dev)
        return -1;
    int fd = memfd_create("board-device", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> g(lock_);
    open_[fd] = std::move(dev);
    return fd;
}

std::shared_ptr<Device> DeviceTable::find(int fd) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : it->second;
}

bool DeviceTable::close(int fd)
{
    std::shared_ptr<Device> dev;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = open_.find(fd);
        if (it == open_.end())
            return false;
        dev = it->second;
        // The entry goes before ::close frees the number; otherwise another thread could store a
        // new device under the reused fd and lose it to this erase.
        open_.erase(it);
    }
    dev->close();
    ::close(fd);
    return true;
}

size_t DeviceTable::open_count() const
{
    std::lock_guard<std::mutex> g(lock_);
    return open_.size();
}

void DeviceTable::note_mapping(void* addr, std::shared_ptr<Device> dev)
{
    std::lock_guard<std::mutex> g(lock_);
    maps_[addr] = std::move(dev);
}

std::shared_ptr<Device> DeviceTable::take_mapping(void* addr)
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = maps_.find(addr);
    if (it == maps_.end())
        return nullptr;
    auto dev = it->second;
    maps_.erase(it);
    return dev;
}

}  // namespace sim
