// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// A byte as two hex digits, exactly.
bool HexByte(const std::string& word, uint8_t* byte) {
    // Exactly two digits keep v within 0 to 255: "1E" gives 1, then 1 << 4 \| 14 = 0x1E, while "1"
    // and "0x1E" are refused.
    if (word.size() != 2) return false;
    unsigned v = 0;
    for (char c : word) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
    }
    *byte = static_cast<uint8_t>(v);
    return true;
}

// A decimal seed of 0 to 4294967295, digits only.
bool Seed(const std::string& word, uint32_t* seed) {
    // Ten digits are at most 9999999999, so v cannot overflow its 64 bits and the range check
    // below sees the true value: 4294967296 gets through the loop and is refused there. Leading
    // zeros count towards the ten.
    if (word.empty() || word.size() > 10) return false;
    uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    *seed = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// The command is built in a local and copied out only at the end, so *command is untouched when
// the line is refused or skipped.
bool ParseSocketCommand(const std::string& line, SimSocketCommand* command, bool* skip, std::string* error) {
    *skip = false;
    std::vector<std::string> words;
    {
        // Extraction with >> never yields an empty word, so words[0][0] below exists once the list
        // is not empty.
        std::istringstream in(line);
        for (std::string w; in >> w;) words.push_back(w);
    }
    // The test is on the first word, so an indented '#' line is skipped too. A '#' further on is
    // an ordinary word: "remove # now" is refused.
    if (words.empty() || words[0][0] == '#') {
        *skip = true;
        return true;
    }
    SimSocketCommand c;
    const std::string& verb = words[0];
    if (verb == "remove") {
        if (words.size() != 1) {
            *error = "remove takes nothing after it";
            return false;
        }
        c.What = SimSocketCommand::Kind::Remove;
    } else if (verb == "insert") {
        if (words.size() == 1) {
            c.What = SimSocketCommand::Kind::Insert;
        } else if (words[1] == "pattern") {
            if (words.size() != 3 || !Seed(words[2], &c.Seed)) {
                *error = "insert pattern takes one seed, a whole number from 0 to 4294967295";
                return false;
            }
            c.What = SimSocketCommand::Kind::InsertPattern;
        } else if (words[1] == "id") {
            // The count includes "insert" and "id", so 3 to 5 words mean one to three bytes.
            if (words.size() < 3 || words.size() > 5) {
                *error = "insert id takes one to three identification bytes (two hex digits each)";
                return false;
            }
            for (std::size_t i = 2; i < words.size(); ++i) {
                uint8_t b = 0;
                if (!HexByte(words[i], &b)) {
                    *error = "not an identification byte (two hex digits): " + words[i];
                    return false;
                }
                c.Id.push_back(b);
            }
            c.What = SimSocketCommand::Kind::InsertId;
        } else {
            *error = "insert takes nothing, \"pattern SEED\" or \"id XX ...\", not " + words[1];
            return false;
        }
    } else {
        *error = "not a command (insert, insert pattern SEED, insert id XX ..., remove): " + verb;
        return false;
    }
    *command = c;
    return true;
}

// Gives the form ParseSocketCommand reads back, with hex in upper case: "insert id 1e" comes out
// as "insert id 1E".
std::string SocketCommandText(const SimSocketCommand& c) {
    switch (c.What) {
    case SimSocketCommand::Kind::Insert: return "insert";
    case SimSocketCommand::Kind::InsertPattern: return "insert pattern " + std::to_string(c.Seed);
    case SimSocketCommand::Kind::InsertId: {
        std::string s = "insert id";
        char hex[4];
        for (uint8_t b : c.Id) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            s += ' ';
            s += hex;
        }
        return s;
    }
    case SimSocketCommand::Kind::Remove: return "remove";
    }
    return "?";
}

SimControl::~SimControl() { Close(); }

bool SimControl::Open(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mu_);
    struct stat st {};
    bool made = false;
    // lstat does not follow a symbolic link, so a link at path is refused below even when it
    // points to a FIFO.
    if (lstat(path.c_str(), &st) != 0) {
        // Only a missing path leads to mkfifo; any other lstat failure is reported as it is.
        if (errno != ENOENT || mkfifo(path.c_str(), 0600) != 0) {
            *error = "cannot make the control FIFO " + path + ": " + std::strerror(errno);
            return false;
        }
        made = true;
    } else if (!S_ISFIFO(st.st_mode)) {
        *error = "the control file " + path + " is there and is not a FIFO";
        return false;
    }
    // Read and write: the emulator is a writer of its own, so no writer
    // ever waits for a reader and the reader never sees the end of file.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the control FIFO " + path + ": " + std::strerror(errno);
        // A FIFO made by this call is not left behind when it cannot be opened; one that was there
        // before stays.
        if (made) unlink(path.c_str());
        return false;
    }
    fd_ = fd;
    path_ = path;
    made_ = made;
    return true;
}

void SimControl::Close() {
    std::lock_guard<std::mutex> lock(mu_);
    // fd_ of -1 marks the closed state, so an explicit Close followed by the destructor's does
    // nothing the second time.
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    if (made_) unlink(path_.c_str());
    made_ = false;
}

void SimControl::Drain(const std::function<void(const SimSocketCommand&)>& apply,
                       const std::function<void(const std::string&)>& bad) {
    // The lock stays held while apply and bad run, and the mutex is not recursive: neither may
    // call Drain, Open or Close on this object.
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0) return;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
            std::size_t from = 0;
            // Still inside a line already reported as too long: everything up to and including its
            // newline is dropped, over as many reads as that takes, and what follows begins a new
            // line.
            if (overlong_) {
                const char* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
                if (nl == nullptr) continue;
                from = static_cast<std::size_t>(nl - buf) + 1;
                overlong_ = false;
            }
            partial_.append(buf + from, static_cast<std::size_t>(n) - from);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: nothing more written yet
    }
    for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
        std::string line = partial_.substr(0, nl);
        partial_.erase(0, nl + 1);
        // Blank and comment lines count as well, and the count runs on from one drain to the next,
        // so the numbers in messages follow all that was written since the object was made.
        ++lines_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        SimSocketCommand command;
        bool skip = false;
        std::string why;
        if (!ParseSocketCommand(line, &command, &skip, &why))
            bad("line " + std::to_string(lines_) + ": '" + line + "': " + why + "; ignored");
        else if (!skip)
            apply(command);
    }
    // A line that never ends is not kept without bound.
    if (partial_.size() > 4096) {
        // Only the unfinished tail is left here, so a long line whose newline has already come was
        // parsed above whatever its length. The line is counted now because its remainder is
        // dropped without being counted.
        ++lines_;
        bad("line " + std::to_string(lines_) + ": longer than 4096 bytes; ignored");
        partial_.clear();
        overlong_ = true;
    }
}
