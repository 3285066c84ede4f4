/*
 * Reads the line stream that drives the start-up picture and draws it. Feed gathers bytes in
 * m_pending across calls and gives each complete line to ApplyLine, which changes the progress or
 * status and asks for a repaint; paintEvent draws from those two fields.
 */
#include "app/loadinganim/LoadingWindow.h"

#include <QFont>
#include <algorithm>
#include <QPainter>

namespace {
// A line longer than this is no line of ours: it is skipped up to its end.
constexpr int kMaxLine = 4096;
}  // namespace

// Scales below 100 are raised to 100; 150 gives a window of 630 by 390.
LoadingWindow::LoadingWindow(int scale) : m_scale(std::max(100, scale)) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QString::fromUtf8("Tovanel投屏"));
    setFixedSize(kWidth * m_scale / 100, kHeight * m_scale / 100);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool LoadingWindow::Feed(const QByteArray& bytes) {
    for (char c : bytes) {
        if (c != '\n') {
            if (m_discarding) continue;
            if (m_pending.size() >= kMaxLine) {
                m_pending.clear();
                m_discarding = true;
                continue;
            }
            m_pending.append(c);
            continue;
        }
        // The newline also ends an overlong line, so the flag is cleared here and the next line is
        // read normally.
        const bool skip = m_discarding;
        m_discarding = false;
        QByteArray line;
        line.swap(m_pending);
        if (!skip && ApplyLine(line)) return true;
    }
    return false;
}

bool LoadingWindow::ApplyLine(const QByteArray& line) {
    if (line == "exit:") return true;
    if (line.startsWith("progress:")) {
        bool ok = false;
        // "progress:" is nine characters long. "progress:150" sets 100, and text that is no number
        // leaves the bar as it was.
        const int value = line.mid(9).toInt(&ok);
        if (ok) {
            m_progress = std::clamp(value, 0, 100);
            update();
        }
    } else if (line.startsWith("state:")) {
        m_state = QString::fromUtf8(line.mid(6));
        update();
    }
    return false;
}

void LoadingWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor());
    p.setPen(QColor(0xD0, 0xD7, 0xE2));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // The rest is laid out at 100 % and drawn at the scale, text at its
    // scaled size (sharp, not a magnified picture).
    p.scale(m_scale / 100.0, m_scale / 100.0);
    const int layoutWidth = kWidth;

    QFont title = font();
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0x1F, 0x2D, 0x3D));
    p.drawText(QRect(0, 60, layoutWidth, 50), Qt::AlignCenter, QString::fromUtf8("Tovanel投屏"));

    const QRect bar = BarRect();
    p.fillRect(bar, TrackColor());
    // Half progress fills 340 * 50 / 100 = 170 units; the division rounds down.
    const int filled = bar.width() * m_progress / 100;
    if (filled > 0) p.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), FillColor());

    QFont status = font();
    status.setPixelSize(14);
    p.setFont(status);
    p.setPen(QColor(0x66, 0x66, 0x66));
    const QRect statusRect(20, bar.bottom() + 14, layoutWidth - 40, 24);
    p.drawText(statusRect, Qt::AlignCenter,
               p.fontMetrics().elidedText(m_state, Qt::ElideRight, statusRect.width()));
}
