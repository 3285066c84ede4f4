/*
 * Wraps Qt line edits, text edits, check boxes and combo boxes as toolkit controls. Until
 * OnWidgetCreated runs, text, items, selection and options live in the control's own fields; that
 * method builds the Qt child from them, and later setters update both. What the user changes comes
 * back through Qt signals, whose handlers update the fields and fire the control's event. While
 * code changes a text or an item list, m_settingText and m_quiet keep those handlers from firing.
 * The rectangle and font hooks can run before the child exists, so they test for it.
 */
#include "uikit/soui/SEditCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

namespace {
// Tells the host which control has the keyboard focus when Qt gives it.
class FocusWatcher : public QObject {
public:
    // The widget given as parent owns the watcher and takes it along when it is destroyed; m_owner
    // is a plain pointer and must outlive that widget.
    FocusWatcher(SWindow* owner, QObject* parent) : QObject(parent), m_owner(owner) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // A control that already counts as focused is skipped, so the host is not told a second
        // time.
        if (e->type() == QEvent::FocusIn && m_owner->GetContainer() && !m_owner->IsFocused())
            m_owner->GetContainer()->SetFocusControl(m_owner);
        // False lets the widget go on to handle its own focus event.
        return false;
    }

private:
    SWindow* m_owner;
};

// Asks the control's subscribers before Qt opens the edit's context menu; a
// handler that cancels keeps the menu shut.
class ContextMenuWatcher : public QObject {
public:
    // One watcher serves both the edit and, for a multi-line edit, its viewport, so the event
    // position can be relative to either.
    ContextMenuWatcher(SWindow* owner, QWidget* edit) : QObject(edit), m_owner(owner), m_edit(edit) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ContextMenu) return false;
        // The edit's widget lies in the control's own widget, which covers the
        // control's window rectangle.
        const QPoint local = static_cast<QContextMenuEvent*>(e)->pos();
        QWidget* from = static_cast<QWidget*>(watched);
        QWidget* control = m_edit->parentWidget();
        // mapTo needs an ancestor of the widget that was hit, and the edit's parent is one for the
        // edit and its viewport alike. With the control at left 40 and the edit inset by 3, a
        // click 5 pixels into the edit is reported at 40 + 3 + 5 = 48.
        const QPoint at = control ? from->mapTo(control, local) : local;
        const CRect rc = m_owner->GetWindowRect();
        EventCtxMenu evt(m_owner, POINT{rc.left + at.x(), rc.top + at.y()});
        m_owner->FireEvent(evt);
        if (!evt.bCancel) return false;
        // Qt offers a context menu event to the parent widget unless it is both consumed and
        // accepted, so both are done.
        e->accept();
        return true;
    }

private:
    SWindow* m_owner;
    QWidget* m_edit;
};

// The child's geometry is relative to the control's widget, whose origin is the window rectangle's
// top left. With the window at left 100, the client area at 102 and a left padding of 4, x is 106
// - 100 = 6. A control smaller than its padding gives size 0, not a negative one.
QRect InnerRect(const SWindow* w) {
    CRect rc = w->GetClientRect();
    CRect wr = w->GetWindowRect();
    CRect pad = w->GetStylePadding();
    rc.DeflateRect(pad);
    return QRect(rc.left - wr.left, rc.top - wr.top, std::max(0, rc.Width()), std::max(0, rc.Height()));
}

QString Q(const SStringW& s) { return QString::fromStdWString(s); }
}  // namespace

// ---------------------------------------------------------------- edit

SEdit::SEdit() { m_focusable = true; }

HRESULT SEdit::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    auto n = [&](const wchar_t* x) { return EqualNoCase(name, x); };
    if (n(L"readOnly")) {
        SetReadOnly(ParseBool(value));
        return S_FALSE;
    }
    if (n(L"password")) {
        m_password = ParseBool(value);
        if (m_line) m_line->setEchoMode(m_password ? QLineEdit::Password : QLineEdit::Normal);
        return S_FALSE;
    }
    if (n(L"cueText")) {
        m_cueText = SApplication::getSingleton().GetString(value);
        if (m_line) m_line->setPlaceholderText(Q(m_cueText));
        if (m_multi) m_multi->setPlaceholderText(Q(m_cueText));
        return S_FALSE;
    }
    if (n(L"maxBuf")) {
        m_maxBuf = ParseInt(value);
        // A limit of 0 or less is not passed on, so the line edit keeps the one it has.
        if (m_line && m_maxBuf > 0) m_line->setMaxLength(m_maxBuf);
        return S_FALSE;
    }
    if (n(L"notifyChange") || n(L"wantReturn") || n(L"autoSel") || n(L"number") || n(L"hscrollBar") ||
        n(L"vscrollBar") || n(L"autoVScroll") || n(L"autoHScroll") || n(L"rich") || n(L"transparent")) {
        return S_FALSE;
    }
    // The base has to store the value first; the two lines below only carry the result over to the
    // Qt child.
    HRESULT hr = SWindow::SetAttribute(name, value, bLoading);
    if (n(L"font") || n(L"colorText") || n(L"align")) ApplyLook();
    // Going through SetWindowText means that this attribute also fires EN_CHANGE once the widget
    // exists.
    if (n(L"text") && (m_line || m_multi)) SetWindowText(m_text);
    return hr;
}

