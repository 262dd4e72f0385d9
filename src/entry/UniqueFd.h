// UniqueFd: owns one file descriptor and closes it when destroyed or reset. Move-only.
#pragma once

#include <unistd.h>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // A self-move changes nothing.
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    // Any negative value means no descriptor, so wrapping the -1 of a failed open gives an empty
    // owner.
    bool valid() const { return fd_ >= 0; }
    // The caller takes over the descriptor; it is not closed here.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        // The old descriptor is closed before the new one is held; reset() with no argument leaves
        // the owner empty.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};
