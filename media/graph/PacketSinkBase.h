#pragma once
#include "media/graph/AudioParamChange.h"

struct AVCodecParameters;
struct AVPacket;

// Receives the compressed packets of one stream. All calls come from the
// receive thread of the stream the sink is attached to.
class PacketSinkBase {
public:
    virtual ~PacketSinkBase() = default;
    // Called once before the first push; false when the sink cannot work.
    virtual bool Open(AVCodecParameters* params) = 0;
    // Releases what Open prepared; Open may follow again (next session).
    virtual void Close() = 0;
    // The packet stays the caller's: a sink that keeps data takes its own
    // reference. change may be null.
    virtual bool PushPacket(AVPacket* packet, AudioParamChange* change) = 0;
};
