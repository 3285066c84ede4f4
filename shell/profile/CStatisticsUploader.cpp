/*
 * Sends queued form posts one after another on a single worker thread. Post queues an item and
 * wakes Run, which takes it out, posts it with m_mutex released and then signals m_idle for Flush.
 * Stop sets m_stopping, which refuses new records, ends the loop in Run and makes a running
 * transfer abort through its progress callback.
 */
#include "shell/profile/CStatisticsUploader.h"

#include <chrono>

#include "foundation/http/CCurlHttpPost.h"

namespace {

// A post that gives up as soon as the uploader stops, so that shutting the
// program down never waits for a slow or silent log service.
class AbortablePost : public CCurlHttpPost {
public:
    // Keeps references to the uploader's flag and mutex, so it must not outlive the uploader; Run
    // holds it as a local, and Stop joins Run.
    AbortablePost(const std::string& url, const bool& stopping, std::mutex& mutex)
        : CCurlHttpPost(url.c_str(), "", CStatisticsUploader::kConnectTimeoutMs, CStatisticsUploader::kTimeoutMs,
                        false),
          m_stopping(stopping),
          m_mutex(mutex) {}

protected:
    // libcurl calls the progress function only while CURLOPT_NOPROGRESS is 0.
    bool curSetOptExt() override {
        return setOpt(CURLOPT_NOPROGRESS, 0L) && setOpt(CURLOPT_XFERINFOFUNCTION, &AbortablePost::Progress) &&
               setOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    }

private:
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* post = static_cast<AbortablePost*>(self);
        std::lock_guard<std::mutex> lock(post->m_mutex);
        // A nonzero result makes libcurl abort the transfer.
        return post->m_stopping ? 1 : 0;
    }

    const bool& m_stopping;  // the uploader's flag, read under its mutex
    std::mutex& m_mutex;
};

}  // namespace

// m_thread is the last member declared, so the mutex, conditions and flags that Run uses exist
// before the thread starts.
CStatisticsUploader::CStatisticsUploader() : m_thread([this] { Run(); }) {}

CStatisticsUploader::~CStatisticsUploader() { Stop(); }

bool CStatisticsUploader::Post(std::string url, std::string formBody) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_backlog.size() >= kMaxBacklog) return false;
        m_backlog.push_back({std::move(url), std::move(formBody)});
    }
    m_wake.notify_one();
    return true;
}

bool CStatisticsUploader::Flush(unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Stopping also ends the wait, so the state is tested again: a stop during a post gives false,
    // as a time-out does.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return (m_backlog.empty() && !m_busy) || m_stopping; }) &&
           m_backlog.empty() && !m_busy;
}

void CStatisticsUploader::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_backlog.clear();
    }
    m_wake.notify_all();
    m_idle.notify_all();
    // The destructor calls Stop again after an explicit one; by then the thread is no longer
    // joinable.
    if (m_thread.joinable()) m_thread.join();
}

void CStatisticsUploader::Run() {
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_backlog.empty(); });
            if (m_stopping) break;
            item = std::move(m_backlog.front());
            m_backlog.pop_front();
            // Set under the same lock as the removal; otherwise Flush could see an empty backlog
            // and no post while this item is still unsent.
            m_busy = true;
        }
        // One request object per record: nothing of an earlier post (a half
        // kept connection to an old host) carries over.
        AbortablePost post(item.url, m_stopping, m_mutex);
        post.setPostData(item.body);
        // Must run without m_mutex: Progress locks it during the transfer, and std::mutex is not
        // recursive.
        post.perform();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busy = false;
    m_idle.notify_all();
}
