#pragma once
// List adapters: what a list view asks of its data. An adapter counts the
// rows, fills an item panel for a row from the list's template (getView) and
// tells its observers (the list views that show it) when the data changed:
//   notifyDataSetChanged      rows came, went or changed: the list rebuilds
//                             its visible rows (and the row heights)
//   notifyDataSetInvalidated  the same rows look different: redraw them
//   notifyItemDataChanged(i)  row i changed: refill and redraw it
// Adapters are reference counted (AddRef/Release; the list holds a
// reference). A multi-column adapter (IMcAdapter) also names, per column, the
// child window of a row that shows it, and may sort. UI thread only.
#include <algorithm>
#include <pugixml.hpp>
#include <vector>

#include "uikit/soui/SouiDefs.h"

namespace SOUI {

class SWindow;

class ILvDataSetObserver {
public:
    virtual ~ILvDataSetObserver() = default;
    virtual void onChanged() = 0;
    virtual void onInvalidated() = 0;
    virtual void OnItemChanged(int position) = 0;
};

class ILvAdapter {
public:
    virtual ~ILvAdapter() = default;
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual int getCount() = 0;
    // Fills pItem (an item panel) for row position; an empty panel is built
    // from xmlTemplate first (pItem->InitFromXml(xmlTemplate)).
    virtual void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) = 0;
    // Rows of different types come from different templates and pools.
    virtual int getItemViewType(int position) = 0;
    virtual int getViewTypeCount() = 0;
    virtual ULONG_PTR getItemData(int position) = 0;
    virtual bool isEmpty() = 0;
    // The size a filled panel wants, for lists with flexible row heights.
    virtual SIZE getViewDesiredSize(int position, SWindow* pItem, int wid, int hei) = 0;
    // The list's "template" node, before any getView.
    virtual void InitByTemplate(pugi::xml_node xmlTemplate) = 0;
};

// Sort flags of header items (SHeaderCtrl).
enum SHDSORTFLAG { ST_NULL = 0, ST_UP = 1, ST_DOWN = 2 };

class IMcAdapter : public ILvAdapter {
public:
    // The name of the child window of a row that shows column iCol.
    virtual SStringW GetColumnName(int iCol) const = 0;
    // Sort by column iCol; stFlags holds the columns' sort flags in display
    // order and may be changed. TRUE: sorted, the header takes the flags.
    virtual BOOL OnSort(int iCol, SHDSORTFLAG* stFlags, int nCols) = 0;
};

// Reference counting, observers and the notifications; derived adapters give
// getCount and getView.
template <class BaseInterface>
class SAdapterBaseT : public BaseInterface {
public:
    long AddRef() override { return ++m_refs; }
    long Release() override {
        long left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    void registerDataSetObserver(ILvDataSetObserver* observer) override {
        if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
            m_observers.push_back(observer);
    }
    void unregisterDataSetObserver(ILvDataSetObserver* observer) override {
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    }
    void notifyDataSetChanged() {
        auto copy = m_observers;  // an observer may unregister
        for (auto* o : copy) o->onChanged();
    }
    void notifyDataSetInvalidated() {
        auto copy = m_observers;
        for (auto* o : copy) o->onInvalidated();
    }
    void notifyItemDataChanged(int position) {
        auto copy = m_observers;
        for (auto* o : copy) o->OnItemChanged(position);
    }
    int getItemViewType(int) override { return 0; }
    int getViewTypeCount() override { return 1; }
    ULONG_PTR getItemData(int) override { return 0; }
    bool isEmpty() override { return this->getCount() <= 0; }
    SIZE getViewDesiredSize(int position, SWindow* pItem, int wid, int hei) override;
    void InitByTemplate(pugi::xml_node) override {}
    long GetRefCount() const { return m_refs; }

protected:
    ~SAdapterBaseT() override = default;
    long m_refs = 1;
    std::vector<ILvDataSetObserver*> m_observers;
};

class SAdapterBase : public SAdapterBaseT<ILvAdapter> {};

class SMcAdapterBase : public SAdapterBaseT<IMcAdapter> {
public:
    SStringW GetColumnName(int) const override { return SStringW(); }
    BOOL OnSort(int, SHDSORTFLAG*, int) override { return FALSE; }
};

// The panel's own desired size (its layout's answer).
SIZE GetItemPanelDesiredSize(SWindow* pItem, int wid, int hei);

template <class BaseInterface>
SIZE SAdapterBaseT<BaseInterface>::getViewDesiredSize(int, SWindow* pItem, int wid, int hei) {
    return GetItemPanelDesiredSize(pItem, wid, hei);
}

}  // namespace SOUI
