#pragma once
// The drawing board ("paintBoard") the mirror frame lays over the picture.
// It never paints into the video window: its picture (strokes only,
// transparent elsewhere) goes to whoever listens through SetPictureSink (the
// frame hands it to the video window's overlay and to the recorder), and its
// own widget stays off screen like the input surface's. While the board is
// shown the video window hands it the mouse messages over the picture.
// The board also turns input-method composition off in its host window
// while it lives (the frame's keys go to the phone as plain presses).
// UI thread only.
#include <QImage>
#include <QPointer>

#include <functional>
#include <string>

#include "app/paint/PaintBoardCanvas.h"
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SPaintBoard : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"paintBoard")
public:
    SPaintBoard();
    ~SPaintBoard() override;

    void SetHistoryFolder(const std::wstring& base) { m_canvas.SetHistoryFolder(base); }
    void SaveHistory() { m_canvas.SaveHistory(); }
    void SetPenColor(COLORREF color);
    void Undo();
    void Clear();
    int DeleteHistory() { return m_canvas.DeleteHistory(); }
    void SetRotation(int degrees);
    int GetRotation() const { return m_canvas.GetRotation(); }
    QImage GetBitmap(bool fromBoard) const { return m_canvas.GetBitmap(fromBoard); }

    // Called after every paint with the board's new picture.
    void SetPictureSink(std::function<void(const QImage&)> sink) { m_sink = std::move(sink); }
    PaintBoardCanvas& Canvas() { return m_canvas; }

    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    void OnRectChanged() override;

private:
    QPoint Local(LPARAM lp) const;
    void DetachInputMethod();
    void RestoreInputMethod();
    void PaintIfNeeded();

    PaintBoardCanvas m_canvas;
    std::function<void(const QImage&)> m_sink;
    QPointer<QWidget> m_imHost;  // the host widget whose input method the board turned off
    bool m_imWasEnabled = false;
};

// A toolkit colour (bytes red, green, blue, alpha from the low byte up).
QColor PaintColor(COLORREF color);

}  // namespace SOUI
