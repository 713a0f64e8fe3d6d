// SPDX-License-Identifier: GPL-3.0-or-later
// vertan report: the rows of the production record, of one job and since a
// date when asked, handed to the report's writer (report/report.h), to
// standard output or a file. A record that is not there is an error
// (status 4, "no record at PLACE"): only a run makes one.
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <streambuf>

#include "buffer/atomic_file.h"
#include "cli/production_commands.h"
#include "cli/result.h"
#include "production/database.h"
#include "production/record.h"
#include "report/report.h"

namespace {

// "YYYY-MM-DD", optionally with " HH:MM[:SS]" or "THH:MM[:SS]", local
// time, as Unix milliseconds; false when it is not that.
bool ParseSince(const std::string& text, int64_t* ms) {
    // Zeroed first, so a bare date keeps hour, minute and second at 0 and means local midnight.
    std::tm tm{};
    int matched = 0;
    char sep = 0;
    matched = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &sep,
                          &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    // sscanf counts the fields it converted: 3 for "2024-05-01", 6 with " 10:30" after it, 7 with
    // seconds too. A count of 4 or 5 is a separator without a full HH:MM and is refused.
    if (matched != 3 && matched != 6 && matched != 7) return false;
    if (matched > 3 && sep != ' ' && sep != 'T') return false;
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return false;
    // struct tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. This has
    // to follow the range check, which works on calendar numbers.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value leaves it to mktime to find out whether daylight saving time applies on
    // that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    *ms = static_cast<int64_t>(t) * 1000;
    return true;
}

// A stream's buffer that hands what it holds to the file's writer, or to
// standard output when there is none.
class WriterBuffer : public std::streambuf {
public:
    explicit WriterBuffer(AtomicFileWriter* file) : file_(file) { setp(data_, data_ + sizeof data_); }
    ~WriterBuffer() override { sync(); }
    bool Good() const { return good_; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        if (n > 0 && good_) {
            if (file_)
                good_ = file_->Write(pbase(), n);
            else
                good_ = static_cast<bool>(std::cout.write(pbase(), static_cast<std::streamsize>(n)).flush());
        }
        setp(data_, data_ + sizeof data_);
        return good_;
    }
    AtomicFileWriter* file_;
    bool good_ = true;
    char data_[1 << 16];
};

int Usage(const std::string& text) {
    std::cerr << "vertan: " << text << "\nRun 'vertan report --help' for more information.\n";
    return kExitUsage;
}

}  // namespace

int RunReport(const ReportCommandOptions& o) {
    std::optional<int64_t> since;
    if (!o.Since.empty()) {
        int64_t ms = 0;
        if (!ParseSince(o.Since, &ms)) return Usage("--since " + o.Since + " is not a date (YYYY-MM-DD [HH:MM[:SS]])");
        since = ms;
    }
    if (o.Format != "text" && o.Format != "csv" && o.Format != "json" && o.Format != "html")
        return Usage("--format " + o.Format + ": use text, csv, json or html");
    std::string error;
    const std::string url = o.Db.empty() ? DefaultRecordUrl() : o.Db;
    // A report reads a record; it never makes one.
    bool missing = false;
    const auto record = ProductionRecord::Open(url, &error, DatabaseAccess::Existing, &missing);
    if (missing) {
        std::cerr << "vertan: " << error << "\n";
        return kExitRecord;
    }
    if (!record) {
        std::cerr << "vertan: the production record cannot be read: " << error << "\n";
        return kExitRecord;
    }
    const ReportFilter filter{o.Job.empty() ? std::nullopt : std::optional<std::string>(o.Job), since};
    const bool toFile = !o.Output.empty() && o.Output != "-";
    AtomicFileWriter writer;
    if (toFile && !writer.Open(o.Output)) {
        std::cerr << "vertan: cannot write " << o.Output << ": " << writer.Problem() << "\n";
        return kExitUsage;
    }
    // The report goes out as it is written, through a buffer of its own:
    // however many chips, what is held is the buffer and one row.
    WriterBuffer buffer(toFile ? &writer : nullptr);
    std::ostream out(&buffer);
    try {
        WriteReport(record->Connection(), filter, ReportOptions{o.Format, o.Devices}, out);
    } catch (const std::invalid_argument& e) {
        writer.Abandon();
        return Usage(e.what());
    } catch (const DatabaseError& e) {
        out.flush();
        writer.Abandon();
        std::cerr << "vertan: the production record cannot be read: " << e.what() << "\n";
        return kExitRecord;
    }
    out.flush();
    if (!toFile) return buffer.Good() ? kExitOk : kExitUsage;
    if (!buffer.Good() || !writer.Commit()) {
        std::cerr << "vertan: cannot write " << o.Output << ": " << writer.Problem() << "\n";
        return kExitUsage;
    }
    return kExitOk;
}