// Null until OnWidgetCreated has set one of the two pointers; callers take null to mean that there
// is no widget yet.
QWidget* SEdit::GetEditWidget() const {
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi);
}

// Reads multiLines once to choose the kind of widget; a later change of the style does not swap
// it. The stored text is put in before the change signal is connected, so the initial content
// fires no EN_CHANGE.
void SEdit::OnWidgetCreated() {
    QWidget* host = GetWidget();
    QWidget* edit;
    if (m_style.multiLines) {
        m_multi = new QPlainTextEdit(host);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setPlainText(Q(m_text));
        m_multi->setReadOnly(m_readOnly);
        m_multi->setPlaceholderText(Q(m_cueText));
        m_multi->setLineWrapMode(m_style.wordBreak || m_style.multiLines ? QPlainTextEdit::WidgetWidth
                                                                          : QPlainTextEdit::NoWrap);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // An edit as high as its text never scrolls (a scroll bar that once
        // showed would narrow it, wrap the text and so keep itself shown).
        m_multi->setVerticalScrollBarPolicy(m_layout.height.isWrapContent() ? Qt::ScrollBarAlwaysOff
                                                                             : Qt::ScrollBarAsNeeded);
        // Qt's default document margin would inset the text and take height that GetDesiredSize
        // does not count.
        m_multi->document()->setDocumentMargin(0);
        // The edit is also the context object, so the connection ends when the edit is destroyed.
        QObject::connect(m_multi, &QPlainTextEdit::textChanged, m_multi, [this] {
            // SetWindowText reports its change itself; without this test one call would fire
            // EN_CHANGE twice.
            if (m_settingText) return;
            m_text = m_multi->toPlainText().toStdWString();
            EventRENotify e(this, EN_CHANGE);
            FireEvent(e);
        });
        edit = m_multi;
    } else {
        m_line = new QLineEdit(host);
        m_line->setFrame(false);
        m_line->setText(Q(m_text));
        m_line->setReadOnly(m_readOnly);
        m_line->setPlaceholderText(Q(m_cueText));
        if (m_password) m_line->setEchoMode(QLineEdit::Password);
        // QLineEdit cuts a text longer than the limit: with maxBuf 5, "abcdefg" becomes "abcde" in
        // the widget while m_text keeps all seven characters.
        if (m_maxBuf > 0) m_line->setMaxLength(m_maxBuf);
        QObject::connect(m_line, &QLineEdit::textChanged, m_line, [this](const QString& t) {
            if (m_settingText) return;
            m_text = t.toStdWString();
            EventRENotify e(this, EN_CHANGE);
            FireEvent(e);
        });
        edit = m_line;
    }
    // The control's own background and skin show through.
    edit->setAttribute(Qt::WA_TranslucentBackground, true);
    edit->setStyleSheet(QStringLiteral("background: transparent;"));
    edit->installEventFilter(new FocusWatcher(this, edit));
    auto* menuWatcher = new ContextMenuWatcher(this, edit);
    edit->installEventFilter(menuWatcher);
    // QPlainTextEdit is a scroll area, and a right click on its text arrives at the viewport, not
    // at the edit.
    if (m_multi) m_multi->viewport()->installEventFilter(menuWatcher);
    ApplyLook();
    edit->show();
    // OnRectChanged does nothing while there is no widget, so a rectangle set earlier has to be
    // applied now.
    OnRectChanged();
}

