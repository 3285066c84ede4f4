/*
 * Loads and saves the program's settings and translates stored option numbers into sizes, rates,
 * codecs and file extensions. Load first makes sure the hardware encoder flag exists, running a
 * separate probe program if it does not, then reads the other keys and resets numbers outside
 * their range. Reads and writes go to the section chosen last by SetSection, so the order of those
 * calls matters. The translating functions have a default branch of their own and also work on
 * numbers that were not checked.
 */
#include "app/setting/MirrorSetting.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "foundation/process/CChildProcess.h"
#include "foundation/system/SystemFunctions.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"

// Walks the rows up to the End row, which every table needs; a null table does nothing. Each field
// is cast by its row's type, so type and variable must agree. Both limits are allowed values, and
// a value outside them becomes the default, not the nearest limit: 7 in a range of 0 to 3 with
// default 0 becomes 0.
void CheckValueRange(const ValueRangeItem* table) {
    for (const ValueRangeItem* row = table; row && row->type != ValueRangeItem::End; ++row) {
        switch (row->type) {
        case ValueRangeItem::Int32: {
            auto* v = static_cast<int32_t*>(row->field);
            if (row->minimum > *v || *v > row->maximum) *v = static_cast<int32_t>(row->defaultValue);
            break;
        }
        case ValueRangeItem::Int64: {
            auto* v = static_cast<int64_t*>(row->field);
            if (row->minimum > static_cast<double>(*v) || static_cast<double>(*v) > row->maximum)
                *v = static_cast<int64_t>(row->defaultValue);
            break;
        }
        case ValueRangeItem::Double: {
            auto* v = static_cast<double*>(row->field);
            if (row->minimum > *v || *v > row->maximum) *v = row->defaultValue;
            break;
        }
        case ValueRangeItem::Float: {
            auto* v = static_cast<float*>(row->field);
            if (row->minimum > *v || *v > row->maximum) *v = static_cast<float>(row->defaultValue);
            break;
        }
        default:
            break;
        }
    }
}

MirrorSetting::MirrorSetting() {
    // Only a starting value: Load passes it as the default, so it stays when the file has no
    // outdir key.
    outdir = WinUtil::GetDesktopDir() + L"/" + L"Tovanel投屏";
    std::wstring dir;
    if (GetModuleDir(dir)) {
        // The slash is added only when missing, so a folder given with or without one yields the
        // same path.
        if (!dir.empty() && dir.back() != L'/') dir += L'/';
        m_probeProgram = dir + kProbeName;
    } else {
        m_probeProgram = kProbeName;
    }
}

// The result comes back through the settings file, not the exit code: the probe gets the file's
// path, and Load reads the key again afterwards. If the probe cannot start, the key stays missing
// and the flag reads as off.
void MirrorSetting::RunHwEncoderProbe() {
    // The probe gets the bare path: an argument vector needs no quotes.
    CChildProcess probe;
    if (probe.StartProcess(m_probeProgram, {GetFile()}, true) != CHILD_START_OK) return;
    DWORD code = 0;
    if (!probe.WaitFor(m_probeTimeoutMs, &code)) {
        // A probe that hangs (a broken graphics driver) must not hold up the
        // start: end it; the key then stays missing and reads as off.
        probe.Terminate();
        probe.Wait(true, &code);
    }
}

void MirrorSetting::Load() {
    SetSection(L"APP");
    // -1 stands for a missing key, so a stored 0 or 1 skips the probe. Save writes the flag, which
    // makes later starts skip it too.
    if (ReadInt(L"HwEncoderFlag", -1) == -1) RunHwEncoderProbe();
    const bool hwEncoder = ReadBool(L"HwEncoderFlag", false);

    SetSection(L"PUBLIC");
    // Each field is its own default here and below, so a missing key leaves the current value
    // alone.
    resoulution = ReadInt(L"resoulution", resoulution);
    framenum = ReadInt(L"framenum", framenum);
    screenfmt = ReadInt(L"screenfmt", screenfmt);
    recordfmt = ReadInt(L"recordfmt", recordfmt);
    recordqualit = ReadInt(L"recordqualit", recordqualit);
    audio = ReadInt(L"audio", audio);
    AndroidOverTime = ReadInt(L"AndroidOverTime", AndroidOverTime);
    outdir = ReadString(L"outdir", outdir);
    HwEncoderFlag = hwEncoder;
    adbcontrol = ReadBool(L"adbcontrol", adbcontrol);
    AndroidGuide = ReadBool(L"AndroidGuide", AndroidGuide);
    fullrender = ReadBool(L"fullrender", fullrender);

    // Asked from the system's auto-run state, not read from the file; Save does not write it
    // either.
    autostart = IsAutoRun(kAutoRunName);

    lockrender = ReadBool(L"lockrender", lockrender);
    autowifiadb = ReadBool(L"autowifiadb", autowifiadb);
    quicktimeclose = ReadBool(L"quicktimeclose", quicktimeclose);
    knowtip = ReadInt(L"knowtip", knowtip);
    keyboard = ReadBool(L"keyboard", keyboard);

    // The upper limits match the highest case in the switches below. A new record format 5, for
    // example, needs the 4 raised here, or Load would turn it back into 0.
    const ValueRangeItem ranges[] = {
        {L"resoulution", &resoulution, ValueRangeItem::Int32, 0, 0, 3},
        {L"framenum", &framenum, ValueRangeItem::Int32, 0, 0, 2},
        {L"screenfmt", &screenfmt, ValueRangeItem::Int32, 0, 0, 2},
        {L"recordfmt", &recordfmt, ValueRangeItem::Int32, 0, 0, 4},
        {L"recordqualit", &recordqualit, ValueRangeItem::Int32, 0, 0, 2},
        {L"audio", &audio, ValueRangeItem::Int32, 0, 0, 1},
        {L"AndroidOverTime", &AndroidOverTime, ValueRangeItem::Int32, 0, 0, 2},
        {nullptr, nullptr, ValueRangeItem::End, 0, 0, 0},
    };
    CheckValueRange(ranges);
}

