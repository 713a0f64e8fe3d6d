// SPDX-License-Identifier: GPL-3.0-or-later
// The programming-mode dialog on a running application: what it shows, and
// what OK and Cancel do to the current chip's modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mode_dialog.h"
#include "chips/catalogue.h"
#include "core/unit.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

class ModeDialogTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        TestUnit.OpSupportedModeChange = 1;
        TestUnit.VppIndex = 0;
        TestUnit.VccIndex = 0;
        TestUnit.AlgorithmIndex = 2;
    }
    // The dialog is 54 x 14, centred on the desktop: screen column 13, row 5.
    std::string At(int x, int y, int len) const { return backend.Text(13 + x, 5 + y, len); }
    // The marked item of a cluster at dialog (x, y) with n rows; -1 when none.
    int Marked(int x, int y, int n) const {
        int found = -1;
        for (int i = 0; i < n; ++i)
            if (At(x, y + i, 5) == " (•) ") found = found == -1 ? i : -2;
        return found;
    }
};

TEST_F(ModeDialogTest, AChipWithoutModeChangesGetsTheMessageAndNoDialog) {
    TestUnit.OpSupportedModeChange = 0;
    ChangeProgrammingMode(TestUnit);  // a dialog would wait for keys: the script is empty
    EXPECT_EQ(TestUnit.MessageText, "Изменение режимов программирования не предусмотрено"_cp + kNbsp);
}

TEST_F(ModeDialogTest, ShowsTheThreeClustersWithTheCurrentModesMarked) {
    // Device codes 15, 16 and 30 come with the indexes 3, 0, 3.
    TestUnit.VppIndex = 3;
    TestUnit.VccIndex = 0;
    TestUnit.AlgorithmIndex = 3;
    std::string title, labels[3], vppItems[5], vccItems[2], algItems[4];
    int vpp = -1, vcc = -1, alg = -1;
    backend.PushAction([&] {
        title = At(0, 0, 54);
        labels[0] = At(4, 2, 16);
        labels[1] = At(4, 9, 16);
        labels[2] = At(26, 2, 10);
        for (int i = 0; i < 5; ++i) vppItems[i] = At(4, 3 + i, 15);
        for (int i = 0; i < 2; ++i) vccItems[i] = At(4, 10 + i, 14);
        for (int i = 0; i < 4; ++i) algItems[i] = At(26, 3 + i, 23);
        vpp = Marked(4, 3, 5);
        vcc = Marked(4, 10, 2);
        alg = Marked(26, 3, 4);
    });
    backend.PushKey(kbEsc);
    ChangeProgrammingMode(TestUnit);
    EXPECT_NE(title.find(" Режим программирования "), std::string::npos) << title;
    EXPECT_EQ(labels[0], " Напряжение Vpp ");
    EXPECT_EQ(labels[1], " Напряжение Vcc ");
    EXPECT_EQ(labels[2], " Алгоритм ");
    EXPECT_EQ(vppItems[3], " (•) Vpp=  . V ");
    EXPECT_EQ(vppItems[4], " ( ) Vpp=**.**V");
    EXPECT_EQ(vccItems[0], " (•) Vcc=5.00V");
    EXPECT_EQ(vccItems[1], " ( ) Vcc=6.00V");
    EXPECT_EQ(algItems[3], " (•) DATA POLLING      ");
    EXPECT_EQ(algItems[1], " ( ) INTELLIGENT 1ms 3X");
    EXPECT_EQ(vpp, 3);
    EXPECT_EQ(vcc, 0);
    EXPECT_EQ(alg, 3);
}

TEST_F(ModeDialogTest, CancelKeepsTheModesAfterTheCursorMoved) {
    backend.PushKey(kbDown);  // Vpp=21.00V, selected at once
    backend.PushAction([&] { EXPECT_EQ(TestUnit.ModeVpp, 1); });
    backend.PushKey(kbEsc);
    ChangeProgrammingMode(TestUnit);
    EXPECT_EQ(TestUnit.VppIndex, 0);
    EXPECT_EQ(TestUnit.VppText, "Vpp=12.50V");
    EXPECT_EQ(TestUnit.AlgorithmIndex, 2);
}

TEST_F(ModeDialogTest, OkTakesTheThreeSelectionsAndThePanelShowsThem) {
    backend.PushKey(kbDown);
    backend.PushKey(kbDown);  // Vpp=25.00V
    backend.PushKey(kbTab);
    backend.PushKey(kbDown);  // Vcc=6.00V
    backend.PushKey(kbTab);
    backend.PushKey(kbDown);   // from QUICK PULSE to DATA POLLING
    backend.PushKey(kbUp);     // and back
    backend.PushKey(kbEnter);  // the default button
    ChangeProgrammingMode(TestUnit);
    EXPECT_EQ(TestUnit.VppIndex, 2);
    EXPECT_EQ(TestUnit.VccIndex, 1);
    EXPECT_EQ(TestUnit.AlgorithmIndex, 2);
    EXPECT_EQ(TestUnit.VppText, "Vpp=25.00V");
    EXPECT_EQ(TestUnit.VccText, ", Vcc=6.00V");
    EXPECT_EQ(TestUnit.AlgorithmText, "QUICK PULSE");
    const std::string screen = backend.Dump();
    EXPECT_NE(screen.find("Vpp=25.00V, Vcc=6.00V"), std::string::npos) << screen;
}

TEST_F(ModeDialogTest, OkSetsTheTextsWhateverTheFamily) {
    TestUnit.FamilyCode = 3;  // SRAM: no texts of its own
    TestUnit.VppText.clear();
    TestUnit.VccText.clear();
    TestUnit.AlgorithmText.clear();
    backend.PushKey(kbEnter);
    ChangeProgrammingMode(TestUnit);
    EXPECT_EQ(TestUnit.VppText, "Vpp=12.50V");
    EXPECT_EQ(TestUnit.VccText, ", Vcc=5.00V");
    EXPECT_EQ(TestUnit.AlgorithmText, "QUICK PULSE");
}

TEST_F(ModeDialogTest, AnIndexBeyondTheItemsMarksNoneAndOkKeepsIt) {
    TestUnit.VppIndex = 7;
    TestUnit.VppText = "Vpp=12.50V";
    int marked = 0;
    backend.PushAction([&] { marked = Marked(4, 3, 5); });
    backend.PushKey(kbTab);  // to the Vcc cluster, leaving Vpp untouched
    backend.PushKey(kbEnter);
    ChangeProgrammingMode(TestUnit);
    EXPECT_EQ(marked, -1);
    EXPECT_EQ(TestUnit.VppIndex, 7);
    EXPECT_EQ(TestUnit.VppText, "");
}

TEST_F(ModeDialogTest, HotKeysOfTheLabelsFocusNothing) {
    bool vppFocused = false;
    backend.PushKey(kbTab);   // the Vcc cluster
    backend.PushKey(kbAltY);  // "~Н~апряжение ...": Н is on the Y key
    backend.PushAction([&] {
        auto* d = dynamic_cast<ModeDialog*>(TProgram::deskTop->Current());
        vppFocused = d && d->vppButtons->GetState(sfFocused);
    });
    backend.PushKey(kbEsc);
    ChangeProgrammingMode(TestUnit);
    EXPECT_FALSE(vppFocused);
}

}  // namespace
