// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/port_list.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "link/device_errors.h"
#include "text/trim.h"

namespace fs = std::filesystem;

namespace {

// The serial core's PORT_UNKNOWN: no UART was found at the port's address.
constexpr int kPortUnknown = 0;

struct NodeKind {
    const char* Prefix;
    PortKind Kind;
};
// The index in this table is the KindOrder that ListSerialPorts sorts by, so reordering the rows
// reorders the listing.
constexpr NodeKind kNodeKinds[] = {
    {"ttyUSB", PortKind::UsbSerial}, {"ttyACM", PortKind::UsbAcm}, {"ttyS", PortKind::Uart}};

// The number of a node name such as ttyUSB12 of the kind's prefix, or -1.
int NodeNumber(const std::string& name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // At most six digits are taken, which keeps value at 999999 or less, well within an int. The
    // bare prefix has no number and fails as well.
    if (name.size() <= n || name.compare(0, n, prefix) != 0 || name.size() - n > 6) return -1;
    int value = 0;
    for (size_t i = n; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

// Gives nothing when the file cannot be opened or is empty. A blank first line still counts as a
// value, so callers test for empty text separately.
std::optional<std::string> FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return TrimmedRight(line, " \r");
}

std::optional<int> Number(const fs::path& file) {
    const auto line = FirstLine(file);
    if (!line || line->empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the text choose its base: "16" and "0x10" both give 16. The whole line must be a
    // number, and the upper limit keeps the cast to int within range.
    const long v = std::strtol(line->c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < 0 || v > 1'000'000) return std::nullopt;
    return static_cast<int>(v);
}

// Goes by way of the fault kinds: ENOENT becomes Missing and then NoDevice.
PortAccess AccessOfError(int err) { return AccessOfFault(DeviceFaultOf(err)); }

// What one look at a device found. UartType and LowLatency stay -1 when the driver does not answer
// TIOCGSERIAL, which is different from a 0 it reported.
struct Probe {
    PortAccess Access = PortAccess::Failed;
    std::string Reason;
    int Errno = 0;      // of the open, 0 when it opened
    int UartType = -1;  // TIOCGSERIAL's type, -1 when it gave none
    int LowLatency = -1;
};

// Opens path as the link would, looks, and closes again. The line settings
// are not touched; the lock and the exclusive mark are only tested.
Probe ProbeDevice(const std::string& path) {
    Probe p;
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
        // becoming this process's controlling terminal. Opening for reading and writing makes a
        // missing write permission show up here.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // The errno is saved first, because the calls after it may change it.
        p.Errno = errno;
        p.Access = AccessOfError(p.Errno);
        p.Reason = std::strerror(p.Errno);
        return p;
    }
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        p.UartType = ss.type;
        p.LowLatency = (ss.flags & ASYNC_LOW_LATENCY) != 0 ? 1 : 0;
    }
    int exclusive = 0;
    // The tests run from the device to its users: is it a terminal at all, is it marked exclusive,
    // and last, can the lock be had. The first one that fails gives the reason.
    if (!isatty(fd)) {
        p.Access = PortAccess::NotATerminal;
        p.Reason = std::strerror(ENOTTY);
    } else if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        // Only a privileged user's open gets past another program's TIOCEXCL.
        p.Access = PortAccess::InUse;
        p.Reason = "marked for exclusive use (TIOCEXCL)";
    } else {
        int rc;
        do {
            rc = flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            p.Access = PortAccess::Free;
            flock(fd, LOCK_UN);
        } else {
            // A lock held elsewhere gets its own wording; any other flock error is sorted as a
            // failed open would be.
            p.Access = errno == EWOULDBLOCK ? PortAccess::InUse : AccessOfError(errno);
            p.Reason = errno == EWOULDBLOCK ? "locked by another program (flock)" : std::strerror(errno);
        }
    }
    ::close(fd);
    return p;
}

