/*
 * Passes values from a sender to handlers, with no value kept for those who subscribe later. A
 * Subject and the Signal copies taken from it share one Core, so a handler added through one copy
 * hears what the Subject sends. Subscribing returns a Disposable that must be disposed to end the
 * subscription; merely dropping it leaves the handler in the list.
 */
#pragma once

#include "Platform/DispatchQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Ends a subscription. Copies share one state: disposing any of them ends it for all.
class Disposable
{
public:
    Disposable() : m_state(std::make_shared<State>()) {}
    explicit Disposable(std::function<void()> onDispose) : Disposable()
    {
        m_state->onDispose = std::move(onDispose);
    }

    void dispose()
    {
        // The exchange lets one caller through, so the action runs at most once even when copies
        // are disposed from several threads.
        if (m_state->disposed.exchange(true))
            return;
        std::function<void()> action;
        {
            // Moved out under the mutex but run after it is released; what the action captured is
            // freed when this call ends.
            std::lock_guard lock(m_state->mutex);
            action = std::move(m_state->onDispose);
        }
        if (action)
            action();
    }
    bool isDisposed() const { return m_state->disposed.load(); }

private:
    struct State
    {
        std::atomic<bool> disposed{false};
        std::mutex mutex;
        std::function<void()> onDispose;
    };
    std::shared_ptr<State> m_state;
};

// The read side of a stream of values. Thread-safe; values reach subscribers in sending order on
// the sending thread, or later on the main queue for subscribeOnMain.
template <typename T> class Signal
{
public:
    using Handler = std::function<void(const T&)>;

    Signal() : m_core(std::make_shared<Core>()) {}

    Disposable subscribe(Handler next) { return add(std::move(next), false); }
    Disposable subscribeOnMain(Handler next) { return add(std::move(next), true); }

protected:
    struct Subscriber
    {
        Handler handler;
        bool onMain = false;
        std::atomic<bool> active{true};
    };
    struct Core
    {
        std::mutex mutex;
        std::vector<std::shared_ptr<Subscriber>> subscribers;
    };

    // Works on a copy of the list, so a handler may subscribe or dispose without deadlocking on
    // the mutex. One added during a delivery first hears the next value.
    void deliver(const T& value) const
    {
        std::vector<std::shared_ptr<Subscriber>> targets;
        {
            std::lock_guard lock(m_core->mutex);
            targets = m_core->subscribers;
        }
        for (const auto& s : targets) {
            if (!s->active)
                continue;
            if (s->onMain) {
                // The value is copied into the task, and `active` is checked again there because
                // the subscription may end while the task waits.
                DispatchQueue::main().async([s, value] {
                    if (s->active)
                        s->handler(value);
                });
            } else {
                s->handler(value);
            }
        }
    }

    std::shared_ptr<Core> m_core;

private:
    Disposable add(Handler next, bool onMain)
    {
        auto subscriber = std::make_shared<Subscriber>();
        subscriber->handler = std::move(next);
        subscriber->onMain = onMain;
        {
            std::lock_guard lock(m_core->mutex);
            m_core->subscribers.push_back(subscriber);
        }
        // Weak, so that a kept Disposable prolongs neither the list nor the handler.
        std::weak_ptr<Core> weakCore = m_core;
        std::weak_ptr<Subscriber> weakSubscriber = subscriber;
        return Disposable([weakCore, weakSubscriber] {
            auto sub = weakSubscriber.lock();
            // Cleared before the core is looked for: a task already queued holds the subscriber
            // and must skip it even when the signal is gone.
            if (sub)
                sub->active = false;
            auto core = weakCore.lock();
            if (!core || !sub)
                return;
            std::lock_guard lock(core->mutex);
            auto& list = core->subscribers;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (*it == sub) {
                    list.erase(it);
                    break;
                }
            }
        });
    }
};

// A signal that its owner sends values into.
template <typename T> class Subject : public Signal<T>
{
public:
    void sendNext(const T& value) { this->deliver(value); }
    // The read side, for handing out to subscribers only.
    Signal<T> signal() const { return *this; }
};
