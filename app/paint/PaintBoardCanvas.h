#pragma once
// The drawing board's pictures and history, without any window: strokes from
// the press point to the current point, the board canvas (finished strokes),
// the picture canvas (what is shown: finished strokes plus the stroke being
// drawn), PNG snapshots of every finished stroke for undo, and following the
// picture through size and rotation changes. Transparent where nothing is
// drawn: the picture is laid over the phone's picture by the video window
// and by the recorder. Points are relative to the board's top-left corner.
// UI thread only.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// Filter levels of RotateBitmap.
inline constexpr int kFilterNone = 0;
inline constexpr int kFilterHigh = 3;

// The bitmap turned clockwise by degrees (0, 90, 180 or 270) and scaled to
// width x height when it is not that size already. A null bitmap or an
// empty size gives a null image.
QImage RotateBitmap(const QImage& bitmap, int width, int height, int degrees, int filter);

class PaintBoardCanvas {
public:
    enum PenType { Rectangle = 0, Circle = 1, Line = 2, Arrow = 3, Free = 4 };

    PaintBoardCanvas();
    ~PaintBoardCanvas();
    PaintBoardCanvas(const PaintBoardCanvas&) = delete;
    PaintBoardCanvas& operator=(const PaintBoardCanvas&) = delete;

    void SetPenColor(QColor c) { m_penColor = c; }
    QColor PenColor() const { return m_penColor; }
    void SetBoardColor(QColor c) { m_boardColor = c; }
    void SetPenWidth(int w) { m_penWidth = w; }
    int PenWidth() const { return m_penWidth; }
    void SetPenType(PenType t) { m_penType = t; }
    PenType GetPenType() const { return m_penType; }
    void SetCanHistory(bool on) { m_canHistory = on; }

    // Each board gets a folder of its own below base (made on demand), so
    // that boards never share or delete each other's snapshots. False when
    // the folder cannot be made: snapshots are then off.
    bool SetHistoryFolder(const std::wstring& base);
    const std::wstring& HistoryFolder() const { return m_folder; }
    // Saves the board canvas as the next snapshot; nothing before the first
    // paint or without a usable folder; a failed write leaves the history as
    // it was.
    void SaveHistory();
    void Undo();
    void Clear();
    // Deletes this board's snapshot files; 0 when its folder cannot be listed.
    int DeleteHistory();
    const std::vector<std::wstring>& HistoryPaths() const { return m_paths; }

    void SetRotation(int degrees);
    int GetRotation() const { return m_rotation; }
    void Resize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Mouse, in board coordinates.
    void Press(QPoint p);
    void Move(QPoint p);
    void Release();
    // The leave check: a free-hand stroke whose cursor left the board ends
    // there and is kept. inside: whether the cursor is still on the board.
    void Leave(bool inside);

    // One paint cycle; true when the picture changed. Callers paint whenever
    // the board asks for a redraw (NeedsPaint).
    void Paint();
    bool NeedsPaint() const { return m_needsPaint; }
    // The last complete picture (ARGB32, straight alpha, BGRA bytes in memory).
    const QImage& GetPicture() const { return m_picture; }
    // The board canvas when fromBoard and it exists, else the picture.
    QImage GetBitmap(bool fromBoard) const;

private:
    void DrawStroke(QImage& target, bool clearPoints);
    void TakeNewestSnapshotAsRestore();
    void Redraw() { m_needsPaint = true; }

    QColor m_penColor{255, 0, 0, 255};
    QColor m_boardColor{255, 0, 0, 1};
    int m_penWidth = 2;
    PenType m_penType = Line;
    bool m_drawing = false;
    bool m_commit = false;
    bool m_reset = true;
    QPoint m_press;
    QPoint m_current;
    std::vector<QPoint> m_points;
    std::optional<QImage> m_board;
    QImage m_picture;
    std::optional<QImage> m_restore;
    bool m_dirty = false;
    std::vector<std::wstring> m_paths;
    std::vector<int> m_angles;
    std::wstring m_folder;
    bool m_folderUsable = false;
    bool m_ownsFolder = false;
    int m_counter = 0;
    bool m_canHistory = true;
    int m_rotation = 0;
    int m_width = 100;
    int m_height = 100;
    bool m_needsPaint = true;
};
