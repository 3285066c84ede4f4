#pragma once

// The end of one encode mission. Called on the mission's own thread.
class IWorkNotify {
public:
    virtual ~IWorkNotify() = default;
    // result: 0 or a negative FFmpeg error code.
    virtual void OnWorkEnd(int result) = 0;
};
