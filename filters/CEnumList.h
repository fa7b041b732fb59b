// The one walk of the framework's enumerators (a flow's filters, a filter's
// pins): an owner's list counted when the enumerator is built or reset, one
// item a Next, and a "list changed" answer once the owner's list grew or
// shrank since any enumerator of that owner was last reset.
//
// `Derived` gives the owner's side as private static hooks (its class is
// the owner's friend), made reachable to this base by befriending it:
//   static void CheckOwner(Owner*);          the owner given at building
//   static HRESULT CheckOut(Item** out);     S_OK, or the answer for a bad out
//   static int Count(Owner*);                items in the owner's list
//   static Item* At(Owner*, int index);
//   static bool IsListValid(Owner*);
//   static void SetListValid(Owner*);
//   static constexpr HRESULT kListChanged;
#pragma once

#include "filters/Include/framework.h"

template <class Derived, class Interface, class Owner, class Item>
class CEnumList : public Interface, public CObject {
public:
    HRESULT Next(Item** out) override
    {
        const HRESULT checked = Derived::CheckOut(out);
        if (checked != S_OK)
            return checked;
        if (!Derived::IsListValid(m_pOwner))
            return Derived::kListChanged;
        if (m_index + 1 >= m_count)
            return S_FALSE;
        ++m_index;
        *out = Derived::At(m_pOwner, m_index);
        return S_OK;
    }

    // Re-counts the list, starts over and makes every enumerator of the
    // owner usable again.
    HRESULT Reset() override
    {
        m_count = Derived::Count(m_pOwner);
        m_index = -1;
        Derived::SetListValid(m_pOwner);
        return S_OK;
    }

protected:
    explicit CEnumList(Owner* owner) : m_pOwner(owner), m_index(-1), m_count(0)
    {
        Derived::CheckOwner(owner);
        m_count = Derived::Count(owner);
    }

private:
    Owner* m_pOwner;
    int m_index;  // the item returned last; -1 before the first
    int m_count;  // items when built or last reset
};
