#pragma once
// The start-up animation's window: the product name, a progress bar and a
// status line, drawn in fixed colours (so a screenshot can be checked), and
// the reader of the lines the program sends: "progress:N", "state:TEXT"
// (UTF-8) and "exit:". UI thread only.
#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

class LoadingWindow : public QWidget {
public:
    // Sizes at 100 %; the window is drawn at the program's scale.
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 260;
    // The bar's track inside the window at 100 %, and its colours.
    static QRect BarRect() { return QRect(40, 170, 340, 10); }
    static QColor TrackColor() { return QColor(0xE6, 0xEB, 0xF2); }
    static QColor FillColor() { return QColor(0x2B, 0x7C, 0xFF); }
    static QColor BackgroundColor() { return QColor(0xFF, 0xFF, 0xFF); }

    // scale: the program's scale in percent (the toolkit's step).
    explicit LoadingWindow(int scale = 100);

    // Takes bytes as they arrive; complete lines are applied in order. True
    // once "exit:" has been read (the rest is ignored).
    bool Feed(const QByteArray& bytes);

    int Progress() const { return m_progress; }
    const QString& State() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ApplyLine(const QByteArray& line);

    int m_scale;
    QByteArray m_pending;
    bool m_discarding = false;  // inside a line that grew too long
    int m_progress = 0;
    QString m_state;
};