bool MirrorSetting::Save() {
    // &= still makes the call on its right when ok is already false, so one failed write does not
    // stop the rest; the result is true only if all succeeded.
    bool ok = true;
    SetSection(L"APP");
    ok &= WriteBool(L"HwEncoderFlag", HwEncoderFlag);
    SetSection(L"PUBLIC");
    ok &= WriteInt(L"resoulution", resoulution);
    ok &= WriteInt(L"framenum", framenum);
    ok &= WriteInt(L"screenfmt", screenfmt);
    ok &= WriteInt(L"recordfmt", recordfmt);
    ok &= WriteInt(L"recordqualit", recordqualit);
    ok &= WriteInt(L"audio", audio);
    ok &= WriteString(L"outdir", outdir);
    ok &= WriteBool(L"adbcontrol", adbcontrol);
    ok &= WriteInt(L"AndroidOverTime", AndroidOverTime);
    ok &= WriteBool(L"AndroidGuide", AndroidGuide);
    ok &= WriteBool(L"fullrender", fullrender);
    ok &= WriteBool(L"lockrender", lockrender);
    ok &= WriteBool(L"autowifiadb", autowifiadb);
    ok &= WriteBool(L"quicktimeclose", quicktimeclose);
    ok &= WriteInt(L"knowtip", knowtip);
    ok &= WriteBool(L"keyboard", keyboard);
    return ok;
}

// The numbers do not follow picture size: 0 is 1920x1080, 1 is smaller, 2 smaller still, and 3 is
// the largest.
MirrorSetting::Size MirrorSetting::ResolutionSize() const {
    switch (resoulution) {
    case 1:
        return {1280, 720};
    case 2:
        return {854, 480};
    case 3:
        return {2560, 1440};
    default:
        return {1920, 1080};
    }
}

// Index 2 gives -1, which is not a usable rate, so a caller must test for it before calculating
// with the result.
int MirrorSetting::FrameRate(int index) {
    switch (index) {
    case 1:
        return 60;
    case 2:
        return -1;
    default:
        return 30;
    }
}

int MirrorSetting::AndroidTimeout(int index) {
    switch (index) {
    case 1:
        return 10000;
    case 2:
        return 30000;
    default:
        return 3000;
    }
}

// Must stay in step with ScreenshotExtension: 1 pairs MJPEG with "jpg", since a single MJPEG frame
// is a JPEG picture. They differ outside 0 to 2, where this gives no codec and the other still
// says "png"; the range check in Load keeps loaded values out of that case.
int MirrorSetting::ScreenshotCodec() const {
    switch (screenfmt) {
    case 0:
        return AV_CODEC_ID_PNG;
    case 1:
        return AV_CODEC_ID_MJPEG;
    case 2:
        return AV_CODEC_ID_BMP;
    default:
        return AV_CODEC_ID_NONE;
    }
}

std::wstring MirrorSetting::ScreenshotExtension() const {
    switch (screenfmt) {
    case 1:
        return L"jpg";
    case 2:
        return L"bmp";
    default:
        return L"png";
    }
}

// 0 and unlisted numbers share the mp4 branch, so the result is never empty.
std::wstring MirrorSetting::RecordExtension() const {
    switch (recordfmt) {
    case 1:
        return L"avi";
    case 2:
        return L"wmv";
    case 3:
        return L"flv";
    case 4:
        return L"gif";
    default:
        return L"mp4";
    }
}

// A lower CRF means better quality and larger files, so quality 0 is the best at 17 and 2 the most
// compact at 28.
int MirrorSetting::RecordCrfByQuality(int quality) {
    switch (quality) {
    case 1:
        return 23;
    case 2:
        return 28;
    default:
        return 17;
    }
}
