/*
 * Keeps a drawing board with undo. m_board holds the committed strokes and m_picture what is
 * shown, including a stroke under way. The mouse methods mostly set flags, and Paint acts on them:
 * it builds a missing board, draws the stroke on a copy and, on a commit, makes that copy the
 * board and saves it as a PNG snapshot. m_paths and m_angles list the snapshots and the rotation
 * of each, and must stay equal in length. Resize and SetRotation drop the board, which Paint then
 * rebuilds from m_restore.
 */
#include "app/paint/PaintBoardCanvas.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

QString ToQ(const std::wstring& s) { return QString::fromStdWString(s); }

QImage BlankImage(int w, int h, QColor fill) {
    // A QImage with a zero side is null and cannot be painted on, hence at least 1 x 1.
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// Every board of the process gets its own number for its folder.
std::atomic<int> g_boardSerial{0};

}  // namespace

QImage RotateBitmap(const QImage& bitmap, int width, int height, int degrees, int filter) {
    if (bitmap.isNull() || width <= 0 || height <= 0) return {};
    const Qt::TransformationMode mode = filter >= kFilterHigh ? Qt::SmoothTransformation : Qt::FastTransformation;
    QImage turned = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Brings any angle to 0 to 3 quarter turns: -90 gives -1, then 3; 450 gives 5, then 1. Angles
    // below a full quarter, such as 45, give 0.
    const int quarters = ((degrees / 90) % 4 + 4) % 4;
    if (quarters != 0) turned = turned.transformed(QTransform().rotate(90.0 * quarters), Qt::FastTransformation);
    // A quarter turn swaps the sides, 200 x 100 becoming 100 x 200, so scaling is needed only when
    // the target has another shape or size.
    if (turned.width() != width || turned.height() != height)
        turned = turned.scaled(width, height, Qt::IgnoreAspectRatio, mode);
    return turned.convertToFormat(QImage::Format_ARGB32);
}

PaintBoardCanvas::PaintBoardCanvas() : m_picture(BlankImage(100, 100, Qt::transparent)) {}

PaintBoardCanvas::~PaintBoardCanvas() {
    DeleteHistory();
    if (m_ownsFolder) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(m_folder), ec);  // only when empty
    }
}

bool PaintBoardCanvas::SetHistoryFolder(const std::wstring& base) {
    // Must run while m_folder still names the old folder, whose snapshots it deletes. If a later
    // step fails, m_folderUsable stays false and SaveHistory does nothing.
    DeleteHistory();
    m_folderUsable = false;
    m_ownsFolder = false;
    m_folder.clear();
    if (base.empty()) return false;
    std::error_code ec;
    std::filesystem::path dir(base);
    dir /= "paintboard-" + std::to_string(getpid()) + "-" + std::to_string(++g_boardSerial);
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) return false;
    m_folder = dir.wstring();
    m_folderUsable = true;
    m_ownsFolder = true;
    return true;
}

void PaintBoardCanvas::SaveHistory() {
    if (!m_board || !m_folderUsable) return;
    const std::wstring path = m_folder + L"/" + std::to_wstring(m_counter) + L".png";
    if (!m_board->save(ToQ(path), "PNG")) {
        QFile::remove(ToQ(path));  // no half-written snapshot for a later undo
        return;
    }
    // The counter does not go back on an undo, so a new snapshot never overwrites the file of an
    // undone one: after undoing 3.png the next is 4.png.
    ++m_counter;
    m_paths.push_back(path);
    m_angles.push_back(m_rotation);
}

// The lists are emptied in every case. The result is 0 only when the folder cannot be listed;
// having no folder counts as success.
int PaintBoardCanvas::DeleteHistory() {
    m_paths.clear();
    m_angles.clear();
    if (m_folder.empty()) return 1;
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(m_folder), ec);
    if (ec) return 0;
    for (const auto& entry : it) {
        std::error_code fe;
        if (entry.is_directory(fe)) continue;
        const std::string name = entry.path().filename().string();
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "png") == 0)
            std::filesystem::remove(entry.path(), fe);
    }
    return 1;
}

void PaintBoardCanvas::Clear() {
    m_restore.reset();
    if (m_board) m_board->fill(m_boardColor);
    // With the commit flag set, the next Paint saves the emptied board as a snapshot if
    // m_canHistory is set, so clearing can itself be undone.
    m_reset = true;
    m_commit = true;
    m_drawing = false;
    Redraw();
}

void PaintBoardCanvas::Undo() {
    if (m_paths.size() <= 1) {
        DeleteHistory();
        Clear();
        return;
    }
    // The last entry is the present state, so the one before it is the target. Nothing is popped
    // until that file has loaded; a failed load leaves board and lists unchanged.
    const std::wstring& path = m_paths[m_paths.size() - 2];
    const int angle = m_angles[m_angles.size() - 2];
    QImage snap;
    if (!std::filesystem::exists(std::filesystem::path(path)) || !snap.load(ToQ(path), "PNG")) return;
    m_paths.pop_back();
    m_angles.pop_back();
    snap = snap.convertToFormat(QImage::Format_ARGB32);
    // Kept unturned, since Paint turns it from m_angles.back(), which after the pop is this
    // snapshot's own angle.
    m_restore = snap;  // a later size or rotation change brings back this state, not an older one
    // Turns by the difference: a snapshot taken at 90 and shown at 0 needs (0 - 90 + 360) % 360 =
    // 270 degrees.
    if (angle != m_rotation || snap.width() != m_width || snap.height() != m_height)
        snap = RotateBitmap(snap, m_width, m_height, (m_rotation - angle + 360) % 360, kFilterHigh);
    m_board = snap;
    m_picture = snap;
    m_drawing = false;
    m_reset = true;
    Redraw();
}

