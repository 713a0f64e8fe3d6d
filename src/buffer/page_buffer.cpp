// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/page_buffer.h"

#include <cstring>

#include "core/unit.h"

namespace {

// Keeps the buffer's pages as separate heap blocks owned through a vector of pointers, so growing
// or shifting the list moves pointers and leaves the page bytes where they are. CreatePageBuffer
// hangs the collection in the unit with ReleasePageCollection as its deleter. Appending checks no
// limit itself, so a producer has to ask PageReserveAvailable first.
void ReleasePageCollection(PageCollection* pages) { delete pages; }

}  // namespace

PageCollection::PageCollection(int limit, int delta) : Delta(delta > 0 ? static_cast<std::size_t>(delta) : 1) {
    if (limit > 0) Items.reserve(static_cast<std::size_t>(limit));
}

PageCollection::~PageCollection() {
    // FreeItem is not called from here: a destructor does not reach an
    // override, and the pages need nothing but their own release.
    Items.clear();
}

void PageCollection::Insert(PagePtr page) {
    if (Items.size() == Items.capacity()) Items.reserve(Items.size() + Delta);
    Items.push_back(std::move(page));
}

uint8_t* PageCollection::AppendPage() {
    PagePtr page = NewPageBlock();
    // The address is taken before the move empties `page`; it stays good when the vector later
    // reallocates, until the page is released.
    uint8_t* raw = page.get();
    Insert(std::move(page));
    return raw;
}

void PageCollection::FreeAll() {
    for (PagePtr& page : Items) FreeItem(std::move(page));
    Items.clear();
}

void PageCollection::FreeFirst() {
    if (Items.empty()) return;
    // The page is moved out before the erase, so FreeItem, which a subclass may override, runs
    // when the list is already one shorter.
    PagePtr first = std::move(Items.front());
    Items.erase(Items.begin());
    FreeItem(std::move(first));
}

PagePtr PageCollection::NewPageBlock() {
    PagePtr page = std::make_unique_for_overwrite<uint8_t[]>(kPageSize);
    std::memset(page.get(), 0xFF, kPageSize);
    return page;
}

void PageCollection::FreeItem(PagePtr page) { page.reset(); }

int32_t PageLimit(const UnitContext& u) { return u.Settings.PageLimit; }

void SetPageLimit(UnitContext& u, int32_t pages) { u.Settings.PageLimit = pages < 0 ? 0 : pages; }

bool PageReserveAvailable(UnitContext& u) {
    const int count = u.BufferPages ? u.BufferPages->Count() : 0;
    return count < u.Settings.PageLimit;
}

void CreatePageBuffer(UnitContext& u) {
    if (!u.BufferPages) u.BufferPages = PageCollectionOwner(new PageCollection(10, 10), {&ReleasePageCollection});
    // Every byte 0.
    if (!u.TempPage) u.TempPage = std::make_unique<uint8_t[]>(kPageSize);
}

void DestroyPageBuffer(UnitContext& u) {
    u.BufferPages.reset();
    u.NewPage = nullptr;
    u.TempPage.reset();
}
