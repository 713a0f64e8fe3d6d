// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Opens the two kinds of line the emulator can talk over, a pseudo-terminal and a real serial
// device, and puts both into the same raw mode through MakeRaw. OpenSimPty keeps both ends open in
// SimPty until CloseSimPty releases them, while OpenSimDevice hands its caller one descriptor to
// close. An advisory flock marks a port as in use: OpenSimDevice takes it, and
// ReleaseAbandonedExclusive tries it before clearing a leftover exclusive mark.
void MakeRaw(termios& t, speed_t speed) {
    cfmakeraw(&t);
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

// Takes errno at the moment of the call, so the text is built before close() can overwrite it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool OpenSimPty(SimPty& pty, std::string* error) {
    CloseSimPty(pty);
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) {
        if (error) *error = Reason("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        if (error) *error = Reason("pseudo-terminal set-up");
        close(m);
        return false;
    }
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        if (error) *error = Reason("open of the slave side");
        close(m);
        return false;
    }
    termios t{};
    if (tcgetattr(s, &t) == 0) {
        MakeRaw(t, B9600);
        tcsetattr(s, TCSANOW, &t);
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    // Filled in only once both ends are open; a failed call leaves pty closed, with both
    // descriptors at -1.
    pty.Master = m;
    pty.KeepSlave = s;
    pty.SlavePath = name;
    return true;
}

void CloseSimPty(SimPty& pty) {
    if (pty.KeepSlave >= 0) close(pty.KeepSlave);
    if (pty.Master >= 0) close(pty.Master);
    pty.KeepSlave = pty.Master = -1;
    pty.SlavePath.clear();
}

void ReleaseAbandonedExclusive(int keepSlave) {
    if (keepSlave < 0) return;
    int exclusive = 0;
    if (ioctl(keepSlave, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    // The try fails while another open of the port holds the lock, and the mark then stays.
    if (flock(keepSlave, LOCK_EX | LOCK_NB) == 0) {
        ioctl(keepSlave, TIOCNXCL);
        flock(keepSlave, LOCK_UN);
    }
}

int OpenSimDevice(const std::string& path, int baud, std::string* error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = Reason(("cannot open " + path).c_str());
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = Reason((path + " is in use").c_str());
        close(fd);
        return -1;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        if (error) *error = Reason(("cannot read the settings of " + path).c_str());
        close(fd);
        return -1;
    }
    // Any baud other than 57600, 19200 for instance, gives 9600.
    MakeRaw(t, baud == 57600 ? B57600 : B9600);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        if (error) *error = Reason(("cannot set up " + path).c_str());
        close(fd);
        return -1;
    }
    return fd;
}
