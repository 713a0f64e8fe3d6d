// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one data buffer: an ordered list of 4096-byte pages.
//
// Item i of the collection holds buffer offsets i * 4096 .. i * 4096 + 4095;
// a page carries no header and no length, the length of the data lives in
// u.BufferLength and u.LastChunkLen. Pages enter only at the end
// and leave all at once (FreeAll, at the start of every fill) or from the
// front (the buffer offset command). Bytes that no data reaches hold 0xFF.
//
// The free-memory test of a producer ("is there room for one more page?") is a
// fixed page limit: PageReserveAvailable(u) is true while the buffer holds fewer
// pages than PageLimit. The limit sits far above any chip (16 MiB of pages);
// tests lower it with SetPageLimit to reach each producer's not-enough-memory
// outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/unit.h"

inline constexpr int32_t kPageSize = 4096;

// 16 MiB of pages.
static_assert(kDefaultPageLimit == (16 * 1024 * 1024) / kPageSize);

using PagePtr = std::unique_ptr<uint8_t[]>;

class PageCollection {
public:
    // Room for `limit` pages at first, growing by `delta` pages at a time.
    explicit PageCollection(int limit = 10, int delta = 10);
    virtual ~PageCollection();

    PageCollection(const PageCollection&) = delete;
    PageCollection& operator=(const PageCollection&) = delete;

    int Count() const { return static_cast<int>(Items.size()); }

    // Page `index`, 0 .. Count() - 1; callers never ask for any other index.
    uint8_t* At(int index) { return Items[static_cast<std::size_t>(index)].get(); }
    const uint8_t* At(int index) const { return Items[static_cast<std::size_t>(index)].get(); }

    // Appends a page at the end; the collection owns it from now on.
    void Insert(PagePtr page);

    // Takes a new page, every byte 0xFF, appends it and returns it.
    uint8_t* AppendPage();

    // Releases every page.
    void FreeAll();

    // Removes the first page and releases it; the pages behind move forward.
    // Does nothing on an empty collection.
    void FreeFirst();

    // A new 4096-byte page, not yet in any collection, every byte 0xFF.
    static PagePtr NewPageBlock();

protected:
    // Returns one removed page to the heap.
    virtual void FreeItem(PagePtr page);

private:
    std::vector<PagePtr> Items;
    std::size_t Delta;
};

// The page limit in force (kDefaultPageLimit unless a test has lowered it).
int32_t PageLimit(const UnitContext& u);
void SetPageLimit(UnitContext& u, int32_t pages);

// True while u.BufferPages may take one more page. The chip read, the
// binary loader and the Intel HEX loader ask this before taking each page.
bool PageReserveAvailable(UnitContext& u);

// Creates the empty PageBuffer (room for 10 pages, growing by 10) and the
// 4096-byte TempPage in the unit; called once at start-up after the settings
// are read. Calling it again with a buffer in place changes nothing.
void CreatePageBuffer(UnitContext& u);

// Destroys the PageBuffer with every page still in it and releases TempPage;
// called at exit.
void DestroyPageBuffer(UnitContext& u);