// Takes the base's measurement and enlarges it to what QPlainTextEdit needs; a single-line or
// empty edit keeps the base's size.
SIZE SEdit::GetDesiredSize(int wid, int hei) {
    SIZE sz = SWindow::GetDesiredSize(wid, hei);
    if (!m_style.multiLines || GetWindowText().IsEmpty()) return sz;
    // The text box wraps a line that is a fraction wider than its measured
    // advance or leaves no room for the text cursor (2 pixels more width), and
    // it lays lines out line spacing apart and wants a pixel or two below the
    // last one before it counts it as fully shown: a text that fits never
    // wraps or scrolls.
    QFontMetrics fm(SApplication::getSingleton().GetFont(m_style.font, m_scale));
    CRect margin = GetStyleMargin(), padding = GetStylePadding();
    int extraH = margin.top + margin.bottom + padding.top + padding.bottom;
    // Gets the line count back from the measured height, rounded to the nearest line and at least
    // 1. With a height of 58, extraH 10 and a font height of 16, (48 + 8) / 16 = 3 lines; at a
    // line spacing of 18 the edit then asks for 3 * 18 + 2 + 10 = 66.
    int lines = std::max(1, (static_cast<int>(sz.cy) - extraH + fm.height() / 2) / std::max(1, fm.height()));
    sz.cx += 2;
    // The two extra pixels must not push the edit past a given width.
    if (wid > 0) sz.cx = std::min<LONG>(sz.cx, wid);
    sz.cy = std::max<LONG>(sz.cy, lines * std::max(fm.lineSpacing(), fm.height()) + 2 + extraH);
    return sz;
}

// Copies font, text colour and alignment from m_style into the Qt child. Qt does not see changes
// to m_style, so this has to run again after each of them and after a change of scale.
void SEdit::ApplyLook() {
    QWidget* edit = GetEditWidget();
    if (!edit) return;
    edit->setFont(SApplication::getSingleton().GetFont(m_style.font, m_scale));
    QPalette pal = edit->palette();
    COLORREF cr = m_style.crText[IsDisabled(TRUE) ? 3 : 0];
    // Entry 3 is the disabled colour; when it is not set, the normal colour is used.
    if (cr == CR_INVALID) cr = m_style.crText[0];
    pal.setColor(QPalette::Text, ToQColor(cr));
    edit->setPalette(pal);
    if (m_line) {
        // DT_LEFT is 0 and cannot be tested as a bit, so left is what remains. Centre is tested
        // first and wins if both bits are set.
        Qt::Alignment a = (m_style.textAlign & DT_CENTER)  ? Qt::Alignment(Qt::AlignHCenter)
                          : (m_style.textAlign & DT_RIGHT) ? Qt::Alignment(Qt::AlignRight)
                                                           : Qt::Alignment(Qt::AlignLeft);
        m_line->setAlignment(a | Qt::AlignVCenter);
    } else if (m_multi) {
        // Starts from the document's current option so that its other settings, such as the wrap
        // mode, are kept.
        QTextOption opt = m_multi->document()->defaultTextOption();
        opt.setAlignment((m_style.textAlign & DT_CENTER)  ? Qt::Alignment(Qt::AlignHCenter)
                         : (m_style.textAlign & DT_RIGHT) ? Qt::Alignment(Qt::AlignRight)
                                                          : Qt::Alignment(Qt::AlignLeft));
        m_multi->document()->setDefaultTextOption(opt);
    }
}

void SEdit::OnRectChanged() {
    if (QWidget* edit = GetEditWidget()) edit->setGeometry(InnerRect(this));
}

void SEdit::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // ApplyLook takes the font by m_scale and not by the argument, so the base call comes first.
    ApplyLook();
}

void SEdit::SetReadOnly(BOOL readOnly) {
    // Kept in the field as well, because OnWidgetCreated reads it when the widget is made later.
    m_readOnly = readOnly != FALSE;
    if (m_line) m_line->setReadOnly(m_readOnly);
    if (m_multi) m_multi->setReadOnly(m_readOnly);
}

// Before the widget exists this only stores the text and fires nothing. Afterwards EN_CHANGE goes
// out even when the new text equals the old one, so a handler that calls this again without a
// condition would recurse.
void SEdit::SetWindowText(const SStringW& text) {
    m_text = text;
    if (m_line || m_multi) {
        // The change notice is the control's own: fired unless events are muted.
        m_settingText = true;
        if (m_line) m_line->setText(Q(text));
        else m_multi->setPlainText(Q(text));
        // Cleared before the event is fired, so that edits made to the widget inside a handler are
        // still noticed.
        m_settingText = false;
        EventRENotify e(this, EN_CHANGE);
        FireEvent(e);
    }
    OnContentChanged();
}

