// SPDX-License-Identifier: GPL-3.0-or-later
// vertan ports as a process, on the device tree of support/fake_device_tree.h
// (named by VERTAN_DEVICE_ROOT): the text a person reads, the JSON a script
// reads, the hint of a device the user may not open, and the exit statuses.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fake_device_tree.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the ports command as a child process against a device tree built in a scratch folder, and
// compares what it prints and its exit status with what that tree should give. SetUp builds the
// tree first and then writes a vertan.ports into the folder where the child starts. The tests go
// through Ports, which points the child at a root by its environment and can start it through
// another program. That lets one test drop root's rights, and another name a root that does not
// exist.
class PortsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion inside Build only leaves Build; the macro makes SetUp stop too, so no
        // test goes on with half a tree.
        ASSERT_NO_FATAL_FAILURE(tree.Build(dir.Path()));
        work = dir.Path() / "work";
        fs::create_directories(work);
        // COM1 is the FTDI adapter; COM2 names a device that is not there: its line says so.
        std::ofstream(work / "vertan.ports") << Dev("ttyUSB0") << "\n" << Dev("ttyNOPE") << "\n";
    }
    void TearDown() override { tree.Release(); }

    std::string Dev(const std::string& name) const { return (tree.dev / name).string(); }

    // vertan ports ARGS on the tree at `root`, started through `wrapper`
    // (a program and its arguments) when one is given.
    ChildResult Ports(const std::vector<std::string>& args, const std::string& root,
                      const std::vector<std::string>& wrapper = {}) {
        // With a wrapper, its first element becomes the program and vertan's path moves into the
        // arguments: {"/usr/bin/setpriv", "--clear-groups"} runs setpriv with --clear-groups,
        // vertan's path, "ports" and then args. Without one, vertan is the program and the
        // arguments begin with "ports".
        const std::string vertan = std::string(VERTAN_BINARY_DIR) + "/vertan";
        std::vector<std::string> all;
        if (!wrapper.empty()) {
            all.assign(wrapper.begin() + 1, wrapper.end());
            all.push_back(vertan);
        }
        all.push_back("ports");
        all.insert(all.end(), args.begin(), args.end());
        ChildProcess::Options options;
        // The child must start in this folder, because the COM lines come from the vertan.ports
        // that SetUp wrote there.
        options.WorkDir = work.string();
        options.Env = {"VERTAN_DEVICE_ROOT=" + root};
        return RunChild(wrapper.empty() ? vertan : wrapper.front(), all, {}, options);
    }
    ChildResult Ports(std::vector<std::string> args = {}) { return Ports(std::move(args), dir.Path().string()); }

    // Declared before tree and so destroyed after it, which keeps the folder in place for as long
    // as the tree built in it.
    ScratchDir dir;
    FakeDeviceTree tree;
    fs::path work;
};

TEST_F(PortsCommand, ListsDevicesNamesAndComPortsAsText) {
    const ChildResult r = Ports();
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // Only a privileged user's open passes another program's exclusive
    // mark, and then learns of it from TIOCGEXCL.
    const std::string acmReason = geteuid() == 0 ? "marked for exclusive use (TIOCEXCL)" : "Device or resource busy";
    const std::string close = "; close the program that holds it (a second vertan, a terminal program, ModemManager)";
    // The longest path, ttyUSB0's, sets the column of the details.
    const std::size_t width = Dev("ttyUSB0").size();
    // Details start at column width + 4: two spaces of indent, the longest path and two spaces of
    // gap. The second line of a device has no path, so it is padded by that whole amount.
    const std::string pad(width + 4, ' ');
    // A shorter path gets more spaces, so that the details line up: ttyS0 is two characters
    // shorter than ttyUSB0 and is followed by four spaces instead of two.
    auto column = [&](const std::string& name) {
        return "  " + Dev(name) + std::string(width - Dev(name).size() + 2, ' ');
    };
    // The whole output is compared, so the order of the devices counts as well as their text:
    // ttyUSB, then ttyACM, then ttyS. A new device in the tree needs its lines here and in the
    // JSON test's list.
    const std::string want =
        "Serial devices:\n" + column("ttyUSB0") +
        "USB serial adapter, ftdi_sio, 0403:6001 FTDI FT232R USB UART, latency timer 16 ms\n" + pad + "free\n" +
        column("ttyUSB1") + "USB serial adapter\n" + pad + "in use: locked by another program (flock)" + close + "\n" +
        column("ttyUSB2") + "USB serial adapter\n" + pad + "no device: No such file or directory\n" +
        column("ttyUSB3") + "USB serial adapter\n" + pad + "not a terminal: Inappropriate ioctl for device\n" +
        column("ttyACM0") + "USB ACM device, cdc_acm, 2341:0043\n" + pad + "in use: " + acmReason + close + "\n" +
        column("ttyS0") + "UART 16550A, serial\n" + pad + "free\n" + column("ttyS10") + "UART 8250\n" + pad +
        "free\n"
        "\n"
        "Names under " +
        Dev("serial/by-id") +
        ":\n"
        "  usb-Arduino__www.arduino.cc__0043_7543331-if00 -> ../../ttyACM0\n"
        "  usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> ../../ttyUSB0\n"
        "  usb-Gone_Adapter-if00-port0 -> ../../ttyUSB7 (no device: No such file or directory)\n"
        "\n"
        "COM1 is " +
        Dev("ttyUSB0") +
        " (free)\n"
        "COM2 is " +
        Dev("ttyNOPE") +
        " (no device: No such file or directory)\n"
        "(from vertan.ports)\n";
    EXPECT_EQ(r.Out, want);
}

