// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted backend of the tests.
#include "term/memory_backend.h"

#include <gtest/gtest.h>

#include "support/memory_screen_helpers.h"
#include "text/cp866.h"

namespace {

// A script of keys, text, clicks, commands and actions is pushed into the backend and taken out
// again through GetEvent, whose second argument is the time-out, with -1 for an endless wait.
// KeyWaiting looks at the script without consuming it, and hooks let a test add input at a chosen
// poll or when the script is empty. The last tests write cells into the shared screen grid and
// read them back as text, characters and attributes. Cells are indexed by row first, while the
// reading methods take x first.
TEST(MemoryBackend, DeliversTheScriptInOrder) {
    MemoryBackend b;
    b.PushKey(kbF7);
    b.PushChar(0xE3);  // "у"
    b.PushText("Ab\r");
    b.PushMouse(evMouseDown, 3, 4, mbRightButton, true);
    TEvent custom;
    custom.what = evCommand;
    custom.command = cmQuit;
    b.PushEvent(custom);

    std::vector<TEvent> got;
    TEvent e;
    while (b.GetEvent(e, 0)) got.push_back(e);
    // PushText adds three keys, for "A", "b" and Enter; the other four calls add one event apiece.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].keyCode, kbF7);
    EXPECT_EQ(got[0].charCode, 0);
    EXPECT_EQ(got[1].keyCode, 0x12E3);
    EXPECT_EQ(got[2].keyCode, 0x1E41);
    EXPECT_EQ(got[3].keyCode, 0x3062);
    EXPECT_EQ(got[4].keyCode, kbEnter);
    EXPECT_EQ(got[5].what, evMouseDown);
    EXPECT_EQ(got[5].where, (TPoint{3, 4}));
    EXPECT_EQ(got[5].buttons, mbRightButton);
    EXPECT_TRUE(got[5].doubleClick);
    EXPECT_EQ(got[6].what, evCommand);
    EXPECT_EQ(got[6].command, cmQuit);
    EXPECT_TRUE(b.Empty());
}

TEST(MemoryBackend, PushTextGivesOneKeyPerCharacter) {
    MemoryBackend b;
    b.PushText("Сообщение");
    std::string typed;
    TEvent e;
    while (b.GetEvent(e, 0)) {
        EXPECT_EQ(e.what, evKeyDown);
        // Typed text carries scan codes too, so code that tests the whole keyCode sees the same
        // value as from a keyboard.
        EXPECT_EQ(e.keyCode >> 8, ScanCodeOfChar(e.charCode));
        typed += static_cast<char>(e.charCode);
    }
    EXPECT_EQ(typed, "Сообщение"_cp);
}

TEST(MemoryBackend, ActionsRunWhenReachedAndTheScriptGoesOn) {
    MemoryBackend b;
    std::vector<std::string> log;
    b.PushKey(kbF1);
    b.PushAction([&] { log.push_back("first"); });
    b.PushAction([&] {
        log.push_back("second");
        // Goes to the end of the script, behind the F2 that is already there.
        b.PushKey(kbF3);  // an action may extend the script
    });
    b.PushKey(kbF2);
    TEvent e;
    ASSERT_TRUE(b.GetEvent(e, -1));
    EXPECT_EQ(e.keyCode, kbF1);
    // The actions stand right after F1 but wait for the next call. That call runs both and returns
    // F2, as an action is no event of its own.
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(b.GetEvent(e, -1));
    EXPECT_EQ(e.keyCode, kbF2);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(b.GetEvent(e, -1));
    EXPECT_EQ(e.keyCode, kbF3);
}

TEST(MemoryBackend, EmptyScriptWithATimeoutIsNoEvent) {
    MemoryBackend b;
    b.onDry = [] { FAIL() << "onDry must not be called for a wait with a time-out"; };
    TEvent e;
    EXPECT_FALSE(b.GetEvent(e, 0));
    EXPECT_FALSE(b.GetEvent(e, 100));
}

TEST(MemoryBackend, WaitingForEverOnAnEmptyScriptCallsOnDry) {
    MemoryBackend b;
    int dry = 0;
    b.onDry = [&] {
        // The refill is delivered by the same GetEvent call that found the script empty.
        if (++dry == 1) b.PushKey(kbEsc);  // the first time it refills the script
    };
    TEvent e;
    ASSERT_TRUE(b.GetEvent(e, -1));
    EXPECT_EQ(e.keyCode, kbEsc);
    // This time the hook adds nothing. The wait ends without an event after one call of the hook,
    // which makes two in total.
    EXPECT_FALSE(b.GetEvent(e, -1));
    EXPECT_EQ(dry, 2);
}

TEST(MemoryBackendDeathTest, RunningDryAbortsByDefault) {
    // The statement runs in a child process, so the abort does not end the test program.
    EXPECT_DEATH(
        {
            MemoryBackend b;
            TEvent e;
            b.GetEvent(e, -1);
        },
        "script ran dry while the program waits for input");
}

TEST(MemoryBackend, KeyWaitingLooksAtTheNextItemOnly) {
    MemoryBackend b;
    EXPECT_FALSE(b.KeyWaiting());
    b.PushMouse(evMouseDown, 0, 0);
    b.PushKey(kbEsc);
    EXPECT_FALSE(b.KeyWaiting());  // a click comes first
    TEvent e;
    ASSERT_TRUE(b.GetEvent(e, 0));
    EXPECT_TRUE(b.KeyWaiting());
    EXPECT_TRUE(b.KeyWaiting());  // looking takes nothing
    ASSERT_TRUE(b.GetEvent(e, 0));
    EXPECT_EQ(e.keyCode, kbEsc);
    // Looking is counted whatever the answer: two polls gave false and two true.
    EXPECT_EQ(b.KeyPollCount(), 4);
}

TEST(MemoryBackend, KeyPollHookMakesAKeyArriveDuringAnOperation) {
    MemoryBackend b;
    b.onKeyPoll = [&] {
        // The hook runs after the count goes up and before the script is examined, so the third
        // poll already finds the key. Two polls fail first, hence two chunks; the bound of 10
        // keeps a broken hook from looping for ever.
        if (b.KeyPollCount() == 3) b.PushKey(kbEsc);
    };
    int chunks = 0;
    while (!b.KeyWaiting() && chunks < 10) ++chunks;
    EXPECT_EQ(chunks, 2);
    TEvent e;
    ASSERT_TRUE(b.GetEvent(e, 0));  // the key stays for the application
    EXPECT_EQ(e.keyCode, kbEsc);
}

TEST(MemoryBackend, FlushRecordsTheGrid) {
    MemoryScreen screen;
    Screen().cells[2][3] = TCell{'Q', 0x4F};
    FlushScreen();
    Screen().cells[2][3] = TCell{'R', 0x4F};
    EXPECT_EQ(screen.backend.FlushCount(), 1);
    // Flush takes a copy: the later "R" must not show in it.
    EXPECT_EQ(screen.backend.Flushed().cells[2][3].ch, 'Q');
    EXPECT_EQ(screen.backend.Char(3, 2), 'R');  // readback is of the live grid
}

TEST(MemoryBackend, ReadsTheGridBackAsUtf8) {
    MemoryScreen screen;
    // Fifteen characters fill columns 10 to 24, and the appended byte 0xFF lands in column 25,
    // where it reads back as a no-break space.
    const std::string text = "╔═ Сообщение ═╗"_cp + '\xFF';
    for (std::size_t i = 0; i < text.size(); ++i)
        Screen().cells[1][10 + i] = TCell{static_cast<uint8_t>(text[i]), 0x1F};
    Screen().cells[1][0].ch = 0x01;
    EXPECT_EQ(screen.backend.Text(10, 1, 15), "╔═ Сообщение ═╗");
    EXPECT_EQ(screen.backend.Text(24, 1, 2), "╗\u00A0");
    EXPECT_EQ(screen.backend.Text(78, 1, 5), "  ");  // cut at the right edge
    const std::string row = screen.backend.RowText(1);
    EXPECT_EQ(row.rfind("☺", 0), 0u);
    // The UTF-8 row has more bytes than cells, so it is converted back to count 80 columns.
    EXPECT_EQ(Cp866(row).size(), 80u);
    EXPECT_EQ(screen.backend.Attr(12, 1), 0x1F);
    EXPECT_EQ(screen.backend.Attr(9, 1), 0x07);
    EXPECT_EQ(screen.backend.Char(13, 1), 0x91);  // "С"
    // Column 80 is one past the last; the answer is zero instead of a read outside the row.
    EXPECT_EQ(screen.backend.Char(80, 0), 0);
    const std::string dump = screen.backend.Dump();
    // A dump line is the row number in two places, a bar and the row. The nine spaces are columns
    // 1 to 9.
    EXPECT_NE(dump.find(" 1|☺" + std::string(9, ' ') + "╔═ Сообщение ═╗"), std::string::npos) << dump;
    EXPECT_NE(dump.find("24|"), std::string::npos);
}

TEST(MemoryBackend, ModeIsSettable) {
    MemoryBackend b;
    EXPECT_EQ(b.Mode(), smColor);
    b.SetMode(smMono);
    EXPECT_EQ(b.Mode(), smMono);
}

}  // namespace
