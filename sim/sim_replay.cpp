// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_replay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "link/wait_time.h"

namespace {

// How much of a differing step a divergence line quotes.
constexpr std::size_t kQuotedBytes = 16;
// Bytes past the end of the recording are gathered until the line has been
// quiet this long, then noted in one line.
constexpr std::chrono::milliseconds kQuietAfterEnd{100};

// Quotes at most count bytes from index from on, and adds " ..." when bytes remain behind them: 20
// bytes with from = 2 give end = 18, so 16 bytes and the dots. A from at or past the end gives no
// digits.
std::string Hex(const std::vector<uint8_t>& bytes, std::size_t from = 0, std::size_t count = kQuotedBytes) {
    std::string s;
    char buf[4];
    const std::size_t end = std::min(bytes.size(), from + count);
    for (std::size_t i = from; i < end; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    if (end < bytes.size()) s += " ...";
    return s;
}

// Speeds other than these two come out as 0, which Run then reports as a difference from the
// recorded speed.
int BaudOf(speed_t code) {
    switch (code) {
    case B9600: return 9600;
    case B57600: return 57600;
    default: return 0;
    }
}

}  // namespace

// A new step opens at each change of direction: > 07, > 21, < 55 gives one step of two bytes and
// one of a single byte. At stays 0 throughout, so such a script plays without pauses even with
// KeepTiming on.
ReplayScript ScriptFromWire(const std::vector<WireByte>& wire, int baud) {
    ReplayScript script;
    for (const WireByte& w : wire) {
        if (script.Steps.empty() || script.Steps.back().Dir != w.Dir) {
            ReplayStep step;
            step.Dir = w.Dir;
            step.Baud = baud;
            script.Steps.push_back(std::move(step));
        }
        script.Steps.back().Bytes.push_back(w.Byte);
    }
    return script;
}

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm " at the start of a log line, as microseconds of
// a clock that only differences are taken of; false when the line does not
// begin so.
bool ParseStamp(const std::string& line, std::chrono::microseconds* at) {
    int y, mo, d, h, mi, sec, ms;
    char tail;
    // The stamp is 23 characters and a blank. The length test also guarantees that ReadTraceLog
    // can take substr(24) of an accepted line.
    if (line.size() < 24 ||
        std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &sec, &ms, &tail) != 8 ||
        tail != ' ')
        return false;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = sec;
    // The log's local time taken as if it were UTC: no daylight-saving jump
    // can fall between two entries of one reading.
    const time_t seconds = timegm(&t);
    *at = std::chrono::seconds(seconds) + std::chrono::milliseconds(ms);
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The part of a log line behind its stamp: "<baud> <dir> XX XX..."; false
// for every other line of the log.
bool ParseEntry(const std::string& rest, ReplayStep* step, long* errorBytes) {
    std::size_t i = 0;
    int baud = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') baud = baud * 10 + (rest[i++] - '0');
    // Wants one to six digits, then a blank and a direction character. In "9600 > 07" i is 4 here,
    // the blank is at 4 and the ">" at 5.
    if (i == 0 || i > 6 || i + 2 > rest.size() || rest[i] != ' ') return false;
    const char dir = rest[i + 1];
    if (dir != '>' && dir != '<') return false;
    i += 2;
    std::vector<uint8_t> bytes;
    long errors = 0;
    // Each byte takes three characters, a blank and two digits, and an error mark takes three
    // more. " C3!08" therefore yields the single byte C3 and one error; the 08 is checked for form
    // but not kept.
    while (i < rest.size()) {
        if (rest[i] != ' ' || i + 3 > rest.size()) return false;
        const int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 3;
        if (i < rest.size() && rest[i] == '!') {
            if (i + 3 > rest.size() || HexValue(rest[i + 1]) < 0 || HexValue(rest[i + 2]) < 0) return false;
            ++errors;
            i += 3;
        }
    }
    // The outputs are written only past this point, so a rejected line leaves *step and
    // *errorBytes as they were. It also means that no step read from a log is empty.
    if (bytes.empty()) return false;
    step->Dir = dir == '>' ? WireDir::HostToSim : WireDir::SimToHost;
    step->Bytes = std::move(bytes);
    step->Baud = baud;
    *errorBytes += errors;
    return true;
}

}  // namespace

