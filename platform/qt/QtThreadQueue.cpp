/*
 * Runs calls on other threads and waits for their results, and passes posted events to the sink on
 * the thread that receives them. CallOnThread puts a request into the target's queue and sleeps on
 * its own; DrainIncoming on the target runs it and signals the sender through replyTo. While
 * waiting, the sender drains its own queue, so two threads sending to each other both get served.
 * A request leaves Queued by compare-and-exchange, so running, withdrawing and ending unserved
 * exclude one another.
 */
#include "platform/qt/QtThreadQueue.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>

#include "platform/SanitizerHandOver.h"

namespace qtwindow {

// The ids are handed out at run time, so they are no compile-time constants and cannot be case
// labels in ThreadWaker::event.
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPostedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

// Read without a lock on the threads that receive events or end, so it must be set before they do.
ThreadQueueSink* g_sink = nullptr;

}  // namespace

void DrainIncoming(ThreadQueue& queue) {
    for (;;) {
        std::shared_ptr<SendRequest> request;
        {
            // Held only while a request is taken out: the call itself may send or be sent to, and
            // both lock this queue.
            std::lock_guard<std::mutex> guard(queue.lock);
            while (!queue.incoming.empty() && !request) {
                request = queue.incoming.front();
                queue.incoming.pop_front();
                int expected = SendRequest::Queued;
                if (!request->state.compare_exchange_strong(expected, SendRequest::Running)) request.reset();
            }
        }
        if (!request) return;
        LRESULT result = request->call();
        {
            // The sender tests the state under this same lock before it sleeps, so Done cannot
            // slip in between and the wake-up be lost.
            std::lock_guard<std::mutex> guard(request->replyTo->lock);
            request->result = result;
            request->state = SendRequest::Done;
        }
        request->replyTo->wake.notify_all();
    }
}

namespace {

void CompleteUnserved(std::deque<std::shared_ptr<SendRequest>>& requests) {
    for (auto& request : requests) {
        int expected = SendRequest::Queued;
        if (!request->state.compare_exchange_strong(expected, SendRequest::Running)) continue;
        {
            std::lock_guard<std::mutex> guard(request->replyTo->lock);
            request->result = 0;
            request->state = SendRequest::Done;
        }
        request->replyTo->wake.notify_all();
    }
}

// Ends a thread's part in the layer when the thread exits: unserved sends
// return 0, its windows are forgotten (nobody can run their procedures now).
struct ThreadQueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadQueueHolder() {
        if (!queue) return;
        std::deque<std::shared_ptr<SendRequest>> unserved;
        ThreadWaker* waker = nullptr;
        {
            // CallOnThread tests alive and queues under this lock too: a send either gets in
            // before the swap and is answered below, or finds alive false and fails.
            std::lock_guard<std::mutex> guard(queue->lock);
            queue->alive = false;
            unserved.swap(queue->incoming);
            waker = queue->waker;
            queue->waker = nullptr;
        }
        // Done after the queue's lock is released, because each reply takes the lock of its
        // sender's queue.
        CompleteUnserved(unserved);
        if (g_sink) g_sink->ForgetThreadWindows(queue.get());
        delete waker;
    }
};

thread_local ThreadQueueHolder t_queue;

}  // namespace

void SetThreadQueueSink(ThreadQueueSink* sink) { g_sink = sink; }

bool ThreadWaker::event(QEvent* e) {
    if (e->type() == kDrainEvent) {
        // May find nothing to do, when a wait in CallOnThread has already served the request that
        // this event announced.
        DrainIncoming(*m_queue);
        return true;
    }
    // Qt's queue hands the event over unseen by ThreadSanitizer (see PostToWaker).
    if (e->type() == kPostedEvent || e->type() == kCallEvent) platform::HandOverAcquire(e);
    if (e->type() == kPostedEvent) {
        if (g_sink) g_sink->DeliverPosted(static_cast<PostedMessageEvent*>(e)->msg);
        return true;
    }
    if (e->type() == kCallEvent) {
        auto* call = static_cast<PostedCallEvent*>(e);
        if (g_sink) g_sink->RunPostedCall(call->hwnd, call->call);
        return true;
    }
    return QObject::event(e);
}

// Senders and requests share ownership, so a queue can outlive its thread.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_queue.queue) {
        t_queue.queue = std::make_shared<ThreadQueue>();
        t_queue.queue->tid = GetCurrentThreadId();
    }
    return t_queue.queue;
}

bool IsCurrent(const std::shared_ptr<ThreadQueue>& queue) { return t_queue.queue && t_queue.queue == queue; }

// Qt owns the event from here on. The lock the caller holds keeps the waker from being detached
// and deleted meanwhile.
void PostToWaker(ThreadQueue& queue, QEvent* event) {
    platform::HandOverRelease(event);
    QCoreApplication::postEvent(queue.waker, event);
}

void EnsureWaker(const std::shared_ptr<ThreadQueue>& queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    // A QObject belongs to the thread that creates it, and Qt delivers its events there.
    if (!queue->waker) queue->waker = new ThreadWaker(queue.get());
}

bool CallOnThread(const std::shared_ptr<ThreadQueue>& target, std::function<LRESULT()> call, int timeoutMs,
                  LRESULT* result) {
    auto me = CurrentQueue();
    auto request = std::make_shared<SendRequest>();
    request->call = std::move(call);
    request->replyTo = me;
    {
        std::lock_guard<std::mutex> guard(target->lock);
        if (!target->alive) return false;
        target->incoming.push_back(request);
        // The event reaches a target that runs Qt's event loop; the notify below reaches one that
        // sleeps in its own CallOnThread.
        if (target->waker) QCoreApplication::postEvent(target->waker, new QEvent(kDrainEvent));
    }
    target->wake.notify_all();

    // Fixed once, so serving other sends does not extend it: with 200, a wake-up after 150 ms
    // leaves 50.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    bool limited = timeoutMs >= 0;
    std::unique_lock<std::mutex> lk(me->lock);
    while (request->state != SendRequest::Done) {
        if (!me->incoming.empty()) {
            lk.unlock();
            DrainIncoming(*me);
            lk.lock();
            continue;
        }
        if (!limited) {
            me->wake.wait(lk);
            continue;
        }
        if (me->wake.wait_until(lk, deadline) != std::cv_status::timeout) continue;
        if (request->state == SendRequest::Done) break;
        // Released before the target's lock is taken: two threads timing out on each other would
        // otherwise each hold the lock the other needs.
        lk.unlock();
        bool withdrawn = false;
        {
            std::lock_guard<std::mutex> guard(target->lock);
            int expected = SendRequest::Queued;
            if (request->state.compare_exchange_strong(expected, SendRequest::Cancelled)) {
                withdrawn = true;
                auto it = std::find(target->incoming.begin(), target->incoming.end(), request);
                if (it != target->incoming.end()) target->incoming.erase(it);
            }
        }
        lk.lock();
        if (withdrawn) return false;
        // The call has already started and may use the caller's data, so from here the wait has no
        // limit.
        limited = false;
    }
    if (result) *result = request->result;
    return true;
}

}  // namespace qtwindow
