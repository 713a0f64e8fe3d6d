// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_latency.h"

#include <algorithm>
#include <vector>

LatencyRule::LatencyRule(std::chrono::nanoseconds timer, int packetBytes, Clock::time_point start)
    : timer_(timer.count() > 0 ? timer : std::chrono::nanoseconds(1)),
      packet_(packetBytes > 0 ? packetBytes : 1),
      periodStart_(start) {}

bool LatencyRule::Arrive(Clock::time_point t) {
    if (held_ == 0) firstHeld_ = t;
    ++held_;
    return held_ >= packet_;
}

LatencyRule::Clock::time_point LatencyRule::Due() const {
    if (held_ == 0) return Clock::time_point::max();
    // The periods follow each other from the last packet on; the byte that
    // came first waits for the end of the one it came in.
    const auto periods = (std::max(firstHeld_, periodStart_) - periodStart_) / timer_ + 1;
    return periodStart_ + periods * timer_;
}

int LatencyRule::Release(Clock::time_point t) {
    const int n = std::min(held_, packet_);
    held_ -= n;
    periodStart_ = t;
    firstHeld_ = t;  // what is left over came before t; it goes a period on
    return n;
}

AdapterLatency::AdapterLatency(std::chrono::milliseconds timer, int packetBytes,
                               std::function<void(const uint8_t*, size_t)> handOver)
    : handOver_(std::move(handOver)), rule_(timer, packetBytes, Clock::now()) {
    thread_ = std::thread([this] { Run(); });
}

AdapterLatency::~AdapterLatency() { Stop(); }

void AdapterLatency::Arrive(const uint8_t* p, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;
    const auto now = Clock::now();
    for (size_t i = 0; i < n; ++i) {
        held_.push_back(p[i]);
        rule_.Arrive(now);
    }
    // A first byte held makes a due time; a full packet goes at once.
    wake_.notify_one();
}

void AdapterLatency::Stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void AdapterLatency::Run() {
    std::unique_lock<std::mutex> lock(mu_);
    std::vector<uint8_t> packet;
    while (!stop_) {
        if (rule_.Held() == 0) {
            wake_.wait(lock);
            continue;
        }
        const auto now = Clock::now();
        const auto due = rule_.Due();
        const bool full = rule_.Full();
        if (!full && now < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        const int n = rule_.Release(full ? now : due);
        packet.assign(held_.begin(), held_.begin() + n);
        held_.erase(held_.begin(), held_.begin() + n);
        lock.unlock();
        handOver_(packet.data(), packet.size());
        lock.lock();
    }
}