bool ReadTraceLog(std::istream& in, int session, ReplayScript* script, TraceLogInfo* info, std::string* error) {
    struct Session {
        std::vector<ReplayStep> Steps;
        long ErrorBytes = 0;
    };
    std::vector<Session> sessions;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::chrono::microseconds at{};
        if (!ParseStamp(line, &at)) continue;
        const std::string rest = line.substr(24);
        // rfind with position 0 tests the start of the text only, so the words further along a
        // line do not open a session.
        if (rest.rfind("session starts", 0) == 0) {
            sessions.emplace_back();
            continue;
        }
        ReplayStep step;
        long errors = 0;
        if (!ParseEntry(rest, &step, &errors)) continue;
        // Entries before the first "session starts" (a log cut at its head)
        // make a session of their own.
        if (sessions.empty()) sessions.emplace_back();
        step.At = at;
        sessions.back().Steps.push_back(std::move(step));
        sessions.back().ErrorBytes += errors;
    }
    int pick = session;
    if (pick == 0) {
        // Searches from the newest session back. With three sessions of which the third has no
        // entries, pick becomes 2; if none has entries it stays 0.
        for (int k = static_cast<int>(sessions.size()); k >= 1 && pick == 0; --k)
            if (!sessions[static_cast<std::size_t>(k - 1)].Steps.empty()) pick = k;
        if (pick == 0) {
            if (error) *error = "the log holds no line trace (was it written with --trace?)";
            return false;
        }
    } else if (pick < 1 || pick > static_cast<int>(sessions.size())) {
        if (error)
            *error = "the log holds " + std::to_string(sessions.size()) + " session" +
                     (sessions.size() == 1 ? "" : "s") + ", no session " + std::to_string(pick);
        return false;
    } else if (sessions[static_cast<std::size_t>(pick - 1)].Steps.empty()) {
        if (error) *error = "session " + std::to_string(pick) + " of the log holds no line trace";
        return false;
    }
    Session& chosen = sessions[static_cast<std::size_t>(pick - 1)];
    // Times from the session's first entry on, made of the pauses between
    // entries; a clock set back meanwhile costs one pause, never a negative
    // one.
    auto previousRaw = chosen.Steps.front().At;
    // Raw times of 100, 150, 120 and 170 ms become 0, 50, 50 and 100 ms: the step back from 150 to
    // 120 adds nothing, and the next pause is measured from 120.
    auto at = std::chrono::microseconds(0);
    for (ReplayStep& step : chosen.Steps) {
        at += std::max(std::chrono::microseconds(0), step.At - previousRaw);
        previousRaw = step.At;
        step.At = at;
    }
    // Moves only the steps out; the session count and ErrorBytes are still valid for info below.
    script->Steps = std::move(chosen.Steps);
    if (info) {
        info->Sessions = static_cast<int>(sessions.size());
        info->Session = pick;
        info->ErrorBytes = chosen.ErrorBytes;
    }
    return true;
}

ReplayPlayer::ReplayPlayer(ReplayScript script, ReplayOptions options)
    : script_(std::move(script)), options_(std::move(options)) {
    // The counter turns readable when Stop writes to it and stays so until it is read, so every
    // later wait of that run ends at once too. Non-blocking mode lets Start drain it even when it
    // is zero.
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The thread polls stopFd_, so it has to be joined before the descriptor is closed.
ReplayPlayer::~ReplayPlayer() {
    Stop();
    if (stopFd_ >= 0) close(stopFd_);
}

// Ends an earlier run before touching the fields the thread uses. The thread is created last, so
// it sees the new descriptor and kind; a signal left undrained would end it at its first wait.
void ReplayPlayer::Start(int fd, SimLine::Kind kind) {
    Stop();
    fd_ = fd;
    kind_ = kind;
    uint64_t drain = 0;
    if (read(stopFd_, &drain, sizeof drain) < 0) drain = 0;  // an earlier Stop's signal
    finished_ = false;
    played_ = 0;
    thread_ = std::thread([this] { Run(); });
}

// Joins the player thread, so it must not be called from that thread, which includes the Log
// callback. After the join the thread is no longer joinable, and a second call returns at once.
void ReplayPlayer::Stop() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) < 0) {
        // The counter cannot overflow from one write; nothing else can fail here.
    }
    thread_.join();
}

