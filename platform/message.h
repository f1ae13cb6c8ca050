#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace torvex::platform {

// The message a window timer delivers; wparam is the timer's id. Numbered like the Windows timer
// message so that the message tables of the windows keep their numbers.
inline constexpr uint32_t kTimerMessage = 0x0113;

// An object handed over with a message. Whoever holds the payload owns the object, so an object
// whose message is never delivered is destroyed with it.
class Payload {
public:
    Payload() = default;

    template <class T>
    explicit Payload(std::unique_ptr<T> object)
        : object_(object.release(), [](void* p) { delete static_cast<T*>(p); }),
          type_(&typeid(T)) {}

    // The object when it was handed over as a std::unique_ptr<T> of this very T; otherwise null,
    // and the payload keeps (and later destroys) what it holds.
    template <class T>
    std::unique_ptr<T> Take() {
        if (!object_ || *type_ != typeid(T)) {
            return nullptr;
        }
        type_ = nullptr;
        return std::unique_ptr<T>(static_cast<T*>(object_.release()));
    }

    explicit operator bool() const { return object_ != nullptr; }

private:
    std::unique_ptr<void, void (*)(void*)> object_{nullptr, nullptr};
    const std::type_info* type_ = nullptr;
};

// One window message: its number, the two values that travel with it and, when the message
// hands an object over, that object.
struct Message {
    uint32_t id = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    Payload payload;
};

// What receives a window's messages, always on the loop's thread. A handler that wants the
// payload takes it; whatever it leaves is destroyed after the handler returns.
class MessageTarget {
public:
    virtual void OnMessage(Message& message) = 0;

protected:
    ~MessageTarget() = default;
};

}  // namespace torvex::platform
