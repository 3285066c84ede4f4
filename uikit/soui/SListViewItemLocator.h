#pragma once
// Where the rows of a list view lie: fixed row heights (every row
// itemHeight) or flexible ones (each row's measured height, defHeight until
// measured), with dividerSize pixels between rows. Positions are pixels from
// the top of the content. UI thread only.
#include <vector>

#include "uikit/soui/SAdapterBase.h"
#include "uikit/soui/SLayoutSize.h"

namespace SOUI {

class ILvItemLocator {
public:
    virtual ~ILvItemLocator() = default;
    virtual void SetAdapter(ILvAdapter* adapter) = 0;
    virtual void OnDataSetChanged() = 0;
    virtual bool IsFixHeight() const = 0;
    virtual int GetItemHeight(int index) const = 0;
    virtual void SetItemHeight(int index, int height) = 0;
    virtual int GetTotalHeight() = 0;
    virtual int Item2Position(int index) = 0;
    // The row at pos (the last one when pos lies below all rows; -1 without rows).
    virtual int Position2Item(int pos) = 0;
    virtual int GetScrollLineSize() const = 0;
    virtual int GetDividerSize() const = 0;
    virtual void SetScale(int scale) = 0;
};

class SListViewItemLocatorFix : public ILvItemLocator {
public:
    SListViewItemLocatorFix(SLayoutSize itemHeight, SLayoutSize divider) : m_height(itemHeight), m_divider(divider) {}
    void SetAdapter(ILvAdapter* adapter) override { m_adapter = adapter; }
    void OnDataSetChanged() override {}
    bool IsFixHeight() const override { return true; }
    int GetItemHeight(int) const override { return m_height.toPixelSize(m_scale); }
    void SetItemHeight(int, int) override {}
    int GetTotalHeight() override;
    int Item2Position(int index) override { return index * (GetItemHeight(0) + GetDividerSize()); }
    int Position2Item(int pos) override;
    int GetScrollLineSize() const override { return GetItemHeight(0) + GetDividerSize(); }
    int GetDividerSize() const override { return m_divider.toPixelSize(m_scale); }
    void SetScale(int scale) override { m_scale = scale; }

private:
    SLayoutSize m_height;
    SLayoutSize m_divider;
    ILvAdapter* m_adapter = nullptr;
    int m_scale = 100;
};

class SListViewItemLocatorFlex : public ILvItemLocator {
public:
    SListViewItemLocatorFlex(SLayoutSize defHeight, SLayoutSize divider) : m_defHeight(defHeight), m_divider(divider) {}
    void SetAdapter(ILvAdapter* adapter) override;
    void OnDataSetChanged() override;
    bool IsFixHeight() const override { return false; }
    int GetItemHeight(int index) const override;
    void SetItemHeight(int index, int height) override;
    int GetTotalHeight() override;
    int Item2Position(int index) override;
    int Position2Item(int pos) override;
    int GetScrollLineSize() const override { return m_defHeight.toPixelSize(m_scale); }
    int GetDividerSize() const override { return m_divider.toPixelSize(m_scale); }
    void SetScale(int scale) override;

private:
    void Rebuild();  // the prefix sums after a height changed
    SLayoutSize m_defHeight;
    SLayoutSize m_divider;
    ILvAdapter* m_adapter = nullptr;
    int m_scale = 100;
    std::vector<int> m_heights;  // -1: not measured yet
    std::vector<int> m_tops;     // m_tops[i]: position of row i; one more entry: the total
    bool m_dirty = true;
};

}  // namespace SOUI
