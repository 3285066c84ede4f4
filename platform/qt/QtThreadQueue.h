#pragma once
// The message layer's queue between threads: each thread that owns windows or
// waits in a send has a ThreadQueue; sends to another thread queue a request
// and wait, serving sends to themselves meanwhile; posted messages and calls
// reach the thread through its waker, a QObject living on it. What arrives is
// handed to the window backend through ThreadQueueSink.
#include <QEvent>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/WinMessage.h"

namespace qtwindow {

struct ThreadQueue;

// One send waiting for (or being served by) a window's thread.
struct SendRequest {
    enum State { Queued, Running, Done, Cancelled };
    std::function<LRESULT()> call;
    LRESULT result = 0;
    std::atomic<int> state{Queued};
    std::shared_ptr<ThreadQueue> replyTo;
};

class ThreadWaker;

// What the layer knows of a thread that owns windows or waits in a send.
struct ThreadQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<SendRequest>> incoming;  // under lock
    bool alive = true;                                  // under lock
    ThreadWaker* waker = nullptr;                       // set once on the thread, under lock
    DWORD tid = 0;
};

// A thread's waker gets these: serve your sends, a posted message, a posted call.
extern const QEvent::Type kDrainEvent;
extern const QEvent::Type kPostedEvent;
extern const QEvent::Type kCallEvent;

struct PostedCallEvent : QEvent {
    PostedCallEvent(HWND h, std::function<void()> f) : QEvent(kCallEvent), hwnd(h), call(std::move(f)) {}
    HWND hwnd;
    std::function<void()> call;
};

struct PostedMessageEvent : QEvent {
    explicit PostedMessageEvent(const MSG& m) : QEvent(kPostedEvent), msg(m) {}
    MSG msg;
};

// What the window backend does with what a thread's waker receives, and
// when a thread ends. Called on the receiving (or ending) thread.
class ThreadQueueSink {
public:
    virtual void DeliverPosted(MSG msg) = 0;
    virtual void RunPostedCall(HWND hwnd, const std::function<void()>& call) = 0;
    // The thread ended: nobody can run the procedures of its windows now.
    virtual void ForgetThreadWindows(ThreadQueue* queue) = 0;

protected:
    ~ThreadQueueSink() = default;
};

// Set once, when the backend is made (it lives until the process ends).
void SetThreadQueueSink(ThreadQueueSink* sink);

// Receives posted messages and "serve your sends" nudges on its thread.
class ThreadWaker : public QObject {
public:
    explicit ThreadWaker(ThreadQueue* queue) : m_queue(queue) {}
    bool event(QEvent* e) override;

private:
    ThreadQueue* m_queue;
};

// Serves the sends queued for this thread (its own queue).
void DrainIncoming(ThreadQueue& queue);
// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
bool IsCurrent(const std::shared_ptr<ThreadQueue>& queue);
// Posts a message or call event to the queue's thread; the queue's lock is
// held. Everything this thread wrote before (the event, and what a message's
// parameters point to) is read by the receiving thread after Qt's queue hands
// the event over, with locks of its own that ThreadSanitizer does not see.
void PostToWaker(ThreadQueue& queue, QEvent* event);
// Gives the queue's thread its waker (on that thread).
void EnsureWaker(const std::shared_ptr<ThreadQueue>& queue);
// Queues a call for another thread and waits for it, serving sends to the
// calling thread meanwhile. timeoutMs < 0 waits without limit. A call that
// has not started when the time is up is withdrawn (it never runs, so no
// pointer of the caller is used after the caller gave up); one that has
// started is waited for.
bool CallOnThread(const std::shared_ptr<ThreadQueue>& target, std::function<LRESULT()> call, int timeoutMs,
                  LRESULT* result);

}  // namespace qtwindow