// Asks what this process holds now, not what the group database says. The effective group is
// tested by itself because getgroups need not include it; the first getgroups call only returns
// the count that sizes the vector.
bool UserHasGroup(gid_t gid) {
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the group database lists the user of this process in the group,
// as a member or by the user's own primary group.
bool UserListedIn(gid_t gid) {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(4096);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return false;
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // With more than 64 groups the call fails and leaves the needed count in n, so a user in 70
    // groups is served by the second call with a vector of 70.
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<size_t>(n));
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// A group without an entry in the database is shown by its number, so the result is not empty just
// because the lookup failed.
std::string GroupName(gid_t gid) {
    group g{};
    group* found = nullptr;
    std::vector<char> buf(4096);
    if (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found != nullptr) return found->gr_name;
    return std::to_string(gid);
}

// Manufacturer, product and vendor:product of the USB device above a tty's
// device in sysfs (the interface's parent for ACM, one more up for
// usb-serial), when there is one.
void ReadUsbDevice(const fs::path& sysRoot, const fs::path& device, SerialDevice& d) {
    std::error_code ec;
    // The links are resolved first, so that parent_path climbs the real device tree and not the
    // folder the link lies in.
    fs::path at = fs::canonical(device, ec);
    if (ec) return;
    const fs::path root = fs::weakly_canonical(sysRoot, ec);
    // Looks at the device itself and at most three levels above it, and stops at the sysfs root.
    // Only a level with both idVendor and idProduct is taken for the USB device; the levels below
    // it lack them.
    for (int up = 0; up < 4 && !at.empty() && at != root && at != at.root_path(); ++up, at = at.parent_path()) {
        const auto vendor = FirstLine(at / "idVendor");
        const auto product = FirstLine(at / "idProduct");
        if (!vendor || !product) continue;
        d.UsbId = *vendor + ":" + *product;
        const auto maker = FirstLine(at / "manufacturer");
        const auto name = FirstLine(at / "product");
        if (maker && !maker->empty()) d.Product = *maker;
        // The blank goes in only between two parts, so a device that gives just one of the names
        // has no stray blank.
        if (name && !name->empty()) d.Product += (d.Product.empty() ? "" : " ") + *name;
        return;
    }
}

// The last part of a link's target: a driver link to ../../bus/usb/drivers/ftdi_sio gives
// "ftdi_sio". A missing link gives empty text, not an error.
std::string LinkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// The driver of a tty's device. Since Linux 6.5 a UART's tty hangs below the
// serial core's own "port" and "ctrl" devices (bus serial-base); the driver
// that matters is that of the controller above them.
std::string DriverOf(const fs::path& device) {
    std::error_code ec;
    fs::path at = fs::canonical(device, ec);
    if (ec) return {};
    // On a kernel without those extra devices the subsystem has another name, the loop does not
    // move, and the driver is read from the device itself.
    for (int up = 0; up < 3 && LinkName(at / "subsystem") == "serial-base"; ++up) at = at.parent_path();
    return LinkName(at / "driver");
}

// Fills in what sysfs tells without opening the device. A file that is missing or does not parse
// leaves its field as it was, which ListSerialPorts relies on when it tests for a negative
// UartType.
void ReadSysfs(const PortListRoots& roots, SerialDevice& d) {
    const fs::path cls = fs::path(roots.Sys) / "class" / "tty" / d.Name;
    if (const auto type = Number(cls / "type")) d.UartType = *type;
    const fs::path device = cls / "device";
    d.Driver = DriverOf(device);
    if (const auto latency = Number(device / "latency_timer")) d.LatencyTimerMs = *latency;
    if (d.Kind != PortKind::Uart) ReadUsbDevice(roots.Sys, device, d);
}

// "rw-rw----" of a mode.
std::string ModeText(mode_t mode) {
    std::string text = "rwxrwxrwx";
    // Bit 0 stands for the owner's read permission (0400) and bit 8 for execution by others
    // (0001), so 0640 gives "rw-r-----". The file type bits above these are ignored.
    for (int bit = 0; bit < 9; ++bit)
        if ((mode & (1u << (8 - bit))) == 0) text[static_cast<std::size_t>(bit)] = '-';
    return text;
}

// When stat fails, d is left untouched; PermissionHint takes the empty Group as the sign of that.
void ReadNode(const std::string& path, SerialDevice& d) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    d.Group = GroupName(st.st_gid);
    d.Mode = ModeText(st.st_mode);
    // Both bits must be set: a group that may only read cannot use the port.
    d.GroupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    d.UserInGroup = UserHasGroup(st.st_gid);
    // The database is asked only when the session lacks the group. The two differ after a user has
    // been added to a group but has not logged in again.
    d.UserListedInGroup = d.UserInGroup || UserListedIn(st.st_gid);
}