// The widget is asked first because its text can differ from m_text, for instance when the length
// limit cut it.
SStringW SEdit::GetWindowText(BOOL) const {
    if (m_line) return m_line->text().toStdWString();
    if (m_multi) return m_multi->toPlainText().toStdWString();
    return m_text;
}

// Positions count characters from 0 and end is exclusive; a negative or too large end means the
// end of the text. In "hello", (2, 4) selects "ll" and (0, -1) selects everything.
void SEdit::SetSel(int start, int end) {
    if (m_line) {
        int len = m_line->text().size();
        if (start < 0) {
            m_line->deselect();
            return;
        }
        if (end < 0 || end > len) end = len;
        start = std::min(start, len);
        // An end below start gives a negative length, which QLineEdit selects backwards: (4, 2)
        // covers characters 2 and 3.
        m_line->setSelection(start, end - start);
    } else if (m_multi) {
        QTextCursor c = m_multi->textCursor();
        int len = m_multi->toPlainText().size();
        if (end < 0 || end > len) end = len;
        // The first call places the anchor and the second, with KeepAnchor, stretches the
        // selection to end. Both positions are kept within the text, since QTextCursor refuses
        // positions outside it.
        c.setPosition(std::clamp(start, 0, len));
        c.setPosition(end, QTextCursor::KeepAnchor);
        // textCursor() returned a copy, so the edit changes only when the cursor is set back.
        m_multi->setTextCursor(c);
    }
}

void SEdit::GetSel(int& start, int& end) const {
    start = end = 0;
    if (m_line) {
        // QLineEdit reports a selection start of -1 when nothing is selected; the cursor position
        // is then returned as both ends, an empty range.
        if (m_line->hasSelectedText()) {
            start = m_line->selectionStart();
            end = start + static_cast<int>(m_line->selectedText().size());
        } else {
            start = end = m_line->cursorPosition();
        }
    } else if (m_multi) {
        // QTextCursor needs no such case: without a selection both ends are its position, and with
        // one selectionStart is the smaller end whichever way it was made.
        QTextCursor c = m_multi->textCursor();
        start = c.selectionStart();
        end = c.selectionEnd();
    }
}

// Lets callers use the rich edit selection messages on either kind of edit. A null CHARRANGE is
// still answered as handled, with nothing read or written.
BOOL SEdit::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == EM_EXGETSEL) {
        auto* cr = reinterpret_cast<CHARRANGE*>(lp);
        int s, e;
        GetSel(s, e);
        if (cr) cr->cpMin = s, cr->cpMax = e;
        result = 0;
        return TRUE;
    }
    if (msg == EM_EXSETSEL) {
        auto* cr = reinterpret_cast<CHARRANGE*>(lp);
        if (cr) SetSel(cr->cpMin, cr->cpMax);
        result = 0;
        return TRUE;
    }
    // Passes the control's focus on to the Qt child. An edit that already has it is left alone, so
    // a focus that began with a click in Qt is not set again.
    if (msg == WM_SETFOCUS) {
        if (QWidget* edit = GetEditWidget())
            if (!edit->hasFocus()) edit->setFocus(Qt::OtherFocusReason);
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

// ---------------------------------------------------------------- check

SCheckBox::SCheckBox() { m_focusable = true; }

QWidget* SCheckBox::GetFocusWidget() const { return m_box ? static_cast<QWidget*>(m_box) : GetWidget(); }

HRESULT SCheckBox::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"checked")) {
        // Works before the box exists too: the state bit holds the value, and OnWidgetCreated
        // copies it into the box.
        SetCheck(ParseBool(value));
        return S_OK;
    }
    HRESULT hr = SWindow::SetAttribute(name, value, bLoading);
    // Read back from the control and not taken from value, so the box shows what the base stored.
    if (m_box && EqualNoCase(name, L"text")) m_box->setText(QString::fromStdWString(GetWindowText()));
    if (m_box && EqualNoCase(name, L"font")) m_box->setFont(SApplication::getSingleton().GetFont(m_style.font, m_scale));
    return hr;
}

void SCheckBox::OnWidgetCreated() {
    m_box = new QCheckBox(QString::fromStdWString(GetWindowText()), GetWidget());
    m_box->setChecked(IsChecked());
    m_box->setFont(SApplication::getSingleton().GetFont(m_style.font, m_scale));
    m_box->setAttribute(Qt::WA_TranslucentBackground, true);
    // Unlike toggled, clicked is not emitted by setChecked, so SetCheck fires no command and no
    // mute flag is needed.
    QObject::connect(m_box, &QCheckBox::clicked, m_box, [this](bool on) {
        // Qt has already flipped the box; the state bit follows before the command is fired, so a
        // handler that calls GetCheck sees the new value.
        ModifyState(on ? DWORD(WndState_Check) : 0u, on ? 0u : DWORD(WndState_Check));
        FireCommand();
    });
    m_box->installEventFilter(new FocusWatcher(this, m_box));
    m_box->show();
    OnRectChanged();
}

