#include "media/sdl/SdlProcess.h"

#include <cstring>
#include <string>

#include "platform/AudioDriverSelect.h"

namespace {

// Nothing is read from SDL's event queue: SDL sees no events of windows it did
// not create, and the video surfaces report size and exposure themselves. So
// no event is kept, and a stopped video window cannot fill the queue.
int DropEveryEvent(void*, SDL_Event*) { return 0; }

// A process that ends without Shutdown (a test program) still joins the
// closer it started, after the closes it was given.
struct JoinAudioCloserAtExit {
    ~JoinAudioCloserAtExit() { SdlProcess::Instance().JoinAudioCloser(); }
} joinAudioCloserAtExit;

}  // namespace

SdlProcess& SdlProcess::Instance() {
    // Never destroyed: the program ends SDL through Shutdown, and a test
    // program may keep SDL up until its exit.
    static SdlProcess* process = new SdlProcess;
    return *process;
}

bool SdlProcess::EnsureVideo() {
    std::lock_guard<std::mutex> lock(m_videoMutex);
    if (m_videoTried) return m_videoUp;
    m_videoTried = true;
    // SIGINT and SIGTERM keep their normal meaning in a process that draws with SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The toolkit's windows are X11 windows (XWayland on a Wayland desktop):
    // SDL must not pick its Wayland driver there. A hint, not the
    // environment: SDL_VIDEODRIVER set by the user still wins, and the
    // programs we start keep the user's environment.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The native windows are the toolkit's: let SDL put an OpenGL renderer on them too.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    // Read by every render thread when it makes a texture: set once, before any.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // A window drawn by SDL's software renderer (where OpenGL would only
    // rasterise on the CPU) writes into the X window through shared memory,
    // not through yet another OpenGL texture. Read when such a window first
    // draws; SDL's hints have no lock, so no render thread sets it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    m_videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (m_videoUp) {
        for (Uint32 type : {SDL_SYSWMEVENT, SDL_USEREVENT, SDL_TEXTEDITING, SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT,
                            SDL_KEYMAPCHANGED, SDL_MOUSEWHEEL})
            SDL_EventState(type, SDL_IGNORE);
        SDL_SetEventFilter(DropEveryEvent, nullptr);
    }
    return m_videoUp;
}

bool SdlProcess::StartAudio(const char* driver) {
    if (driver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    m_audioUp = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    // The hint is read only while the subsystem starts.
    if (driver) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return m_audioUp;
}

void SdlProcess::EndAudio() {
    if (m_audioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_audioUp = false;
}

void SDLCALL SdlProcess::CallThroughSlot(void* slotData, Uint8* stream, int len) {
    auto* slot = static_cast<AudioCallbackSlot*>(slotData);
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (slot->callback)
        slot->callback(slot->userdata, stream, len);
    else
        std::memset(stream, 0, static_cast<size_t>(len));  // closed: the players' devices are signed
}

SDL_AudioDeviceID SdlProcess::OpenAudioDevice(SDL_AudioCallback callback, void* userdata, const AudioOpen& open) {
    auto slot = std::make_unique<AudioCallbackSlot>();
    slot->callback = callback;
    slot->userdata = userdata;
    // A device still closing may hold what a new one needs (a sound card
    // taken exclusively, a server's limit on streams).
    const bool closing = PendingAudioCloses() > 0;
    SDL_AudioDeviceID device = 0;
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        device = OpenOnAnyDriver(slot, open);
    }
    if (device == 0 && closing) {
        WaitForAudioCloses();
        std::lock_guard<std::mutex> lock(m_audioMutex);
        device = OpenOnAnyDriver(slot, open);
    }
    return device;
}

SDL_AudioDeviceID SdlProcess::OpenOnAnyDriver(std::unique_ptr<AudioCallbackSlot>& slot, const AudioOpen& open) {
    SDL_AudioDeviceID device = 0;
    if (m_audioUp || StartAudio(nullptr)) device = open(&CallThroughSlot, slot.get());
    if (device == 0 && m_audioDevices == 0) {
        // No device on the running driver and none in use: the driver may
        // change. SDL takes a driver name only when its audio starts.
        for (const std::string& driver : AudioDriverSelect::FallbackDrivers()) {
            EndAudio();
            if (StartAudio(driver.c_str()) && (device = open(&CallThroughSlot, slot.get())) != 0) break;
        }
    }
    if (device != 0) {
        ++m_audioDevices;
        std::lock_guard<std::mutex> lock(m_closeMutex);
        m_slots[device] = std::move(slot);
    } else if (m_audioDevices == 0) {
        EndAudio();
    }
    return device;
}

void SdlProcess::CloseAudioDevice(SDL_AudioDeviceID device) {
    if (device == 0) return;
    AudioCallbackSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_closeMutex);
        auto it = m_slots.find(device);
        if (it != m_slots.end()) slot = it->second.get();
    }
    // Paused, the device asks for nothing more on drivers that honour it.
    // The slot's lock waits for a call that runs now, and once emptied the
    // slot reaches nobody, whatever a driver's own thread still calls. None
    // of this needs the audio lock, which the closer may hold through a long
    // close: the device stays counted, so the subsystem cannot end under it.
    SDL_PauseAudioDevice(device, 1);
    if (slot) {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->callback = nullptr;
        slot->userdata = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_closeMutex);
    m_toClose.push_back(device);
    ++m_closesPending;
    if (!m_closerRunning) {
        // The last closer ended when its queue ran empty (it holds no lock
        // past that point): join it and start the next.
        if (m_closer.joinable()) m_closer.join();
        m_closerRunning = true;
        m_closer = std::thread([this] { RunCloser(); });
    }
}

