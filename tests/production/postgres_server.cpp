// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/postgres_server.h"

#include <glob.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// The newest installed server's programs.
std::string ServerBin() {
    // Zeroed first, so that globfree below has nothing to free when glob matches nothing.
    glob_t g{};
    std::string found;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
        found = std::filesystem::path(g.gl_pathv[g.gl_pathc - 1]).parent_path().string();
    globfree(&g);
    return found;
}

// Paths of our own temporary folder: no quote in them.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

PostgresServer::PostgresServer() {
    bin_ = ServerBin();
    if (bin_.empty()) {
        error_ = "no PostgreSQL server programs in /usr/lib/postgresql/*/bin (Debian package postgresql)";
        return;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "vertan-pg-XXXXXX").string();
    // mkdtemp writes the folder's name over the X's in place. dir_ is set only once that has
    // worked, so the destructor never removes a folder that was not made here.
    if (mkdtemp(templ.data()) == nullptr) {
        error_ = "cannot make a temporary folder";
        return;
    }
    dir_ = templ;
    // mkdtemp makes a folder only its owner may enter; under root it has to change hands before
    // initdb, run as nobody, can write into it.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            error_ = "cannot give " + dir_ + " to the user nobody";
            return;
        }
    }
    std::random_device rd;
    // A port from 20000 to 39999. With no network address it serves only to name the socket file,
    // and Url() has to give the same one.
    port_ = 20000 + static_cast<int>(rd() % 20000);
    const std::string data = dir_ + "/data";
    if (RunAsServer(bin_ + "/initdb -D " + Quote(data) + " -U vertan --auth=trust -E UTF8 --no-sync >" +
                    Quote(dir_ + "/initdb.log") + " 2>&1") != 0) {
        error_ = "initdb failed (" + dir_ + "/initdb.log)";
        return;
    }
    {
        // Only a unix socket in the folder: nothing listens on the network.
        std::ofstream conf(data + "/postgresql.conf", std::ios::app);
        // Appended last, because PostgreSQL takes the last setting of a name in the file.
        conf << "listen_addresses = ''\nunix_socket_directories = '" << dir_ << "'\nport = " << port_
             << "\nfsync = off\nmax_connections = 50\n";
    }
    Start();
}

bool PostgresServer::Start() {
    if (started_) return true;
    // With -w pg_ctl returns once the server takes connections, or fails after 60 seconds.
    if (RunAsServer(bin_ + "/pg_ctl -D " + Quote(dir_ + "/data") + " -l " + Quote(dir_ + "/server.log") +
                    " -w -t 60 start >/dev/null 2>&1") != 0) {
        std::ifstream log(dir_ + "/server.log");
        std::stringstream text;
        text << log.rdbuf();
        error_ = "the server did not start: " + text.str();
        return false;
    }
    started_ = true;
    return true;
}

void PostgresServer::Stop(StopMode mode) {
    // Makes a second Stop, or the destructor's after a failed start, do nothing.
    if (started_)
        RunAsServer(bin_ + "/pg_ctl -D " + Quote(dir_ + "/data") + " -m " +
                    (mode == StopMode::Immediate ? "immediate" : "fast") + " -w -t 60 stop >/dev/null 2>&1");
    started_ = false;
}

PostgresServer::~PostgresServer() {
    Stop();
    if (!dir_.empty()) {
        // With an error code remove_all reports instead of throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string PostgresServer::Url() const {
    return "postgresql://vertan@/postgres?host=" + dir_ + "&port=" + std::to_string(port_);
}

int PostgresServer::RunAsServer(const std::string& command) const {
    // The command goes between single quotes here, so it must hold none itself; Quote() uses
    // double ones.
    const std::string line = geteuid() == 0 ? "runuser -u nobody -- sh -c '" + command + "'" : command;
    const int raw = std::system(line.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
