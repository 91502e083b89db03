#include "page.h"

namespace vrx {

uint32_t Page::recomputed_estimate() const
{
    // A sum: the items in any order, read side by side.
    uint32_t e = kPageHeader;
    for (const Item *x : tree::breadth_first(root))
        e += cost(*x);
    return e;
}

void PageList::push_back(Page *p)
{
    p->prev = tail_;
    p->next = nullptr;
    if (tail_)
        tail_->next = p;
    else
        head_ = p;
    tail_ = p;
    ++size_;
}

void PageList::erase(Page *p)
{
    if (p->prev)
        p->prev->next = p->next;
    else
        head_ = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        tail_ = p->prev;
    p->prev = p->next = nullptr;
    --size_;
}

} // namespace vrx
