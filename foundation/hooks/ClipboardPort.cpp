/*
 * Hands out the installed clipboard port, or a mutex-guarded text held in this process while none
 * is installed. The installed pointer is not owned, so the port must outlive its use.
 */
#include "foundation/hooks/ClipboardPort.h"

#include <atomic>
#include <mutex>

namespace {
class LocalClipboard : public IClipboardPort {
public:
    bool GetText(std::string& utf8) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_has) return false;
        utf8 = m_text;
        return true;
    }
    bool SetText(const std::string& utf8) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = utf8;
        // Tells an empty text that was set from no text at all.
        m_has = true;
        return true;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
    bool m_has = false;
};

LocalClipboard g_local;
std::atomic<IClipboardPort*> g_port{nullptr};
}  // namespace

void SetClipboardPort(IClipboardPort* port) { g_port.store(port); }

IClipboardPort* GetClipboardPort() {
    IClipboardPort* p = g_port.load();
    return p ? p : &g_local;
}
