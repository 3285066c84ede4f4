// The advertising library's stand-in: the four exports of the maker's
// library, an advertising manager that records what the program tells it
// (clicks, the user id) and writes each click to standard error, and two
// controls of its own that let tests send a status text back to the program
// and read the record.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "shell/advertise/AdvertiseInterfaces.h"

#define ADV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::wstring g_log;  // guarded by g_mutex
// Held while a status goes to the receivers and while a receiver changes, so
// that no receiver is called once its Register(nullptr) has returned.
std::mutex g_callMutex;

void Log(const std::wstring& line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log += line;
    g_log += L'\n';
}

std::wstring Text(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

class StandInManager final : public AdvertiseManager {
public:
    void Reserved() override {}
    void OnAdClick(const wchar_t* a, const wchar_t* b, const wchar_t* c) override {
        Log(L"click\t" + Text(a) + L"\t" + Text(b) + L"\t" + Text(c));
        std::fprintf(stderr, "adv: click %ls %ls %ls\n", Text(a).c_str(), Text(b).c_str(), Text(c).c_str());
    }
    void Register(IBLLAdvertiseMgrInterface* receiver) override {
        {
            std::lock_guard<std::mutex> calls(g_callMutex);
            std::lock_guard<std::mutex> lock(g_mutex);
            m_receiver = receiver;
        }
        Log(receiver ? L"register" : L"unregister");
    }
    void SetUserId(const wchar_t* userId) override { Log(L"user\t" + Text(userId)); }

    IBLLAdvertiseMgrInterface* m_receiver = nullptr;  // guarded by g_mutex
};

// One manager per get; all go when the last user has released the library.
std::vector<StandInManager*> g_managers;  // guarded by g_mutex
int g_users = 0;                          // guarded by g_mutex

}  // namespace

ADV_EXPORT AdvertiseManager* getBLLAdvertiseMgrDLL() {
    auto* manager = new StandInManager();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_managers.push_back(manager);
    ++g_users;
    return manager;
}

ADV_EXPORT void* getBLLAdvertiseMgrDLL2() { return nullptr; }

ADV_EXPORT void releaseBLLAdvertiseMgrDLL() {
    std::vector<StandInManager*> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_users > 0) --g_users;
        if (g_users == 0) gone.swap(g_managers);
    }
    for (StandInManager* m : gone) delete m;
}

ADV_EXPORT void releaseBLLAdvertiseMgrDLL2() {}

// Calls every registered receiver with the status, on the calling thread.
ADV_EXPORT void advStandInEmitStatus(const wchar_t* status) {
    std::lock_guard<std::mutex> calls(g_callMutex);
    std::vector<IBLLAdvertiseMgrInterface*> receivers;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (StandInManager* m : g_managers)
            if (m->m_receiver) receivers.push_back(m->m_receiver);
    }
    for (IBLLAdvertiseMgrInterface* r : receivers) r->OnAdStatus(status);
}

// Copies the record (with a terminating zero) and clears it; returns its
// length. A buffer too small gets nothing and keeps the record.
ADV_EXPORT int advStandInTakeLog(wchar_t* buffer, int capacity) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const int length = static_cast<int>(g_log.size());
    if (!buffer || capacity <= length) return length;
    g_log.copy(buffer, g_log.size());
    buffer[length] = L'\0';
    g_log.clear();
    return length;
}
