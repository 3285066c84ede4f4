#pragma once
#include <mutex>
#include <string>

#include "media/recorder/MCErrorInfo.h"
#include "media/recorder/RecordingFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

// One FFmpeg output file: made from the file name, streams added with the
// container adjustments a recording needs, header, packets from both encode
// threads under one lock, trailer. Set-up runs on the UI thread before the
// encode threads start; WritePacket on both encode threads (under the
// mutex); WriteTrailer on the last encode thread to end. Failures return a
// negative FFmpeg code and land in the error record.
class MCMuxerBase {
public:
    MCMuxerBase() = default;
    virtual ~MCMuxerBase();
    MCMuxerBase(const MCMuxerBase&) = delete;
    MCMuxerBase& operator=(const MCMuxerBase&) = delete;

    // path: UTF-8; formatName null: the format follows from the extension.
    virtual int InitOutputFmt(const char* path, const char* formatName);
    // Adds a stream for the parameters; writes the stream's final time base
    // and parameters back. The stream's index.
    virtual int AddStream(AVCodecParameters* params, AVRational* timeBase);
    virtual int WritePacket(AVPacket* packet);
    // Takes over options (may be null).
    virtual int WriteHead(AVDictionary* options);
    virtual int WriteTrailer();

    AVFormatContext* Context() const { return m_ctx; }
    AVStream* Stream(int index) const;
    const MCErrorInfo& GetError() const { return m_error; }

private:
    int Fail(int code, const char* operation);
    void AdjustVideoStream(AVStream* st);
    void AdjustAudioStream(AVStream* st);
    void CloseAndFree();

    MCErrorInfo m_error;
    AVFormatContext* m_ctx = nullptr;
    std::string m_path;
    RecordingFile m_file;  // the output, unless the format writes its own files
    std::mutex m_writeMutex;
};
