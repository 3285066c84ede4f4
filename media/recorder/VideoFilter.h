#pragma once
#include <string>

#include "media/recorder/FilterGraphBase.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
}

// Lays the drawing overlay (BGRA) over the mirrored picture, turns the result
// a quarter when the phone's orientation no longer matches the encoder's, and
// scales it to the encoder's size and pixel format. A fully transparent
// overlay changes no pixel and is left out of the graph: the picture then
// goes to the encoder as it is when size and format already fit. Used by the
// video encode thread only; the graph is rebuilt only when a size or format
// changes or the overlay turns blank or visible.
class VideoFilter : public FilterGraphBase {
public:
    static constexpr int kTimeBaseDen = 30;

    VideoFilter() = default;
    ~VideoFilter();

    void Init(const AVCodecContext* encoder);
    // Takes over the references of picture and overlay when they are added
    // (a blank overlay is not added and stays the caller's).
    int SendFilterFrame(AVFrame* picture, AVFrame* overlay, bool overlayBlank = false);
    int GetFilterFrame(AVFrame* out);

    // The description the graph is parsed from.
    static std::string GraphText(int pictureW, int pictureH, int overlayW, int overlayH, int encoderW, int encoderH,
                                 bool withOverlay = true);

private:
    int BuildGraph();
    void FreeGraph();

    AVFilterContext* m_videoSrc = nullptr;
    AVFilterContext* m_paintSrc = nullptr;
    AVFilterContext* m_sink = nullptr;
    int m_pictureW = 0;
    int m_pictureH = 0;
    int m_pictureFmt = -1;
    int m_encoderFmt = -1;
    int m_overlayW = 0;
    int m_overlayH = 0;
    int m_encoderW = 0;
    int m_encoderH = 0;
    bool m_withOverlay = true;
};
