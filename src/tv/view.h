// SPDX-License-Identifier: GPL-3.0-or-later
// Views and groups: the building blocks of every window, dialog and menu.
//
// A view owns a rectangle of its owner (a group) and draws into the screen
// grid through the Write* calls, which clip to the owner chain and leave out
// the cells covered by views in front. Colours are palette indexes mapped up
// the owner chain (GetColor) to an attribute of the application palette.
// Children of a group are kept back to front: the last inserted is in front.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tv/event.h"
#include "tv/geometry.h"

// State flags.
enum : uint16_t {
    sfVisible = 0x001,
    sfCursorVis = 0x002,
    sfCursorIns = 0x004,
    sfShadow = 0x008,
    sfActive = 0x010,
    sfSelected = 0x020,
    sfFocused = 0x040,
    sfDragging = 0x080,
    sfDisabled = 0x100,
    sfModal = 0x200,
    sfDefault = 0x400,
    sfExposed = 0x800,
};

// Option flags.
enum : uint16_t {
    ofSelectable = 0x001,
    ofTopSelect = 0x002,
    ofFirstClick = 0x004,
    ofFramed = 0x008,
    ofPreProcess = 0x010,
    ofPostProcess = 0x020,
    ofBuffered = 0x040,
    ofTileable = 0x080,
    ofCenterX = 0x100,
    ofCenterY = 0x200,
    ofCentered = 0x300,
    ofValidate = 0x400,
};

// Grow modes: which edges follow the owner's lower-right corner when it changes size.
enum : uint8_t {
    gfGrowLoX = 0x01,
    gfGrowLoY = 0x02,
    gfGrowHiX = 0x04,
    gfGrowHiY = 0x08,
    gfGrowAll = 0x0F,
    gfGrowRel = 0x10,
};

inline constexpr uint16_t hcNoContext = 0;

// A palette: bytes that map a view's colour indexes (from 1) to its owner's.
using TPalette = std::string_view;

class TGroup;

class TView {
public:
    explicit TView(const TRect& bounds);
    virtual ~TView();
    TView(const TView&) = delete;
    TView& operator=(const TView&) = delete;

    // Draws the view; the default fills it with blanks in colour 1.
    virtual void Draw();
    // Handles one event; the default selects a selectable view on a mouse click.
    virtual void HandleEvent(TEvent& event);
    virtual void SetState(uint16_t aState, bool enable);
    // The view's palette; empty means colours pass to the owner unchanged.
    virtual TPalette GetPalette() const { return {}; }
    virtual uint16_t GetHelpCtx() const;
    virtual bool Valid(uint16_t command);
    virtual void GetEvent(TEvent& event);
    virtual void PutEvent(TEvent& event);
    virtual uint16_t Execute();
    virtual void EndModal(uint16_t command);
    virtual void ChangeBounds(const TRect& bounds);
    virtual void CalcBounds(TRect& bounds, TPoint delta) const;
    virtual void SizeLimits(TPoint& min, TPoint& max) const;

    void DrawView();
    bool Exposed() const;
    void Locate(const TRect& bounds);
    TRect GetBounds() const;
    TRect GetExtent() const;
    TPoint MakeGlobal(TPoint p) const;
    TPoint MakeLocal(TPoint p) const;
    bool MouseInView(TPoint screenPoint) const;
    // Waits for the next mouse event of the mask; false on a mouse-up.
    bool MouseEvent(TEvent& event, uint16_t mask);
    bool GetState(uint16_t mask) const { return (state & mask) == mask; }
    void Select();
    void Show();
    void Hide();
    void SetCursor(int x, int y);
    void ShowCursor();
    void ClearEvent(TEvent& event);
    bool Focus();
    TView* TopView();
    static bool CommandEnabled(uint16_t command);
    static void EnableCommand(uint16_t command);
    static void DisableCommand(uint16_t command);

    // Attribute of colour index (from 1) after mapping up the owner chain.
    uint8_t GetColor(uint8_t index) const;
    // Writing, in view coordinates; colour is a palette index of this view.
    void WriteStr(int x, int y, std::string_view text, uint8_t color);
    void WriteChar(int x, int y, uint8_t ch, uint8_t color, int count);
    // Text with "~" hot-key markers: normal and hot colour indexes.
    void WriteCStr(int x, int y, std::string_view text, uint8_t normal, uint8_t hot);
    // Cells with explicit attributes.
    void WriteAttrStr(int x, int y, std::string_view text, uint8_t attr);

    TGroup* owner = nullptr;
    TPoint origin, size, cursor;
    uint8_t growMode = 0;
    uint16_t helpCtx = hcNoContext;
    uint16_t state = sfVisible;
    uint16_t options = 0;
    uint16_t eventMask = evMouseDown | evKeyDown | evCommand;

private:
    void PutCell(int x, int y, uint8_t ch, uint8_t attr);
};

// Length of a text without its "~" markers.
int CStrLen(std::string_view text);
// The hot letter of a "~" text (upper case CP866), 0 if none.
uint8_t HotKeyOf(std::string_view text);
// True when the key event presses the hot letter: plain (when plainAllowed)
// or with Alt, matched by character or by the key that carries it.
bool HotKeyMatches(uint8_t hot, const TEvent& event, bool plainAllowed);

class TGroup : public TView {
public:
    explicit TGroup(const TRect& bounds);
    ~TGroup() override;

    void Draw() override;
    void HandleEvent(TEvent& event) override;
    void SetState(uint16_t aState, bool enable) override;
    uint16_t GetHelpCtx() const override;
    bool Valid(uint16_t command) override;
    uint16_t Execute() override;
    void EndModal(uint16_t command) override;
    void ChangeBounds(const TRect& bounds) override;

    // Inserts in front of all children (and centres it when asked).
    void Insert(TView* view);
    // Takes a child out without destroying it.
    void Remove(TView* view);
    // Takes a child out and destroys it: a group owns its children, and
    // this is how a child is closed for good. Does nothing for a view that
    // is not a child of this group.
    void Destroy(TView* view);
    // Runs a view modally inside this group; inserts it for the run when it
    // has no owner yet. Returns the command that ended the run.
    uint16_t ExecView(TView* view);
    void SetCurrent(TView* view, bool select = true);
    // Moves the selection to the next (forwards false) or previous selectable
    // child in insertion order, wrapping.
    void SelectNext(bool forwards);
    void MakeFirst(TView* view);  // brings a child to the front
    TView* Current() const { return current; }
    const std::vector<TView*>& Children() const { return children; }

    enum Phase { phFocused, phPreProcess, phPostProcess };
    Phase phase = phFocused;
    uint16_t endState = 0;

protected:
    std::vector<TView*> children;  // back to front
    TView* current = nullptr;

private:
    void ResetCurrent();
    friend class TView;
};

// Sends an event to a view and returns the infoPtr the receiver leaves when
// it clears the event (nullptr when it was not handled or the view is null).
void* Message(TView* receiver, uint16_t what, uint16_t command, void* infoPtr);

// Destroys a view that removed itself while an event was being handled; the
// application frees it before it takes the next event.
void DestroyLater(TView* view);
void DestroyPending();
