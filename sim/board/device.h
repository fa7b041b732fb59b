// Device nodes of the simulated board. A node is a board path ("/dev/auth")
// with a factory that makes one open instance of the device; the descriptor
// the system sees is a real one reserved for it, so that it never collides
// with the descriptors of ordinary files.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>

namespace sim {

class Device {
public:
    virtual ~Device() = default;
    virtual ssize_t read(void*, size_t) { errno = EINVAL; return -1; }
    virtual ssize_t write(const void*, size_t) { errno = EINVAL; return -1; }
    virtual off_t lseek(off_t, int) { errno = ESPIPE; return -1; }
    virtual int ioctl(unsigned long, unsigned long) { errno = ENOTTY; return -1; }
    virtual void* mmap(void*, size_t, int, int, off_t) { errno = ENODEV; return MAP_FAILED; }
    virtual int munmap(void*, size_t) { return 0; }
    virtual void close() {}
};

struct OpenRequest {
    std::string path;       // board path as the system named it
    std::string host_path;  // the same under the board root
    int flags;
    mode_t mode;
};

class DeviceTable {
public:
    // The factory gives null with errno set to refuse the open.
    using Factory = std::function<std::shared_ptr<Device>(const OpenRequest&)>;

    void add_node(const std::string& path, Factory factory);
    void remove_node(const std::string& path);
    bool has_node(const std::string& path) const;

    // -1 with errno when refused; -2 when the path is not a device node.
    int open(const OpenRequest& req);
    std::shared_ptr<Device> find(int fd) const;
    // true when fd was a device descriptor (then closed).
    bool close(int fd);
    size_t open_count() const;
    // The device an address belongs to after its mmap.
    void note_mapping(void* addr, std::shared_ptr<Device> dev);
    std::shared_ptr<Device> take_mapping(void* addr);

private:
    mutable std::mutex lock_;
    std::map<std::string, Factory> nodes_;
    std::map<int, std::shared_ptr<Device>> open_;
    std::map<void*, std::shared_ptr<Device>> maps_;
};

}  // namespace sim
