// SPDX-License-Identifier: GPL-3.0-or-later
// A bare framework application on the memory backend, for widget tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "term/memory_backend.h"
#include "tv/program.h"

class BareAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen() = TScreenBuffer{};
        SetBackend(&backend);
        app = std::make_unique<TApplication>();
        app->Init();
    }
    void TearDown() override {
        app.reset();
        SetBackend(nullptr);
    }
    MemoryBackend backend;
    std::unique_ptr<TApplication> app;
};