// One JSON value per line; parse throws on an empty or broken line, which fails the test that
// called.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST_F(PortsCommand, JsonHasOneObjectPerDeviceNameAndComPort) {
    const ChildResult r = Ports({"--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<nlohmann::json> lines = JsonLines(r.Out);
    std::vector<std::string> seen;
    for (const auto& j : lines) {
        const std::string type = j.at("type");
        // A COM object is known by its "port", the other two types by their "path". The access of
        // the COM ports is left out of this summary and checked one by one further down.
        const std::string what = type == "com" ? j.at("port").get<std::string>() : j.at("path").get<std::string>();
        seen.push_back(type + " " + what + (type == "com" ? "" : " " + j.at("access").get<std::string>()));
    }
    const std::vector<std::string> want = {
        "device " + Dev("ttyUSB0") + " free",
        "device " + Dev("ttyUSB1") + " in-use",
        "device " + Dev("ttyUSB2") + " no-device",
        "device " + Dev("ttyUSB3") + " not-a-terminal",
        "device " + Dev("ttyACM0") + " in-use",
        "device " + Dev("ttyS0") + " free",
        "device " + Dev("ttyS10") + " free",
        "by-id " + Dev("serial/by-id/usb-Arduino__www.arduino.cc__0043_7543331-if00") + " in-use",
        "by-id " + Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0") + " free",
        "by-id " + Dev("serial/by-id/usb-Gone_Adapter-if00-port0") + " no-device",
        "com COM1",
        "com COM2",
    };
    EXPECT_EQ(seen, want);

    // The indexes from here on follow the order of want: 0 to 6 are devices, 7 to 9 names under
    // by-id, 10 and 11 the COM ports.
    const nlohmann::json& ftdi = lines[0];
    EXPECT_EQ(ftdi["kind"], "usb-serial");
    EXPECT_EQ(ftdi["driver"], "ftdi_sio");
    EXPECT_EQ(ftdi["usb"], "0403:6001");
    EXPECT_EQ(ftdi["product"], "FTDI FT232R USB UART");
    EXPECT_EQ(ftdi["latency_timer"], 16);
    EXPECT_TRUE(ftdi["low_latency"].is_null());  // a pseudo-terminal has no serial driver to ask
    EXPECT_EQ(ftdi["by_id"], nlohmann::json::array({Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")}));
    EXPECT_TRUE(ftdi["reason"].is_null());
    EXPECT_TRUE(ftdi["hint"].is_null());
    EXPECT_EQ(lines[1]["reason"], "locked by another program (flock)");
    EXPECT_EQ(lines[5]["kind"], "uart");
    EXPECT_EQ(lines[5]["uart"], "16550A");
    // "target" is the link's text as it stands, "device" the path it leads to: ../../ttyUSB7 from
    // serial/by-id is ttyUSB7 in the tree's dev folder, given even though no such device exists.
    EXPECT_EQ(lines[9]["target"], "../../ttyUSB7");
    EXPECT_EQ(lines[9]["device"], Dev("ttyUSB7"));
    EXPECT_EQ(lines[10]["device"], Dev("ttyUSB0"));
    EXPECT_EQ(lines[10]["file"], "vertan.ports");
    EXPECT_EQ(lines[10]["access"], "free");
    EXPECT_EQ(lines[11]["device"], Dev("ttyNOPE"));
    EXPECT_EQ(lines[11]["access"], "no-device");
    EXPECT_EQ(lines[11]["reason"], "No such file or directory");
}

// As root the test runs vertan as nobody, with the adapter's node given to
// a group as udev rules give serial devices ("dialout" on Debian, "uucp"
// elsewhere): the hint names the node's own group and mode, in the list,
// on its COM line and when an operation cannot open it. As any other user
// the node is closed to everyone.
TEST_F(PortsCommand, NoPermissionNamesTheDevicesOwnGroupAndMode) {
    const bool root = geteuid() == 0;
    std::vector<std::string> groups;
    for (const char* name : {"dialout", "uucp"})
        if (getgrnam(name) != nullptr) groups.emplace_back(name);
    if (root && groups.empty()) GTEST_SKIP() << "neither dialout nor uucp is a group here";
    if (!root) groups = {""};
    for (const std::string& name : groups) {
        SCOPED_TRACE(name);
        std::vector<std::string> asNobody;
        std::string hint;
        if (root) {
            if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
            ASSERT_EQ(chown(tree.usb0.SlavePath.c_str(), 0, getgrnam(name.c_str())->gr_gid), 0);
            ASSERT_EQ(chmod(tree.usb0.SlavePath.c_str(), 0660), 0);
            asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            hint = "the device belongs to the group " + name + " (rw-rw----): join it with 'sudo usermod -aG " + name +
                   " $USER' and log in again";
        } else {
            ASSERT_EQ(chmod(tree.usb0.SlavePath.c_str(), 0), 0);
            struct stat st {};
            ASSERT_EQ(stat(tree.usb0.SlavePath.c_str(), &st), 0);
            const group* g = getgrgid(st.st_gid);
            hint = "the device belongs to the group " + std::string(g ? g->gr_name : std::to_string(st.st_gid)) +
                   " (---------), which may not read and write it, nor may other users";
        }
        const ChildResult r = Ports({}, dir.Path().string(), asNobody);
        ASSERT_EQ(r.Status, 0) << r.Err;
        const std::string line = "no permission: Permission denied; " + hint + "\n";
        EXPECT_NE(r.Out.find(line), std::string::npos) << r.Out;
        // COM1 is that device.
        EXPECT_NE(r.Out.find("COM1 is " + Dev("ttyUSB0") + " (no permission)\n"), std::string::npos) << r.Out;

        // An operation on it says the same. Its catalogue is a copy in the
        // test's own folder: the source tree may lie where nobody may not
        // read (a clone in /root).
        const fs::path catalogue = dir.Path() / "catalogue";
        fs::create_directories(catalogue);
        for (const char* file : {"prgplus.lst", "schf.lst"})
            fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / file, catalogue / file,
                          fs::copy_options::overwrite_existing);
        std::vector<std::string> args(asNobody.begin() + (asNobody.empty() ? 0 : 1), asNobody.end());
        const std::string vertan = std::string(VERTAN_BINARY_DIR) + "/vertan";
        args.insert(args.end(),
                    {vertan, "blank", "-c", "27256", "-p", tree.usb0.SlavePath, "--catalogue", catalogue.string()});
        ChildProcess::Options options;
        options.WorkDir = work.string();
        const ChildResult op =
            RunChild(asNobody.empty() ? vertan : asNobody.front(),
                     std::vector<std::string>(args.begin() + (asNobody.empty() ? 1 : 0), args.end()), {}, options);
        EXPECT_EQ(op.Status, 3) << op.Err;
        EXPECT_NE(op.Err.find("Permission denied; " + hint + "\n"), std::string::npos) << op.Err;
    }
}

TEST_F(PortsCommand, ExitStatuses) {
    // Never created, so that the root has no dev folder to list.
    const std::string missing = (dir.Path() / "nothing").string();
    struct Case {
        std::vector<std::string> args;
        std::string root;
        int status;
        std::string err;
    } cases[] = {
        {{}, dir.Path().string(), 0, ""},
        {{}, missing, 3, "vertan: cannot list the serial devices: " + missing + "/dev: No such file or directory\n"},
        {{"--json"},
         missing,
         3,
         "vertan: cannot list the serial devices: " + missing + "/dev: No such file or directory\n"},
        {{"--bogus"}, dir.Path().string(), 2, "vertan: unknown option '--bogus'\nsee 'vertan help ports'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + (c.args.empty() ? "" : " " + c.args[0]));
        const ChildResult r = Ports(c.args, c.root);
        EXPECT_EQ(r.Status, c.status) << r.Err;
        // Only the start of the error output is compared, so an empty err accepts any text and the
        // first row checks the status alone.
        EXPECT_EQ(r.Err.rfind(c.err, 0), 0u) << r.Err;
    }
    // With --json a failure is also reported on standard output. The whole output is parsed at
    // once, so it must be exactly one object.
    const ChildResult r = Ports({"--json"}, missing);
    const auto j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["operation"], "ports");
    EXPECT_EQ(j["result"], "link-error");
    EXPECT_EQ(j["exit"], 3);
}

}  // namespace
