#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvex {

class Settings;
class SpellChecker;

// A contact of another IM network as its chat window's header shows it.
struct ImChatContact {
    std::string id;
    std::string display_name;
    int32_t status = 0;  // the network's own codes
    bool blocked = false;
};

// What a chat window of another network reads of its network, copied under the network's locks.
struct ImChatSnapshot {
    std::string login;     // what the user signed in with
    std::string texts[4];  // the account's profile texts from the sign-in
    std::optional<ImChatContact> contact;
    std::vector<std::string> members;  // a conference's members, in the account's order
};

// What a chat window of another IM network asks of the core and of the window manager. Every
// operation on the network does nothing unless the network is signed in. User-interface thread.
class ImChatWindowCore {
public:
    virtual ~ImChatWindowCore() = default;

    // The network's account as it is now: the contact of that id, and the members of the
    // conference (none for an empty id). An empty snapshot when the network has no account.
    virtual ImChatSnapshot ReadNetwork(int32_t network, const std::string& contact_id,
                                       const std::string& conference_id) = 0;
    virtual Settings& GetSettings() = 0;
    // The spell checker the core holds; null when it has none.
    virtual SpellChecker* GetSpellChecker() = 0;

    virtual void SendImNetworkMessage(int32_t network, const std::string& contact,
                                      const std::string& text) = 0;
    virtual void SendImConferenceMessage(int32_t network, const std::string& conference,
                                         const std::string& text) = 0;
    virtual void SendImTyping(int32_t network, const std::string& contact) = 0;
    virtual void SendImNudge(int32_t network, const std::string& contact) = 0;
    // 0 accepts, 1 declines, 2 leaves.
    virtual void ImConferenceAction(int32_t network, const std::string& conference,
                                    int32_t action) = 0;

    // Reads the text aloud on the worker; nothing without a voice.
    virtual void PostSpeak(const std::string& text) = 0;
    virtual void PlayImSound() = 0;

    // The window manager: closes the chat of the key after the current message; opens a web page
    // of the service (a path below its site).
    virtual void CloseServiceChat(const std::string& key) = 0;
    virtual void OpenServicePage(const std::string& path) = 0;
};

}  // namespace torvex
