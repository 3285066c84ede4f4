#pragma once
// The process's one owner of SDL's process-wide state. SDL keeps its video
// layer, hints, event states and event filter for the whole process, so no
// single window or session may start, change or end them:
//  - Video: started once, with every hint, event state and the event filter
//    set before any window draws, and kept until the program ends. Ending it
//    with the last video window would shut SDL's X11/GLX layer down under the
//    toolkit's own OpenGL windows, which then stop painting.
//  - Audio: every device is opened and closed here, under one lock. The audio
//    subsystem runs while any device is open; the driver may only change
//    (through SDL's hint, never the environment) while none is. A device's
//    close runs on this owner's closer thread: SDL's close waits until the
//    device has played out its buffers, which no session's ending needs.
//    SDL never sees a player's callback: it calls a slot of this owner's,
//    which a close empties under the slot's lock. No driver's thread, however
//    it honours a pause, reaches a player after its close.
#include <SDL2/SDL.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class SdlProcess {
public:
    static SdlProcess& Instance();
    SdlProcess(const SdlProcess&) = delete;
    SdlProcess& operator=(const SdlProcess&) = delete;

    // UI thread: SDL video is up, with the process's hints, event states and
    // event filter; true when it is. The first call starts it, later calls
    // only report.
    bool EnsureVideo();

    // What `open` must put in the desired format in place of its own callback.
    using AudioOpen = std::function<SDL_AudioDeviceID(SDL_AudioCallback callback, void* userdata)>;
    // Any thread (serialised here): opens a device that plays through
    // `callback` with `userdata`. `open` calls SDL_OpenAudioDevice (trying its
    // own formats) with the callback and user data it is handed, and returns
    // the device or 0. When no device of this process is open and `open`
    // finds none on the running driver, the fallback drivers are tried in
    // turn; when a device was still closing, once more after that close. 0
    // when no device opened.
    SDL_AudioDeviceID OpenAudioDevice(SDL_AudioCallback callback, void* userdata, const AudioOpen& open);
    // Any thread: closes a device this owner opened. Returns once `callback`
    // has returned for the last time (what it reads may go); the device
    // itself closes on the closer thread, and the last close ends the audio
    // subsystem there.
    void CloseAudioDevice(SDL_AudioDeviceID device);
    // Any thread: returns once every close asked for so far has finished.
    void WaitForAudioCloses();
    // Any thread but the closer: finishes the queued closes and joins the
    // closer thread (Shutdown does it; a test program's exit too).
    void JoinAudioCloser();
    // Devices open now, counting those still closing.
    int OpenAudioDevices();
    // Closes asked for that have not finished.
    int PendingAudioCloses();

    // Program exit, on the UI thread, after every window and session is gone:
    // ends what was started. Later EnsureVideo calls start it again.
    void Shutdown();

private:
    // What SDL's audio thread calls for one device: the player's callback
    // until the close empties it. Freed by the closer once SDL has closed
    // the device.
    struct AudioCallbackSlot {
        std::mutex mutex;  // held through every call of the callback
        SDL_AudioCallback callback = nullptr;
        void* userdata = nullptr;
    };
    static void SDLCALL CallThroughSlot(void* slot, Uint8* stream, int len);

    SdlProcess() = default;
    ~SdlProcess() = default;
    bool StartAudio(const char* driver);
    void EndAudio();
    // Under m_audioMutex: a device on the running driver, else (no device
    // open) on the fallback drivers; the slot is kept for it on success.
    SDL_AudioDeviceID OpenOnAnyDriver(std::unique_ptr<AudioCallbackSlot>& slot, const AudioOpen& open);
    // Closer thread: closes the queued devices, ends when none is left.
    void RunCloser();

    std::mutex m_videoMutex;
    bool m_videoTried = false;
    bool m_videoUp = false;

    std::mutex m_audioMutex;
    bool m_audioUp = false;
    int m_audioDevices = 0;

    // Devices to close; m_closesPending also counts the one being closed.
    // m_slots: the slot of every device open or closing (taken under
    // m_audioMutex first when both are held).
    std::mutex m_closeMutex;
    std::map<SDL_AudioDeviceID, std::unique_ptr<AudioCallbackSlot>> m_slots;
    std::condition_variable m_closeDone;
    std::deque<SDL_AudioDeviceID> m_toClose;
    int m_closesPending = 0;
    bool m_closerRunning = false;
    std::thread m_closer;
};
