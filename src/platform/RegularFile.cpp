/*
 * Reads a file by checking the opened descriptor's kind and size first, then reading 16 KiB pieces
 * until end of file; Descriptor closes the file on every return.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
wxString systemError(int error) { return wxString::FromUTF8(std::strerror(error)); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};
}  // namespace

wxString RegularFile::read(const wxString& path, size_t maxBytes, std::string* bytes) {
    bytes->clear();
    Descriptor file(::open(path.fn_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return systemError(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return systemError(errno);
    // Checked on the opened descriptor, so the file judged is the one read even if the path
    // changes meanwhile.
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
        return wxString::Format("it is larger than %zu bytes", maxBytes);
    bytes->reserve(static_cast<size_t>(info.st_size));
    char piece[16384];
    for (;;) {
        const ssize_t got = ::read(file.get(), piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return systemError(errno);
        if (got == 0) return wxString();
        // With maxBytes 100 and a 90-byte file that grows, a read bringing the total to 101 clears
        // bytes and refuses the file.
        if (bytes->size() + static_cast<size_t>(got) > maxBytes) {  // it grew while being read
            bytes->clear();
            return wxString::Format("it is larger than %zu bytes", maxBytes);
        }
        bytes->append(piece, static_cast<size_t>(got));
    }
}
