#pragma once
// The interfaces between the program and the advertising library ("adv.so"
// beside the program, loaded at run time). Both sides are compiled from this
// header, so the virtual-call layout is the contract: the order of the
// virtual functions below must not change.
//
// The library calls IBLLAdvertiseMgrInterface::OnAdStatus from any thread;
// everything else runs on the UI thread.
#include <cwchar>

// What the program implements and hands to the library (AdvertiseManager::Register).
class IBLLAdvertiseMgrInterface {
public:
    // A status text for the banner page. Any thread; the text lives for the call.
    virtual void OnAdStatus(const wchar_t* status) = 0;
    virtual ~IBLLAdvertiseMgrInterface() = default;
    // Binds the banner's page function "adClick"; true when bound.
    virtual bool BindAdJs() = 0;
};

// What "getBLLAdvertiseMgrDLL" returns. The library owns it.
class AdvertiseManager {
public:
    // Kept for the layout; the program never calls it.
    virtual void Reserved() = 0;
    // A click on the banner: three texts of the page.
    virtual void OnAdClick(const wchar_t* a, const wchar_t* b, const wchar_t* c) = 0;
    // The receiver of status texts; null drops it.
    virtual void Register(IBLLAdvertiseMgrInterface* receiver) = 0;
    virtual void SetUserId(const wchar_t* userId) = 0;

protected:
    ~AdvertiseManager() = default;
};

// The four exports, all extern "C".
using GetAdvertiseMgrFn = AdvertiseManager* (*)();
using GetAdvertiseMgr2Fn = void* (*)();
using ReleaseAdvertiseMgrFn = void (*)();
using ReleaseAdvertiseMgr2Fn = void (*)();

inline constexpr const char* kAdvExportGet = "getBLLAdvertiseMgrDLL";
inline constexpr const char* kAdvExportGet2 = "getBLLAdvertiseMgrDLL2";
inline constexpr const char* kAdvExportRelease = "releaseBLLAdvertiseMgrDLL";
inline constexpr const char* kAdvExportRelease2 = "releaseBLLAdvertiseMgrDLL2";

// The stand-in library's own controls, for tests and manual runs: send a
// status to every registered receiver, read (and clear) the log of what the
// program told the library (one line per event: "click\t<a>\t<b>\t<c>",
// "user\t<id>", "register", "unregister").
using AdvStandInEmitStatusFn = void (*)(const wchar_t* status);
using AdvStandInTakeLogFn = int (*)(wchar_t* buffer, int capacity);
inline constexpr const char* kAdvStandInEmitStatus = "advStandInEmitStatus";
inline constexpr const char* kAdvStandInTakeLog = "advStandInTakeLog";
