#pragma once

#include <unistd.h>

#include <utility>

namespace kelvarro {

// Owns one open file descriptor, or none (-1), and closes it when it goes out of scope, ignoring
// errors there; close() is for where a failed close means lost data.
class UniqueDescriptor {
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int fd) : fd_(fd) {}
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd_(other.release()) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueDescriptor() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes it now; false with errno set when the close reports an error.
    bool close() { return ::close(release()) == 0; }

private:
    int fd_ = -1;
};

} // namespace kelvarro
