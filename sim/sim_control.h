// SPDX-License-Identifier: GPL-3.0-or-later
// The control file of the emulated socket: a FIFO whose lines put a chip in
// or take it out, for a test or a person at a shell.
//
//   insert               a fresh erased chip of the identity of the type
//                        the program names
//   insert pattern SEED  a chip holding the pattern of SEED (decimal), as
//                        --pattern fills the memories
//   insert id XX [XX [XX]]  a fresh erased chip that shows these
//                        identification bytes (hex), a chip of another
//                        identity
//   remove               no chip: an empty socket
//
// Words are separated by blanks; a line is taken whole or not at all (a bad
// line is said and ignored), and a blank line or one that begins with '#'
// is skipped. The emulator opens the FIFO for reading and writing, so that
// it always has a writer: opening it to write never blocks and writing to
// it never fails for want of a reader, and the last writer closing it is no
// end of file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct SimSocketCommand {
    enum class Kind { Insert, InsertPattern, InsertId, Remove };
    Kind What = Kind::Insert;
    uint32_t Seed = 0;        // InsertPattern
    std::vector<uint8_t> Id;  // InsertId: one to three bytes
};

// A line of the control file (without its newline). False with the reason
// in *error; true with *skip for a blank line or a comment.
bool ParseSocketCommand(const std::string& line, SimSocketCommand* command, bool* skip, std::string* error);
// The command as its line reads ("insert id 1E 51 FF").
std::string SocketCommandText(const SimSocketCommand& command);

class SimControl {
public:
    SimControl() = default;
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // Opens the FIFO at path, making it (mode 0600) when nothing is there.
    // Anything else at path is refused. False with *error set.
    bool Open(const std::string& path, std::string* error);
    // Closes it, and removes the FIFO when Open made it.
    void Close();

    // Takes the whole lines written so far without waiting, in order: each
    // command to apply, each bad line to bad with its reason ("line 3:
    // 'insert idd': ..."). Safe from several threads: one drain at a time,
    // so a line is applied before a drain that follows it returns.
    void Drain(const std::function<void(const SimSocketCommand&)>& apply,
               const std::function<void(const std::string&)>& bad);

private:
    std::mutex mu_;
    int fd_ = -1;
    std::string path_;
    bool made_ = false;
    std::string partial_;    // a line without its newline yet
    bool overlong_ = false;  // the rest of a line too long to keep is skipped
    long lines_ = 0;
};