void PaintBoardCanvas::TakeNewestSnapshotAsRestore() {
    m_restore.reset();
    if (!m_paths.empty()) {
        QImage img;
        if (img.load(ToQ(m_paths.back()), "PNG")) m_restore = img.convertToFormat(QImage::Format_ARGB32);
    }
    m_dirty = false;
}

void PaintBoardCanvas::SetRotation(int degrees) {
    if (m_board) {
        // Also without an earlier restore picture: a turn that keeps the
        // board's size gets no WM_SIZE, and the drawing must not be lost.
        if (m_dirty) TakeNewestSnapshotAsRestore();
        m_board.reset();
    }
    m_rotation = degrees;
    Redraw();
}

void PaintBoardCanvas::Resize(int width, int height) {
    // m_dirty means strokes were painted since m_restore was last taken, so the newest snapshot
    // must replace it before the board goes.
    if (m_dirty) TakeNewestSnapshotAsRestore();
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    m_picture = BlankImage(m_width, m_height, Qt::transparent);
    m_board.reset();
    Redraw();
}

void PaintBoardCanvas::Press(QPoint p) {
    m_press = p;
    m_current = p;
    m_points.clear();
    // The first point is stored at once, so a click without a move still leaves a dot.
    if (m_penType == Free) m_points.push_back(p);
    m_reset = false;
    m_commit = false;
    m_drawing = true;
}

void PaintBoardCanvas::Move(QPoint p) {
    if (!m_drawing) return;
    if (m_penType == Free) m_points.push_back(p);
    m_current = p;
    Redraw();
}

void PaintBoardCanvas::Release() {
    // The next Paint needs all three flags: it draws the stroke a last time, commits it, then ends
    // the drawing.
    m_drawing = true;
    m_commit = true;
    m_reset = true;
    Redraw();
}

void PaintBoardCanvas::Leave(bool inside) {
    // Only a free stroke ends at the edge; shapes go on until Release. m_reset already set means
    // the stroke is over.
    if (inside || m_penType != Free || m_reset) return;
    m_drawing = true;
    m_commit = true;
    m_reset = true;
    // Drawn straight onto the board. With the points then cleared, the next Paint adds nothing
    // more but still commits and saves.
    if (m_board) DrawStroke(*m_board, true);
    m_points.clear();
    Redraw();
}

void PaintBoardCanvas::DrawStroke(QImage& target, bool) {
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);  // the pen's own alpha, not blended with the board colour
    QPen pen(m_penColor, m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRect r = QRect(m_press, m_current).normalized();
    switch (m_penType) {
    case Rectangle: p.drawRect(r); break;
    case Circle: p.drawEllipse(r); break;
    case Line: p.drawLine(m_press, m_current); break;
    case Arrow: {
        p.setRenderHint(QPainter::Antialiasing);
        pen.setWidth(m_penWidth * 2);
        p.setPen(pen);
        p.drawLine(m_press, m_current);
        // A filled 4 x 4 (pen widths) head at the current point.
        const QPointF d = m_current - m_press;
        const double len = std::hypot(d.x(), d.y());
        // A zero length has no direction and would divide by zero, so no head is drawn.
        if (len > 0) {
            const QPointF u = d / len, n(-u.y(), u.x());
            // With m_penWidth 3 the pen is 6 wide and s is 12: the tip lies 6 beyond the current
            // point, the base 6 behind it, and its corners 6 to each side. The pen's outline comes
            // on top.
            const double s = 4.0 * pen.widthF() / 2;
            const QPointF tip = m_current + u * s / 2, base = m_current - u * s / 2;
            p.setBrush(m_penColor);
            p.drawPolygon(QPolygonF({tip, base + n * s / 2, base - n * s / 2}));
        }
        break;
    }
    case Free:
        if (m_points.size() == 1) p.drawPoint(m_points.front());
        else if (!m_points.empty()) {
            QPainterPath path(m_points.front());
            for (size_t i = 1; i < m_points.size(); ++i) path.lineTo(m_points[i]);
            p.drawPath(path);
        }
        break;
    }
}

void PaintBoardCanvas::Paint() {
    m_needsPaint = false;
    if (!m_board) {
        m_board = BlankImage(m_width, m_height, m_boardColor);
        if (m_restore && !m_paths.empty()) {
            QImage turned = RotateBitmap(*m_restore, m_width, m_height, (m_rotation - m_angles.back() + 360) % 360,
                                         kFilterHigh);
            if (!turned.isNull()) *m_board = turned;
            m_picture = *m_board;
        } else if (m_commit) {
            // A board first made during a commit has its blank state saved before the stroke,
            // giving undo something to return to.
            SaveHistory();
        }
    }
    // QImage copies share their pixels until one is written to, so drawing on screen leaves
    // m_board as it was. Each Paint thus replaces the previous preview of the stroke.
    QImage screen = *m_board;
    if (m_drawing) {
        DrawStroke(screen, false);
        m_picture = screen;
        m_dirty = true;
    }
    if (m_commit) {
        m_board = screen;
        m_picture = screen;
        if (m_canHistory) SaveHistory();
        m_points.clear();
    }
    if (!m_drawing && !m_commit) m_picture = screen;
    // m_reset itself stays set until the next Press, which keeps Leave from ending the same stroke
    // twice.
    if (m_reset) {
        m_drawing = false;
        m_commit = false;
    }
}

QImage PaintBoardCanvas::GetBitmap(bool fromBoard) const {
    // The board lacks a stroke still under way; m_picture has it, and also stands in while there
    // is no board.
    if (fromBoard && m_board) return *m_board;
    return m_picture;
}
