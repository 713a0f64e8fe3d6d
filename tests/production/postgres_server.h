// SPDX-License-Identifier: GPL-3.0-or-later
// A PostgreSQL server of a test's own, from the Debian package's programs
// (initdb, pg_ctl in /usr/lib/postgresql/*/bin): a cluster in a temporary
// folder, listening only on a unix socket in that folder, trusted for the
// user "vertan". PostgreSQL refuses to run as root, so under root (as CI
// runs) the server runs as the unprivileged user "nobody" through runuser.
#pragma once

#include <string>

class PostgresServer {
public:
    PostgresServer();  // starts it; Error() says why when it did not
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    const std::string& Error() const { return error_; }
    // How the server goes down: fast ends the sessions with a FATAL error
    // and a checkpoint; immediate tells them with a WARNING and goes without
    // one (the next start recovers), as a crash or a power cut would.
    enum class StopMode { Fast, Immediate };
    // Stops the server; the folder stays until the object goes.
    void Stop(StopMode mode = StopMode::Fast);
    // Starts a stopped server again on its folder, waiting until it takes
    // connections; false (Error() says why) when it does not.
    bool Start();
    // A libpq URI of the database "postgres" on it.
    std::string Url() const;

private:
    // Runs a command line as the server's user; its exit status.
    int RunAsServer(const std::string& command) const;

    std::string bin_, dir_, error_;
    int port_ = 0;
    bool started_ = false;
};
