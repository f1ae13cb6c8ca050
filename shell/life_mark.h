#pragma once

#include <memory>

namespace torvex {

// Tells a caller whether the object that holds the mark is still there after a nested loop: a
// modal dialog's, a message box's, a file chooser's or a menu's loop runs whatever the program's
// messages ask meanwhile, which may destroy the window that opened it (the session's end, the
// sign-out, the program's end). The caller takes a Watch before the loop and asks it after,
// touching nothing of the object once it is gone. User-interface thread.
class LifeMark {
public:
    class Watch {
    public:
        bool Gone() const { return mark_.expired(); }

    private:
        friend class LifeMark;
        explicit Watch(std::weak_ptr<const bool> mark) : mark_(std::move(mark)) {}

        std::weak_ptr<const bool> mark_;
    };

    LifeMark() = default;
    LifeMark(const LifeMark&) = delete;
    LifeMark& operator=(const LifeMark&) = delete;

    Watch Take() const { return Watch(mark_); }

private:
    std::shared_ptr<const bool> mark_ = std::make_shared<const bool>(true);
};

}  // namespace torvex
