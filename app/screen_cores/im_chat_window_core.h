/*
 * Declares the adapter through which the chat windows of the other networks reach the rest of the
 * program. It overrides the ImChatWindowCore interface, so that window code can work against that
 * interface without knowing the hub or the window manager. The hub, the window manager and the
 * toolkit are held by reference, so it owns none of them and can't be reassigned.
 */
#pragma once

#include <string>

#include "core/subsystem_refs.h"
#include "im/ui/im_chat_window_core.h"

namespace torvex {

class AppCore;
class WindowManager;
namespace platform {
class UiToolkit;
}

// The other networks' chat windows' view of the hub and of the window manager.
class ImChatWindowScreenCore : public ImChatWindowCore {
public:
    // All must outlive this.
    ImChatWindowScreenCore(AppCore& core, WindowManager& windows, platform::UiToolkit& toolkit);

    ImChatSnapshot ReadNetwork(int32_t network, const std::string& contact_id,
                               const std::string& conference_id) override;
    Settings& GetSettings() override;
    SpellChecker* GetSpellChecker() override;

    void SendImNetworkMessage(int32_t network, const std::string& contact,
                              const std::string& text) override;
    void SendImConferenceMessage(int32_t network, const std::string& conference,
                                 const std::string& text) override;
    void SendImTyping(int32_t network, const std::string& contact) override;
    void SendImNudge(int32_t network, const std::string& contact) override;
    void ImConferenceAction(int32_t network, const std::string& conference,
                            int32_t action) override;

    void PostSpeak(const std::string& text) override;
    void PlayImSound() override;

    void CloseServiceChat(const std::string& key) override;
    void OpenServicePage(const std::string& path) override;

private:
    AppCore& core_;
    // Held by value, which is why its header is included above while the three reference members
    // need no more than forward declarations.
    SubsystemRefs desks_;
    WindowManager& windows_;
    platform::UiToolkit& toolkit_;
};

}  // namespace torvex