void SCheckBox::OnRectChanged() {
    if (m_box) m_box->setGeometry(InnerRect(this));
}

void SCheckBox::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (m_box) m_box->setFont(SApplication::getSingleton().GetFont(m_style.font, scale));
}

void SCheckBox::SetWindowText(const SStringW& text) {
    SWindow::SetWindowText(text);
    if (m_box) m_box->setText(QString::fromStdWString(GetWindowText()));
}

void SCheckBox::SetCheck(BOOL check) {
    ModifyState(check ? DWORD(WndState_Check) : 0u, check ? 0u : DWORD(WndState_Check));
    // A BOOL may be any non-zero number, so it is reduced to true or false before it is compared
    // with Qt's bool.
    if (m_box && m_box->isChecked() != (check != FALSE)) m_box->setChecked(check != FALSE);
}

SIZE SCheckBox::GetDesiredSize(int wid, int hei) {
    if (m_box) {
        // Qt's hint already covers the mark and the text, so only margin and padding are added.
        // Until the box exists, the base's size with some extra width serves as an estimate.
        QSize s = m_box->sizeHint();
        CRect m = GetStyleMargin(), p = GetStylePadding();
        return SIZE{s.width() + m.left + m.right + p.left + p.right, s.height() + m.top + m.bottom + p.top + p.bottom};
    }
    SIZE s = SWindow::GetDesiredSize(wid, hei);
    s.cx += PxInt(20);
    return s;
}

// ---------------------------------------------------------------- combo box

SComboBox::SComboBox() { m_focusable = true; }

QWidget* SComboBox::GetFocusWidget() const { return m_combo ? static_cast<QWidget*>(m_combo) : GetWidget(); }

HRESULT SComboBox::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"dropDown")) {
        m_dropDown = ParseBool(value);
        if (m_combo) m_combo->setEditable(!m_dropDown);
        return S_FALSE;
    }
    if (EqualNoCase(name, L"curSel")) {
        m_curSel = ParseInt(value);
        // While the layout loads, the items are not there yet and SetCurSel would refuse the
        // index; the value waits in m_curSel for OnInitFinished.
        if (!bLoading) SetCurSel(m_curSel);
        return S_FALSE;
    }
    if (EqualNoCase(name, L"dropHeight") || EqualNoCase(name, L"animateTime") || EqualNoCase(name, L"btnSkin")) {
        return S_FALSE;
    }
    HRESULT hr = SWindow::SetAttribute(name, value, bLoading);
    if (m_combo && EqualNoCase(name, L"font")) m_combo->setFont(SApplication::getSingleton().GetFont(m_style.font, m_scale));
    return hr;
}

void SComboBox::OnInitFinished(pugi::xml_node node) {
    SApplication& app = SApplication::getSingleton();
    // Copied because InsertItem shifts m_curSel: without a widget, a curSel of 1 would grow to 4
    // while three items are appended at 0, 1 and 2.
    int wanted = m_curSel;  // the layout's curSel, applied once the items exist
    pugi::xml_node items = node.child("items");
    if (!items) items = node.child("liststyle").child("items");
    for (pugi::xml_node it : items.children("item")) {
        // A text attribute wins even when it is empty; only without one is the element's content
        // used. Missing data gives 0.
        SStringW text = Utf8ToW(it.attribute("text") ? it.attribute("text").value() : it.child_value());
        InsertItem(-1, app.GetString(text), 0, static_cast<LPARAM>(it.attribute("data").as_llong(0)));
    }
    // An index beyond the items selects nothing.
    SetCurSel(wanted >= 0 && wanted < GetCount() ? wanted : -1);
}

