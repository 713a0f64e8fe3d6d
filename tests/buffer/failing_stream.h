// SPDX-License-Identifier: GPL-3.0-or-later
// An input stream over a string that fails like a damaged medium: after
// `goodBytes` bytes its buffer throws, which the stream turns into badbit.
#pragma once

#include <istream>
#include <stdexcept>
#include <streambuf>
#include <string>

class FailingBuf : public std::streambuf {
public:
    FailingBuf(std::string data, std::size_t goodBytes) : Data(std::move(data)), Good(goodBytes) {
        if (Good > Data.size()) Good = Data.size();
        setg(Data.data(), Data.data(), Data.data() + Good);
    }

protected:
    int_type underflow() override { throw std::runtime_error("read error"); }

private:
    std::string Data;
    std::size_t Good;
};

class FailingStream : public std::istream {
public:
    FailingStream(std::string data, std::size_t goodBytes) : std::istream(nullptr), Buf(std::move(data), goodBytes) {
        rdbuf(&Buf);
    }

private:
    FailingBuf Buf;
};
