#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

/// Ends a subscription when it goes out of scope; safe to outlive the event it came from.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            Reset();
            _cancel = std::exchange(other._cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset()
    {
        if (auto cancel = std::exchange(_cancel, nullptr)) {
            cancel();
        }
    }
    explicit operator bool() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

/// A list of handlers raised in subscription order. Handlers may subscribe or unsubscribe while the
/// event is being raised; one removed during a raise is not called afterwards.
template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    [[nodiscard]] Subscription Subscribe(Handler handler)
    {
        const std::uint64_t id = ++_state->nextId;
        _state->handlers.push_back({id, std::make_shared<Handler>(std::move(handler))});
        std::weak_ptr<State> weak = _state;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) {
                std::erase_if(state->handlers, [id](const Entry& entry) { return entry.id == id; });
            }
        });
    }

    void Raise(Args... args) const
    {
        const auto snapshot = _state->handlers;
        for (const Entry& entry : snapshot) {
            if (IsSubscribed(entry.id)) {
                (*entry.handler)(args...);
            }
        }
    }

    std::size_t Count() const { return _state->handlers.size(); }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Handler> handler;
    };
    struct State {
        std::vector<Entry> handlers;
        std::uint64_t nextId = 0;
    };

    bool IsSubscribed(std::uint64_t id) const
    {
        for (const Entry& entry : _state->handlers) {
            if (entry.id == id) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace engine