void SComboBox::OnWidgetCreated() {
    m_combo = new QComboBox(GetWidget());
    m_combo->setEditable(!m_dropDown);
    m_combo->setFont(SApplication::getSingleton().GetFont(m_style.font, m_scale));
    m_quiet = true;
    for (auto& it : m_items) m_combo->addItem(QString::fromStdWString(it.text));
    // QComboBox makes the first item added to an empty box current, so the index is set after the
    // items, and -1 clears that choice. The signal is connected only below, or its handler would
    // have overwritten m_curSel by now.
    m_combo->setCurrentIndex(m_curSel);
    m_quiet = false;
    QObject::connect(m_combo, qOverload<int>(&QComboBox::currentIndexChanged), m_combo, [this](int index) {
        // Stored even while muted, so the field follows the widget; only the event is held back.
        m_curSel = index;
        if (m_quiet) return;
        EventCBSelChange e(this, index);
        FireEvent(e);
    });
    m_combo->installEventFilter(new FocusWatcher(this, m_combo));
    m_combo->show();
    OnRectChanged();
}

void SComboBox::OnRectChanged() {
    if (m_combo) m_combo->setGeometry(InnerRect(this));
}

void SComboBox::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (m_combo) m_combo->setFont(SApplication::getSingleton().GetFont(m_style.font, scale));
}

int SComboBox::InsertItem(int index, const SStringW& text, int, LPARAM data) {
    // Every index out of range appends.
    if (index < 0 || index > GetCount()) index = GetCount();
    // GetCount, GetLBText and GetItemData read m_items even when the widget exists, so both lists
    // must keep the same items in the same order.
    m_items.insert(m_items.begin() + index, Item{text, data});
    if (m_combo) {
        m_quiet = true;
        m_combo->insertItem(index, QString::fromStdWString(text));
        m_quiet = false;
    }
    // With a widget, Qt's own index is taken over. Without one the shift is done by hand: an item
    // inserted at 1 moves a selection of 2 to 3 and leaves 0 alone.
    if (m_combo) m_curSel = m_combo->currentIndex();
    else if (m_curSel >= index && m_curSel >= 0) ++m_curSel;
    return index;
}

BOOL SComboBox::DeleteString(int index) {
    if (index < 0 || index >= GetCount()) return FALSE;
    m_items.erase(m_items.begin() + index);
    if (m_combo) {
        m_quiet = true;
        m_combo->removeItem(index);
        m_quiet = false;
        // Qt may choose another item when the current one is removed, so its choice is read back.
        // Without a widget, removing the selected item leaves no selection, and removing an
        // earlier one moves the index down by one.
        m_curSel = m_combo->currentIndex();
    } else if (m_curSel == index) {
        m_curSel = -1;
    } else if (m_curSel > index) {
        --m_curSel;
    }
    return TRUE;
}

void SComboBox::ResetContent() {
    m_items.clear();
    m_curSel = -1;
    if (m_combo) {
        m_quiet = true;
        m_combo->clear();
        m_quiet = false;
    }
}

int SComboBox::GetCount() const { return static_cast<int>(m_items.size()); }

int SComboBox::GetCurSel() const { return m_combo ? m_combo->currentIndex() : m_curSel; }

BOOL SComboBox::SetCurSel(int index) {
    // -1 is allowed and clears the selection; a refused index changes nothing.
    if (index < -1 || index >= GetCount()) return FALSE;
    m_curSel = index;
    if (m_combo) {
        m_quiet = true;
        m_combo->setCurrentIndex(index);
        m_quiet = false;
    }
    Invalidate();
    return TRUE;
}

// When it returns FALSE, text is left as it was; the overload below then gives an empty string.
BOOL SComboBox::GetLBText(int index, SStringW& text) const {
    if (index < 0 || index >= GetCount()) return FALSE;
    text = m_items[static_cast<size_t>(index)].text;
    return TRUE;
}

SStringW SComboBox::GetLBText(int index) const {
    SStringW t;
    GetLBText(index, t);
    return t;
}

LPARAM SComboBox::GetItemData(int index) const {
    // An index out of range gives 0, which a caller cannot tell from an item whose data is 0.
    return (index < 0 || index >= GetCount()) ? 0 : m_items[static_cast<size_t>(index)].data;
}

SStringW SComboBox::GetWindowText(BOOL bRaw) const {
    // An editable box can hold typed text that matches no item, so the widget's text is returned
    // and not the selected item's.
    if (m_combo) return m_combo->currentText().toStdWString();
    int sel = GetCurSel();
    return sel >= 0 ? GetLBText(sel) : SWindow::GetWindowText(bRaw);
}

void SComboBox::SetWindowText(const SStringW& text) {
    SWindow::SetWindowText(text);
    // A pick list shows its selected item, so there the text is only stored by the base and the
    // selection stays.
    if (m_combo && m_combo->isEditable()) m_combo->setEditText(QString::fromStdWString(text));
}

}  // namespace SOUI
