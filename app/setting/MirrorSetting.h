#pragma once
// The user's settings: the in-memory copy of config.ini. One instance belongs
// to the main window, which loads it once at start-up and saves it once when
// it is destroyed; the settings window edits it in place, the pages and the
// mirror frames read it (the frames through copies). UI thread only: load,
// save, reads and changes all happen there.
#include <cstdint>
#include <string>

#include "foundation/config/CFileIni.h"

// One row of a range table: a setting whose loaded value must lie within
// [minimum, maximum] (bounds inclusive), else it becomes the default.
struct ValueRangeItem {
    enum Type { Int32 = 0, Int64 = 1, Double = 2, Float = 3, End = 4 };

    const wchar_t* key;
    void* field;  // the setting inside its object, of the row's type
    int type;
    double defaultValue;
    double minimum;
    double maximum;
};

// Applies the rows up to the End row to the fields they point at.
void CheckValueRange(const ValueRangeItem* table);

class MirrorSetting : public CFileIni {
public:
    // Defaults; the output folder is the desktop's "Tovanel投屏".
    MirrorSetting();
    MirrorSetting(const MirrorSetting&) = default;
    MirrorSetting& operator=(const MirrorSetting&) = default;
    ~MirrorSetting() override = default;

    // Reads every setting from the file set with SetFile. When the file holds
    // no hardware-encoder flag, first runs the probe program and waits for it
    // (at most the probe time-out; a probe still running then is ended).
    void Load();
    // Writes every setting but autostart, in the file's fixed order. True when
    // every write succeeded.
    bool Save();

    struct Size {
        int width;
        int height;
    };
    // The mirroring size of the resolution setting.
    Size ResolutionSize() const;
    // Frames per second of a frame-rate index; -1 means unlimited.
    static int FrameRate(int index);
    // Milliseconds of an Android connection time-out index.
    static int AndroidTimeout(int index);
    // The FFmpeg codec (an AVCodecID value) of the screenshot format; 0 (none)
    // for an unknown format.
    int ScreenshotCodec() const;
    std::wstring ScreenshotExtension() const;
    std::wstring RecordExtension() const;
    // The recording's crf of a quality index: 0 high 17, 1 standard 23, 2 low 28.
    static int RecordCrfByQuality(int quality);

    // The probe program: by default "CheckHwEncoderEnv" beside this program.
    void SetProbeProgram(const std::wstring& path) { m_probeProgram = path; }
    const std::wstring& GetProbeProgram() const { return m_probeProgram; }
    void SetProbeTimeoutMs(unsigned ms) { m_probeTimeoutMs = ms; }

    int32_t resoulution = 0;
    int32_t framenum = 1;
    int32_t screenfmt = 0;
    int32_t recordfmt = 0;
    int32_t recordqualit = 0;
    int32_t audio = 0;
    int32_t AndroidOverTime = 0;
    std::wstring outdir;
    bool HwEncoderFlag = true;
    bool adbcontrol = true;
    bool AndroidGuide = true;
    bool fullrender = false;
    bool autostart = false;  // the autostart entry, never the file
    bool lockrender = true;
    bool autowifiadb = true;
    bool quicktimeclose = false;
    int32_t knowtip = 0;
    bool keyboard = false;

    // The name of the start-with-login entry the settings read and the
    // settings window writes.
    static constexpr const wchar_t* kAutoRunName = L"Tovanel.App";
    static constexpr const wchar_t* kProbeName = L"CheckHwEncoderEnv";
    static constexpr unsigned kDefaultProbeTimeoutMs = 10000;

private:
    void RunHwEncoderProbe();

    std::wstring m_probeProgram;
    unsigned m_probeTimeoutMs = kDefaultProbeTimeoutMs;
};
