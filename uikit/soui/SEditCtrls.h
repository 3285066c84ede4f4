#pragma once
// Controls where the user types or picks, backed by Qt's own widgets (so text
// input, input methods, focus and accessibility are Qt's):
//   "edit" / "richedit"  SEdit      QLineEdit, or QPlainTextEdit with multiLines;
//                                   readOnly, password, cueText, maxBuf; fires
//                                   EVT_RE_NOTIFY (EN_CHANGE) when the text changes;
//                                   answers EM_EXGETSEL / EM_EXSETSEL (CHARRANGE* in lParam)
//   "check"              SCheckBox  QCheckBox; fires EVT_CMD when clicked
//   "combobox"           SComboBox  QComboBox; dropDown="1" (default) is a pick
//                                   list, "0" editable; <items><item text= data=/>;
//                                   fires EVT_CB_SELCHANGE when the user picks
// UI thread only.
#include <vector>

#include "uikit/soui/SWindow.h"

class QLineEdit;
class QPlainTextEdit;
class QCheckBox;
class QComboBox;

namespace SOUI {

class SEdit : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"edit")
public:
    SEdit();
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void SetWindowText(const SStringW& text) override;
    SStringW GetWindowText(BOOL bRaw = FALSE) const override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    // A multi-line edit that follows its text is as high as its lines are
    // laid out (line spacing), so it never needs a scroll bar.
    SIZE GetDesiredSize(int wid, int hei) override;
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
    BOOL GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(BOOL readOnly);
    QWidget* GetEditWidget() const;
    QWidget* GetFocusWidget() const override { return GetEditWidget(); }

protected:
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void OnScaleChanged(int scale) override;
    void OnPaint(IRenderTarget*) override {}
    void ApplyLook();

    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    bool m_readOnly = false;
    bool m_password = false;
    int m_maxBuf = 0;
    SStringW m_cueText;
    bool m_settingText = false;
};

class SRichEdit : public SEdit {
    SOUI_CLASS_NAME(SEdit, L"richedit")
};

class SCheckBox : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"check")
public:
    SCheckBox();
    void SetWindowText(const SStringW& text) override;
    BOOL GetCheck() const { return IsChecked(); }
    void SetCheck(BOOL check);
    SIZE GetDesiredSize(int wid, int hei) override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    QWidget* GetFocusWidget() const override;

protected:
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void OnScaleChanged(int scale) override;
    void OnPaint(IRenderTarget*) override {}
    QCheckBox* m_box = nullptr;
};

class SComboBox : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"combobox")
public:
    SComboBox();
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnInitFinished(pugi::xml_node node) override;
    // Returns the index of the new item (-1 appends).
    int InsertItem(int index, const SStringW& text, int icon = 0, LPARAM data = 0);
    BOOL DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    // Selects without firing EVT_CB_SELCHANGE; FALSE when out of range (-1 clears).
    BOOL SetCurSel(int index);
    BOOL GetLBText(int index, SStringW& text) const;
    SStringW GetLBText(int index) const;
    LPARAM GetItemData(int index) const;
    SStringW GetWindowText(BOOL bRaw = FALSE) const override;
    void SetWindowText(const SStringW& text) override;
    QComboBox* GetComboWidget() const { return m_combo; }
    QWidget* GetFocusWidget() const override;

protected:
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void OnScaleChanged(int scale) override;
    void OnPaint(IRenderTarget*) override {}

    struct Item {
        SStringW text;
        LPARAM data;
    };
    std::vector<Item> m_items;  // kept until the widget exists
    int m_curSel = -1;
    bool m_dropDown = true;
    QComboBox* m_combo = nullptr;
    bool m_quiet = false;
};

}  // namespace SOUI
