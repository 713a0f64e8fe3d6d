// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Hands each call straight to the system and returns its result with errno untouched, keeping no
// state and retrying nothing, so a loop on EINTR is the caller's job.
int SerialSyscalls::Open(const char* path, int flags) { return ::open(path, flags); }
int SerialSyscalls::Close(int fd) { return ::close(fd); }
ssize_t SerialSyscalls::Read(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t SerialSyscalls::Write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
int SerialSyscalls::Poll(pollfd* fds, nfds_t n, int timeoutMs) { return ::poll(fds, n, timeoutMs); }
int SerialSyscalls::TcGetAttr(int fd, termios* t) { return ::tcgetattr(fd, t); }
// Returns 0 when even one of the changes was made, so ApplyChecked must read the settings back.
int SerialSyscalls::TcSetAttr(int fd, int when, const termios* t) { return ::tcsetattr(fd, when, t); }
int SerialSyscalls::TcFlush(int fd, int queue) { return ::tcflush(fd, queue); }
int SerialSyscalls::TcDrain(int fd) { return ::tcdrain(fd); }
int SerialSyscalls::Ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int SerialSyscalls::Flock(int fd, int operation) { return ::flock(fd, operation); }
// Gives 1 for a terminal and 0 otherwise, so a test for -1 would miss the failure.
int SerialSyscalls::IsATty(int fd) { return ::isatty(fd); }