void SdlProcess::RunCloser() {
    std::unique_lock<std::mutex> lock(m_closeMutex);
    for (;;) {
        // No thread waits for sessions that are not ending.
        if (m_toClose.empty()) {
            m_closerRunning = false;
            return;
        }
        const SDL_AudioDeviceID device = m_toClose.front();
        m_toClose.pop_front();
        lock.unlock();
        {
            std::lock_guard<std::mutex> audio(m_audioMutex);
            SDL_CloseAudioDevice(device);
            // SDL may give the number to the next device it opens: the slot
            // goes before any open can run.
            std::unique_ptr<AudioCallbackSlot> slot;
            {
                std::lock_guard<std::mutex> slots(m_closeMutex);
                auto it = m_slots.find(device);
                if (it != m_slots.end()) {
                    slot = std::move(it->second);
                    m_slots.erase(it);
                }
            }
            if (--m_audioDevices <= 0) {
                m_audioDevices = 0;
                EndAudio();
            }
        }
        lock.lock();
        --m_closesPending;
        m_closeDone.notify_all();
    }
}

void SdlProcess::WaitForAudioCloses() {
    std::unique_lock<std::mutex> lock(m_closeMutex);
    m_closeDone.wait(lock, [&] { return m_closesPending == 0; });
}

void SdlProcess::JoinAudioCloser() {
    std::thread closer;
    {
        std::lock_guard<std::mutex> lock(m_closeMutex);
        closer = std::move(m_closer);
    }
    // It closes what is queued before it ends.
    if (closer.joinable()) closer.join();
}

int SdlProcess::PendingAudioCloses() {
    std::lock_guard<std::mutex> lock(m_closeMutex);
    return m_closesPending;
}

int SdlProcess::OpenAudioDevices() {
    std::lock_guard<std::mutex> lock(m_audioMutex);
    return m_audioDevices;
}

void SdlProcess::Shutdown() {
    JoinAudioCloser();
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        m_audioDevices = 0;
        EndAudio();
        // Ending the subsystem closed whatever was left open.
        std::lock_guard<std::mutex> slots(m_closeMutex);
        m_slots.clear();
    }
    std::lock_guard<std::mutex> lock(m_videoMutex);
    if (m_videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_videoUp = false;
    m_videoTried = false;
}