// Checks the flag every millisecond. A run ended early by Stop or a line error never sets it, so
// the wait then lasts the full timeout. True says nothing about bytes sent after the last step,
// which the thread goes on collecting.
bool ReplayPlayer::WaitFinished(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (!finished_) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::size_t ReplayPlayer::StepsPlayed() const { return played_; }

// Returns a copy made under the lock, so it can be called while the player is still appending.
std::vector<WireByte> ReplayPlayer::Wire() const {
    std::lock_guard<std::mutex> lock(mu_);
    return wire_;
}

std::vector<std::string> ReplayPlayer::Divergences() const {
    std::lock_guard<std::mutex> lock(mu_);
    return divergences_;
}

// A Log callback receives everything, divergence or not, and runs on the player thread.
void ReplayPlayer::LogLine(const std::string& text, bool divergence) {
    const std::string line = "vertan-sim: replay: " + text;
    if (options_.Log)
        options_.Log(line);
    else if (divergence || options_.Verbose)
        std::cerr << line << std::endl;
}

// The lock is dropped before logging, so a Log callback may itself call Wire or Divergences
// without a deadlock.
void ReplayPlayer::Diverge(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        divergences_.push_back(text);
    }
    LogLine("divergence: " + text, true);
}

void ReplayPlayer::Record(WireDir dir, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    for (uint8_t b : bytes) wire_.push_back({dir, b});
}

// On Linux, asking the master side of a pseudo-terminal returns the settings of the slave side,
// which is where the program sets its speed. Gives 0 when they cannot be read.
int ReplayPlayer::HostBaud() const {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return 0;
    return BaudOf(cfgetospeed(&t));
}

// Steps at an unchanged speed return here without waiting for the line to drain. deviceBaud_
// changes only on success, so a failed change is tried again at the next step.
void ReplayPlayer::SetDeviceBaud(int baud) {
    if (baud == deviceBaud_ || (baud != 9600 && baud != 57600)) return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    const speed_t code = baud == 57600 ? B57600 : B9600;
    // The bytes sent at the old speed leave at the old speed.
    tcdrain(fd_);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(fd_, TCSANOW, &t) == 0) deviceBaud_ = baud;
}

