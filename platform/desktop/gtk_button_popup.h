#pragma once

#include <memory>

#include "platform/button_popup.h"

namespace torvex::platform {

// The button popup as an undecorated GTK window with a grid of flat picture buttons.
class GtkButtonPopup : public ButtonPopup {
public:
    GtkButtonPopup();
    ~GtkButtonPopup() override;

    GtkButtonPopup(const GtkButtonPopup&) = delete;
    GtkButtonPopup& operator=(const GtkButtonPopup&) = delete;

    bool Create(ChildWindow* owner, const ButtonPopupLayout& layout) override;
    void SetCommandHandler(std::function<void(uint32_t command)> handler) override;
    void MoveTo(ScreenPoint where) override;
    void Show(bool shown) override;
    bool IsShown() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
