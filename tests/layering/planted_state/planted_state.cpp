// SPDX-License-Identifier: GPL-3.0-or-later
// Objects planted for the state check: mutable ones dressed as constants,
// which it must name whatever they are called, and true constants, which it
// must pass. Nothing links this library; the check reads its objects.
#include <string>
#include <string_view>

// Mutable, with the names of constants.
int kCallsSoFar = 0;
namespace {
int kRetriesLeft = 3;
}
thread_local int kThreadCalls = 0;
std::string kLastPort;

int CountCall() {
    static int kCount = 0;
    ++kThreadCalls;
    return ++kCount + --kRetriesLeft;
}

const std::string& LastWord() {
    static std::string kWord = std::to_string(kCallsSoFar) + kLastPort;
    return kWord;
}

// Mutable, and named with its reason by the fixture's list.
int g_listedCounter = 0;

// Constants: made by the compiler and read-only once the program is loaded.
extern const int kTableSize;
const int kTableSize = 16;
extern const char* const kPlantedNames[2];
const char* const kPlantedNames[2] = {"one", "two"};
extern const std::string_view kPlantedWords[2];
constexpr std::string_view kPlantedWords[2] = {"first", "second"};

int UseConstants(int i) {
    static constexpr int kLocalLimits[] = {4, 8};
    return kLocalLimits[i & 1] + static_cast<int>(kPlantedWords[i & 1].size()) + ++g_listedCounter;
}