std::vector<ByIdName> ReadById(const PortListRoots& roots) {
    std::vector<ByIdName> names;
    const fs::path folder = fs::path(roots.Dev) / "serial" / "by-id";
    std::error_code ec;
    // A missing folder sets ec and ends the loop at once, so a system without these links gets an
    // empty list and no error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkEc;
        const fs::path target = fs::read_symlink(it->path(), linkEc);
        if (linkEc) continue;  // udev makes only links here
        ByIdName n;
        n.Path = it->path().lexically_normal().string();
        n.Target = target.string();
        // A relative target is joined to the folder and tidied as text: ../../ttyUSB0 under
        // /dev/serial/by-id becomes /dev/ttyUSB0. ListSerialPorts normalises its paths the same
        // way, and so can compare the two as strings.
        n.Device = (target.is_absolute() ? target : folder / target).lexically_normal().string();
        names.push_back(std::move(n));
    }
    std::sort(names.begin(), names.end(), [](const ByIdName& a, const ByIdName& b) { return a.Path < b.Path; });
    return names;
}

}  // namespace

// The reason must not be null, as it is written on every call; it ends up empty when the port is
// free.
PortAccess ProbePortAccess(const std::string& path, std::string* reason) {
    const Probe p = ProbeDevice(path);
    *reason = p.Reason;
    return p.Access;
}

// Returns false and leaves both outputs as they were when the path cannot be examined.
bool DeviceOwnerOf(const std::string& path, std::string* group, std::string* mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *group = GroupName(st.st_gid);
    *mode = ModeText(st.st_mode);
    return true;
}

// The order of the tests matters. Joining the group is no help when its mode shuts it out, so that
// comes first; UserListedInGroup is also true for a group the session holds, so UserInGroup must
// be tested before it. Empty text means the node could not be examined.
std::string PermissionHint(const std::string& path) {
    SerialDevice d;
    ReadNode(path, d);
    if (d.Group.empty()) return {};
    const std::string owner = "the device belongs to the group " + d.Group + " (" + d.Mode + ")";
    if (!d.GroupMayUse) return owner + ", which may not read and write it, nor may other users";
    if (d.UserInGroup) return owner + ", which this session holds";
    if (d.UserListedInGroup) return owner + "; you are in it, but this session is not yet: log in again";
    return owner + ": join it with 'sudo usermod -aG " + d.Group + " $USER' and log in again";
}

