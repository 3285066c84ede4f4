#pragma once
// The PC clipboard as the engine sees it: UTF-8 text in and out, without any
// window code. The application installs the desktop clipboard as the port at
// start-up; until then (and in engine tests) a process-local clipboard answers.
#include <string>

class IClipboardPort {
public:
    virtual ~IClipboardPort() = default;
    // Any thread. False when the clipboard holds no text or cannot be read.
    virtual bool GetText(std::string& utf8) = 0;
    // Any thread. False when the clipboard cannot be written.
    virtual bool SetText(const std::string& utf8) = 0;
};

// Installed on the UI thread at start-up (tests may install their own; null
// brings the process-local clipboard back).
void SetClipboardPort(IClipboardPort* port);
// Never null.
IClipboardPort* GetClipboardPort();
