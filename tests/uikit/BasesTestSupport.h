#pragma once
// Shared by the tests of the dialog and window bases, the message box, the
// tooltips and the windows that ask through the message box: a resource folder holding the program's own layouts of those
// windows (from app/resources) plus small layouts of the tests, and a way to
// act inside a modal loop.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ToolkitTestSupport.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SEditCtrls.h"

namespace tk {

inline std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::filesystem::path(TOVANEL_SOURCE_DIR) / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class BasesResources : public Resources {
public:
    BasesResources() {
        const std::string dir = "app/resources/uires/layoutglobal/";
        Write("LAYOUTGLOBAL", "XML_TIP", ReadSourceFile(dir + "xml_tip.xml"));
        Write("LAYOUTGLOBAL", "dlg_mask", ReadSourceFile(dir + "dlg_mask.xml"));
        Write("LAYOUTGLOBAL", "dlg_tooltip", ReadSourceFile(dir + "dlg_tooltip.xml"));
        // A plain owner, a layered (translucent) owner and a small dialog.
        Write("LAYOUT", "owner", R"(<SOUI title="owner" width="300" height="200" resize="0">
  <root><edit name="edt" pos="20,20,@200,@30"/><button name="btn" pos="20,80,@80,@30" tip="关闭"/></root></SOUI>)");
        Write("LAYOUT", "owner_layered", R"(<SOUI title="layered" width="300" height="200" translucent="1">
  <root margin="7,7,7,7"/></SOUI>)");
        Write("LAYOUT", "dlg", R"(<SOUI title="dlg" width="120" height="80"><root/></SOUI>)");
    }
};

// Types a key into the control of the box that has the keyboard focus (the
// first text line when the window system gave the focus to none).
inline void TypeKey(SOUI::SDlgTipChina& box, int key) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != box.GetHostWidget()) {
        SOUI::SWindow* tip = box.FindChildByName(L"wnd_tip");
        auto* line = tip ? dynamic_cast<SOUI::SEdit*>(tip->GetChild(1)) : nullptr;
        target = line ? line->GetEditWidget() : box.GetHostWidget();
        target->setFocus();
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_N ? QStringLiteral("n") : QString());
    QApplication::sendEvent(target, &press);
}

// Runs fn inside the modal loop about to start (the first turn of the loop).
inline void InsideModal(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }

struct ShownBox {
    std::wstring title;
    std::vector<std::wstring> lines;
    std::wstring okText;  // empty: no OK button
    std::wstring noText;  // empty: no NO button
    bool ownerDisabled;   // the test's owner window was blocked by the box
};

// Answers every message box that comes up with the next scripted result by
// typing its key into the box (Enter 1, N 2, Esc 8; Esc when none is left),
// after noting what the box shows.
class ScriptedBoxes {
public:
    explicit ScriptedBoxes(HWND owner, std::deque<int> answers = {}) : m_owner(owner), m_answers(std::move(answers)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { AnswerTopBox(); });
        m_timer.start(10);
    }
    std::vector<ShownBox> shown;

private:
    static std::wstring VisibleText(SOUI::SWindow* button) {
        return button && button->IsVisible(TRUE) ? std::wstring(button->GetWindowText()) : std::wstring();
    }

    void AnswerTopBox() {
        const HWND top = SOUI::CMgrModalStack::Instance()->GetTopWindow();
        if (std::find(m_answered.begin(), m_answered.end(), top) != m_answered.end()) return;
        auto* box = dynamic_cast<SOUI::SDlgTipChina*>(SOUI::SHostWnd::FromHwnd(top));
        if (!box) return;
        m_answered.push_back(top);
        ShownBox seen{std::wstring(box->FindChildByName(L"title_name")->GetWindowText()), {},
                      VisibleText(box->FindChildByName(L"btn_ok")), VisibleText(box->FindChildByName(L"btn_no")),
                      !::IsWindowEnabled(m_owner)};
        for (const SOUI::SStringW& line : box->GetLines()) seen.lines.push_back(line);
        shown.push_back(seen);
        int answer = 8;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        TypeKey(*box, answer == 1 ? Qt::Key_Return : (answer == 2 ? Qt::Key_N : Qt::Key_Escape));
    }

    HWND m_owner;
    std::deque<int> m_answers;
    std::vector<HWND> m_answered;
    QTimer m_timer;
};

// Resets the test DPI override when the test ends.
struct DpiOverride {
    explicit DpiOverride(int percent) { SOUI::SetDpiScaleOverride(percent); }
    ~DpiOverride() { SOUI::SetDpiScaleOverride(0); }
};

}  // namespace tk
