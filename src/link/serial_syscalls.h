// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls a serial port makes on its device, behind one small
// interface.
//
// SerialSyscalls itself makes the real calls: every method is the system
// call of its name, with the system's contract (-1 and errno on failure).
// SerialPort makes each of its device calls through the instance it was
// given, or through one of its own (the real calls) when given none. A test derives from it,
// overrides the one or two calls it wants to go differently and passes the
// rest on, so that the port's handling of what a pseudo-terminal never does
// (settings that read back changed, an I/O error in the middle of a block,
// an overrun counted by the driver) runs on a real pseudo-terminal.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

class SerialSyscalls {
public:
    SerialSyscalls() = default;
    SerialSyscalls(const SerialSyscalls&) = delete;
    SerialSyscalls& operator=(const SerialSyscalls&) = delete;
    virtual ~SerialSyscalls() = default;

    virtual int Open(const char* path, int flags);
    virtual int Close(int fd);
    virtual ssize_t Read(int fd, void* buf, std::size_t n);
    virtual ssize_t Write(int fd, const void* buf, std::size_t n);
    virtual int Poll(pollfd* fds, nfds_t n, int timeoutMs);
    virtual int TcGetAttr(int fd, termios* t);
    virtual int TcSetAttr(int fd, int when, const termios* t);
    virtual int TcFlush(int fd, int queue);
    virtual int TcDrain(int fd);
    // ioctl(2) with one pointer argument (nullptr for a request that takes
    // none, such as TIOCEXCL).
    virtual int Ioctl(int fd, unsigned long request, void* arg);
    virtual int Flock(int fd, int operation);
    virtual int IsATty(int fd);
};