const char* PortAccessWord(PortAccess a) {
    switch (a) {
    case PortAccess::Free: return "free";
    case PortAccess::NoPermission: return "no-permission";
    case PortAccess::InUse: return "in-use";
    case PortAccess::NoDevice: return "no-device";
    case PortAccess::NotATerminal: return "not-a-terminal";
    case PortAccess::Failed: return "failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "failed";
}

std::string UartTypeName(int type) {
    // The names the 8250 driver gives its port types.
    static const char* const kNames[] = {"unknown",    "8250",    "16450",     "16550",   "16550A",
                                         "Cirrus",     "ST16650", "ST16650V2", "TI16750", "Startech",
                                         "16C950/954", "ST16654", "XR16850",   "RSA",     "NS16550A"};
    // Type 0 and types past the end of the table give empty text, so the "unknown" entry only
    // keeps the indexes in step; type 4 gives "16550A".
    if (type <= kPortUnknown || type >= static_cast<int>(std::size(kNames))) return {};
    return kNames[type];
}

// Works in three passes: collect the node names that fit a known kind, examine each in sorted
// order, then tie the by-id links to the devices found. Sysfs is read before a device is opened,
// since its answer can make the open needless.
SerialPortListing ListSerialPorts(const PortListRoots& roots) {
    SerialPortListing listing;
    struct Found {
        int KindOrder;
        int Number;
        std::string Name;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (fs::directory_iterator it(roots.Dev, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The loop needs no break, because no name fits two prefixes: ttyUSB0 already differs from
        // ttyS in its fourth letter.
        for (int k = 0; k < static_cast<int>(std::size(kNodeKinds)); ++k) {
            const int number = NodeNumber(name, kNodeKinds[k].Prefix);
            if (number >= 0) found.push_back({k, number, name});
        }
    }
    // An error part way through the folder also ends here, and the names collected so far are
    // dropped, not shown as a full list.
    if (ec) {
        listing.Error = roots.Dev + ": " + ec.message();
        return listing;
    }
    // Numbers are compared as numbers, so ttyUSB2 comes before ttyUSB10.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.KindOrder != b.KindOrder ? a.KindOrder < b.KindOrder : a.Number < b.Number;
    });

    for (const Found& f : found) {
        SerialDevice d;
        d.Name = f.Name;
        d.Kind = kNodeKinds[f.KindOrder].Kind;
        d.Path = (fs::path(roots.Dev) / f.Name).lexically_normal().string();
        ReadSysfs(roots, d);
        // A ttyS whose type the serial core reports as unknown has no UART;
        // it is not opened at all.
        if (d.Kind == PortKind::Uart && d.UartType == kPortUnknown) continue;
        const Probe p = ProbeDevice(d.Path);
        if (d.Kind == PortKind::Uart) {
            // The type from sysfs takes precedence; the one from the ioctl only fills the gap when
            // sysfs gave none.
            if (d.UartType < 0 && p.UartType >= 0) d.UartType = p.UartType;
            if (d.UartType == kPortUnknown) continue;
            // Without a sysfs type: the serial core fails the open of a port
            // that has no UART with EIO.
            if (d.UartType < 0 && p.Errno == EIO) continue;
        }
        d.Access = p.Access;
        d.Reason = p.Reason;
        d.LowLatency = p.LowLatency;
        ReadNode(d.Path, d);
        listing.Devices.push_back(std::move(d));
    }

    listing.ById = ReadById(roots);
    // Several links may lead to one device, and each is added to it. The links are sorted already,
    // so every device's ById list is in order too.
    for (ByIdName& n : listing.ById) {
        for (SerialDevice& d : listing.Devices) {
            if (d.Path != n.Device) continue;
            n.Listed = true;
            n.Access = d.Access;
            n.Reason = d.Reason;
            d.ById.push_back(n.Path);
        }
        // A link to something the listing does not hold, such as a node of another kind or one
        // that is gone, is probed by itself, so that it still has an access and a reason to show.
        if (!n.Listed) {
            const Probe p = ProbeDevice(n.Device);
            n.Access = p.Access;
            n.Reason = p.Reason;
        }
    }
    return listing;
}

// None becomes Free, so an errno of 0 passed through DeviceFaultOf reads as a usable port.
PortAccess AccessOfFault(PortFault fault) {
    switch (fault) {
    case PortFault::None: return PortAccess::Free;
    case PortFault::Missing: return PortAccess::NoDevice;
    case PortFault::NoPermission: return PortAccess::NoPermission;
    case PortFault::InUse: return PortAccess::InUse;
    case PortFault::NotSerial: return PortAccess::NotATerminal;
    case PortFault::DeviceError: return PortAccess::Failed;
    }
    return PortAccess::Failed;
}
