// SPDX-License-Identifier: GPL-3.0-or-later
// vertan ports: the serial devices of the machine (link/port_list.h), each
// with whether vertan can open it now and what to do when it cannot, the
// names under serial/by-id with their targets, and the devices COM1 and
// COM2 stand for.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/result.h"
#include "cli/subcommands.h"
#include "link/port_list.h"
#include "link/ports_file.h"
#include "link/serial_port.h"

namespace {

using Json = nlohmann::ordered_json;

// The device tree looked at: / unless the tests name a tree of their own.
PortListRoots Roots() {
    // Both paths change together or not at all. With the variable set to /tmp/t, Dev becomes
    // /tmp/t/dev and Sys /tmp/t/sys; unset or set to an empty string, it leaves the defaults of
    // PortListRoots standing.
    PortListRoots roots;
    if (const char* root = std::getenv(kDeviceRootVariable); root != nullptr && root[0] != '\0') {
        roots.Dev = (std::filesystem::path(root) / "dev").string();
        roots.Sys = (std::filesystem::path(root) / "sys").string();
    }
    return roots;
}

// The wording for the text output; KindWord gives the one for JSON. Neither switch has a default,
// so a compiler can warn when an enumerator is added, and a value outside the enumerators yields
// an empty string.
const char* KindText(PortKind k) {
    switch (k) {
    case PortKind::UsbSerial: return "USB serial adapter";
    case PortKind::UsbAcm: return "USB ACM device";
    case PortKind::Uart: return "UART";
    }
    return "";
}

const char* KindWord(PortKind k) {
    switch (k) {
    case PortKind::UsbSerial: return "usb-serial";
    case PortKind::UsbAcm: return "usb-acm";
    case PortKind::Uart: return "uart";
    }
    return "";
}

// "no permission" for "no-permission": the word of the text line.
std::string AccessText(PortAccess a) {
    // Every hyphen becomes a space here, while PrintJson prints the word of PortAccessWord
    // unchanged, so a new state needs its word defined once only.
    std::string text = PortAccessWord(a);
    std::replace(text.begin(), text.end(), '-', ' ');
    return text;
}

// What the user can do about a device that is not free; empty when there
// is nothing to say beyond the reason.
std::string Hint(const SerialDevice& d) {
    // The remaining states give an empty string, which AccessLine leaves out of its text and
    // OrNull turns into null.
    switch (d.Access) {
    case PortAccess::NoPermission: return PermissionHint(d.Path);
    case PortAccess::InUse:
        return "close the program that holds it (a second vertan, a terminal program, ModemManager)";
    default: return {};
    }
}

// Joins the kind and whatever else is known with commas. A USB serial device with driver "drv", id
// "1234:5678", product "Cable", a timer of 16 and low latency 1 reads "USB serial adapter, drv,
// 1234:5678 Cable, latency timer 16 ms, low latency on".
std::string Details(const SerialDevice& d) {
    std::string text = KindText(d.Kind);
    // The type follows "UART" after a space, as part of the kind, and only when it has a name.
    if (d.Kind == PortKind::Uart && !UartTypeName(d.UartType).empty()) text += " " + UartTypeName(d.UartType);
    auto add = [&](const std::string& part) {
        if (!part.empty()) text += ", " + part;
    };
    add(d.Driver);
    // Id and product form one part: both with a space between them, or whichever is there. With
    // neither the part is empty and add drops it.
    add(d.UsbId.empty() ? d.Product : d.UsbId + (d.Product.empty() ? "" : " " + d.Product));
    // Negative means not known for both numbers, so a timer of 0 ms is still printed and low
    // latency has three states: on, off and unsaid.
    if (d.LatencyTimerMs >= 0) add("latency timer " + std::to_string(d.LatencyTimerMs) + " ms");
    if (d.LowLatency >= 0) add(d.LowLatency != 0 ? "low latency on" : "low latency off");
    return text;
}

// With all three parts the line reads "no permission: reason; hint"; an empty reason or hint takes
// its separator with it.
std::string AccessLine(PortAccess access, const std::string& reason, const std::string& hint) {
    std::string text = AccessText(access);
    if (!reason.empty()) text += ": " + reason;
    if (!hint.empty()) text += "; " + hint;
    return text;
}

// The state of the device a COM port stands for: as listed, or, for a
// device the list does not hold (a pseudo-terminal, a path that leads
// nowhere), tried as the list tries its own.
struct ComState {
    PortAccess Access = PortAccess::Failed;
    std::string Reason, Hint;
    bool Listed = false;
};

// Paths are compared as plain text, so another name for a listed device does not match here and is
// probed instead.
ComState ComStateOf(const SerialPortListing& list, const std::string& device) {
    ComState c;
    for (const SerialDevice& d : list.Devices) {
        if (d.Path != device) continue;
        c.Access = d.Access;
        c.Reason = d.Reason;
        c.Hint = Hint(d);
        c.Listed = true;
        return c;
    }
    // The probe writes its reason through the pointer. Only a missing permission gets a hint on
    // this path, since Hint needs a SerialDevice and there is none.
    c.Access = ProbePortAccess(device, &c.Reason);
    if (c.Access == PortAccess::NoPermission) c.Hint = PermissionHint(device);
    return c;
}

// A listed device's line says its reason above; an unlisted one's here.
std::string ComAccessLine(const SerialPortListing& list, const std::string& device) {
    const ComState c = ComStateOf(list, device);
    return c.Listed ? AccessText(c.Access) : AccessLine(c.Access, c.Reason, c.Hint);
}

// A default Json is null, so an unknown value keeps its key in the object. For numbers only
// negative ones count as unknown; 0 is printed as 0.
Json OrNull(const std::string& s) { return s.empty() ? Json() : Json(s); }
Json OrNull(int v) { return v < 0 ? Json() : Json(v); }

// Indent -1 keeps each object on one line. The replace handler puts U+FFFD in place of invalid
// UTF-8, where the default handler would throw, for instance on odd bytes in a product name.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"; }

// Where COM1 and COM2 lead, and what says so.
struct ComPort {
    const char* Name;
    std::string Device;
};

std::string PortsFileInUse() {
    // The error_code overload does not throw: a missing file, a directory or a failed look all
    // give the empty string, which PrintText reports as the defaults and PrintJson as null.
    std::error_code ec;
    const std::string path = PortsFilePath();
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

void PrintText(const SerialPortListing& list, const ComPort (&com)[2], const std::string& portsFile,
               const std::string& byIdFolder) {
    // The longest path sets the column, so width - d.Path.size() below cannot wrap round. With
    // "/dev/ttyUSB0" (12) the longest, "/dev/ttyS0" (10) is followed by 4 spaces.
    std::size_t width = 0;
    for (const SerialDevice& d : list.Devices) width = std::max(width, d.Path.size());
    std::cout << (list.Devices.empty() ? "No serial devices.\n" : "Serial devices:\n");
    for (const SerialDevice& d : list.Devices) {
        // Two leading spaces, the path column and the gap of two make width + 4, which puts the
        // access line right under the details.
        const std::string indent(width + 4, ' ');
        std::cout << "  " << d.Path << std::string(width - d.Path.size() + 2, ' ') << Details(d) << "\n";
        std::cout << indent << AccessLine(d.Access, d.Reason, Hint(d)) << "\n";
    }
    std::cout << "\n";
    if (list.ById.empty()) {
        std::cout << "No names under " << byIdFolder << ".\n";
    } else {
        std::cout << "Names under " << byIdFolder << ":\n";
        for (const ByIdName& n : list.ById) {
            std::cout << "  " << std::filesystem::path(n.Path).filename().string() << " -> " << n.Target;
            // Only a name whose device is not listed needs its state here, and it gets no hint.
            if (!n.Listed) std::cout << " (" << AccessLine(n.Access, n.Reason, "") << ")";
            std::cout << "\n";
        }
    }
    std::cout << "\n";
    for (const ComPort& c : com) {
        std::cout << c.Name << " is " << c.Device << " (" << ComAccessLine(list, c.Device) << ")\n";
    }
    if (portsFile.empty())
        std::cout << "(no vertan.ports: the defaults)\n";
    else
        std::cout << "(from " << portsFile << ")\n";
}

// One object to a line, told apart by "type": device, by-id or com. With no devices and no names
// the two com lines still come.
void PrintJson(const SerialPortListing& list, const ComPort (&com)[2], const std::string& portsFile) {
    for (const SerialDevice& d : list.Devices) {
        // Left empty for the USB kinds, whatever UartType holds, so "uart" is null for them.
        const std::string uart = d.Kind == PortKind::Uart ? UartTypeName(d.UartType) : std::string();
        std::cout << Dump(Json{{"type", "device"},
                               {"path", d.Path},
                               {"kind", KindWord(d.Kind)},
                               {"driver", OrNull(d.Driver)},
                               {"uart", OrNull(uart)},
                               {"usb", OrNull(d.UsbId)},
                               {"product", OrNull(d.Product)},
                               {"latency_timer", OrNull(d.LatencyTimerMs)},
                               {"low_latency", d.LowLatency < 0 ? Json() : Json(d.LowLatency != 0)},
                               {"by_id", d.ById},
                               {"access", PortAccessWord(d.Access)},
                               {"reason", OrNull(d.Reason)},
                               {"group", OrNull(d.Group)},
                               {"mode", OrNull(d.Mode)},
                               {"hint", OrNull(Hint(d))}});
    }
    for (const ByIdName& n : list.ById)
        std::cout << Dump(Json{{"type", "by-id"},
                               {"path", n.Path},
                               {"target", n.Target},
                               {"device", n.Device},
                               {"access", PortAccessWord(n.Access)},
                               {"reason", OrNull(n.Reason)}});
    for (const ComPort& c : com) {
        // Unlike the text, a com object carries reason and hint even for a listed device, so it
        // can be read alone.
        const ComState state = ComStateOf(list, c.Device);
        std::cout << Dump(Json{{"type", "com"},
                               {"port", c.Name},
                               {"device", c.Device},
                               {"file", OrNull(portsFile)},
                               {"access", PortAccessWord(state.Access)},
                               {"reason", OrNull(state.Reason)},
                               {"hint", OrNull(state.Hint)}});
    }
}

}  // namespace

int RunPorts(bool json) {
    const PortListRoots roots = Roots();
    const SerialPortListing list = ListSerialPorts(roots);
    // The message goes to standard error in both forms; with json an object on standard output
    // repeats it, so a script still gets a result.
    if (!list.Error.empty()) {
        std::cerr << "vertan: cannot list the serial devices: " << list.Error << "\n";
        if (json)
            std::cout << Dump(Json{{"operation", "ports"},
                                   {"result", VerdictWord(Verdict::LinkError)},
                                   {"exit", kExitLink},
                                   {"message", list.Error}});
        return kExitLink;
    }
    const ComPort com[2] = {{"COM1", PortDevicePath(0)}, {"COM2", PortDevicePath(1)}};
    const std::string portsFile = PortsFileInUse();
    if (json)
        PrintJson(list, com, portsFile);
    else
        PrintText(list, com, portsFile, (std::filesystem::path(roots.Dev) / "serial" / "by-id").string());
    // Having no devices, or none that can be opened, is a result and not an error.
    return kExitOk;
}