// True once t has come, false when Stop interrupts or the wait fails. The remaining time is worked
// out afresh on each pass, so a signal does not lengthen the pause.
bool ReplayPlayer::SleepUntil(Clock::time_point t) {
    for (;;) {
        const auto left = t - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        pollfd p{stopFd_, POLLIN, 0};
        const WaitTime wait = ToWaitTime(left);
        const int r = ppoll(&p, 1, &wait, nullptr);
        if (r > 0) return false;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Fills into up to count bytes in total, counting those already there: with 1 byte held and count
// 10 it takes 9 more. It never reads beyond count, so bytes of a later step stay in the line. On
// Timeout or Stop the bytes gathered so far remain in into.
ReplayPlayer::Io ReplayPlayer::Read(std::vector<uint8_t>& into, std::size_t count, Clock::time_point deadline,
                                    bool forever) {
    while (into.size() < count) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        WaitTime wait{};
        if (!forever) wait = ToWaitTime(deadline - Clock::now());
        const int r = ppoll(p, 2, forever ? nullptr : &wait, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Io::Stop;
        }
        // Tested before the data, so Stop takes effect even while the program keeps sending.
        if (p[1].revents != 0) return Io::Stop;
        if (r == 0) return Io::Timeout;
        // POLLHUP is not among these: a hang-up goes on to read() and, if that fails, to the short
        // pause and retry below.
        if (p[0].revents & (POLLERR | POLLNVAL)) return Io::Stop;
        uint8_t buf[4096];
        const std::size_t want = std::min(sizeof buf, count - into.size());
        const ssize_t n = read(fd_, buf, want);
        if (n > 0) {
            into.insert(into.end(), buf, buf + n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // A pseudo-terminal whose other side is closed for a moment.
            if (!SleepUntil(Clock::now() + std::chrono::milliseconds(10))) return Io::Stop;
        }
    }
    return Io::Ok;
}

// Writes first and polls only when the line takes no more, carrying on after a partial write from
// done. False means that Stop was called or the line failed, and Run then ends.
bool ReplayPlayer::Write(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p[2] = {{fd_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        if (ppoll(p, 2, nullptr, nullptr) > 0 && p[1].revents != 0) return false;
    }
    return true;
}

void ReplayPlayer::Run() {
    const auto& steps = script_.Steps;
    // When the step before began, in the replay and in the recording.
    Clock::time_point previousStart = Clock::now();
    // Starting from the first step's own time makes the first pause zero, whatever At the script
    // begins with.
    std::chrono::microseconds previousAt{steps.empty() ? 0 : steps.front().At.count()};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ReplayStep& step = steps[i];
        const std::string name = "step " + std::to_string(i + 1);
        if (kind_ == SimLine::Kind::Device && step.Baud != 0) SetDeviceBaud(step.Baud);
        if (step.Dir == WireDir::HostToSim) {
            std::vector<uint8_t> got;
            // The first byte is fetched alone so that previousStart marks when the program began
            // to send, matching the meaning of At. A step recorded at 0 ms and a reply at 12 ms
            // put the reply 12 ms after that first byte, or out at once if the step took longer to
            // arrive.
            if (Read(got, 1, {}, true) != Io::Ok) return;
            previousStart = Clock::now();
            if (Read(got, step.Bytes.size(), {}, true) != Io::Ok) {
                // Keeps the bytes of a step that was cut short in the wire record.
                Record(WireDir::HostToSim, got);
                return;
            }
            Record(WireDir::HostToSim, got);
            if (got != step.Bytes) {
                // Both sides have the same length here, since Read stopped at the recorded count.
                // For 07 22 against 07 21 the index is 1, reported as byte 2, and both quotes
                // start there.
                const auto at = std::mismatch(got.begin(), got.end(), step.Bytes.begin()).first - got.begin();
                Diverge(name + ", byte " + std::to_string(at + 1) + ": the program sent " +
                        Hex(got, static_cast<std::size_t>(at)) + " where the recording has " +
                        Hex(step.Bytes, static_cast<std::size_t>(at)));
            }
            if (kind_ == SimLine::Kind::PtyMaster && step.Baud != 0) {
                const int host = HostBaud();
                if (host != step.Baud)
                    Diverge(name + ": the program is at " + std::to_string(host) + " baud where the recording has " +
                            std::to_string(step.Baud));
            }
            if (options_.Verbose) LogLine(name + ": took " + Hex(got), false);
        } else {
            if (options_.KeepTiming) {
                const auto gap = std::max(std::chrono::microseconds(0), step.At - previousAt);
                if (!SleepUntil(previousStart + gap)) return;
            }
            // Taken from the actual clock, not the planned time, so a delay shifts the later steps
            // along instead of shortening their pauses.
            previousStart = Clock::now();
            if (!Write(step.Bytes)) return;
            Record(WireDir::SimToHost, step.Bytes);
            if (options_.Verbose) LogLine(name + ": sent " + Hex(step.Bytes), false);
        }
        previousAt = step.At;
        ++played_;
    }
    // Set while the thread still runs; it listens on until Stop or a line error ends it.
    finished_ = true;
    LogLine("all " + std::to_string(steps.size()) + " steps played", false);
    // The recording is over; what the program sends now has no answer.
    for (;;) {
        std::vector<uint8_t> extra;
        if (Read(extra, 1, {}, true) != Io::Ok) return;
        for (;;) {
            const std::size_t had = extra.size();
            // Asks for one more byte with a fresh deadline each time. Bytes at 0, 60 and 120 ms
            // are thus gathered together and reported as 3 bytes once the line is quiet until 220
            // ms.
            const Io io = Read(extra, had + 1, Clock::now() + kQuietAfterEnd, false);
            if (io == Io::Stop) {
                Record(WireDir::HostToSim, extra);
                return;
            }
            if (io == Io::Timeout) break;
        }
        Record(WireDir::HostToSim, extra);
        Diverge("after the recording's end the program sent " + std::to_string(extra.size()) + " bytes: " + Hex(extra));
    }
}
