#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/screen.h"

namespace torvex {

// What the search of the other IM networks asks of the core and the windows.
// ImDisplayScreenCore (app/screen_cores/) answers it for the program; tests stand in for it.
class ImSearchCore {
public:
    virtual ~ImSearchCore() = default;

    // Whether the network is signed in and its plug-in looks for users.
    virtual bool CanSearch(int32_t network) = 0;
    // Asks the network's plug-in to look for users; they come back as "IMSEARCH" notifications.
    virtual void Search(int32_t network, const std::string& words) = 0;
    // The network whose screen last opened the search; 0 when none did.
    virtual int32_t SearchNetwork() = 0;
    // The network's chat window with the user opens or comes forward.
    virtual void OpenChat(int32_t network, const std::string& id) = 0;
};

// One user a search found.
struct ImSearchHit {
    int32_t network = 0;
    std::string id;
    std::string name;
};

// The window that looks for users of another IM network ("IMSRCH"), opened from the network's
// screen: the network to search, grayed where its plug-in cannot search, the words to look for,
// and the users found, each with a link that opens a chat with them. The users arrive one by one
// as "IMSEARCH" notifications, the last with the search's end; a network that signs out takes
// its users away ("IMSEARCHDELETE"). Every text from the network is escaped in the page.
class ImSearchScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // At most this many users are kept from one search; the network's further ones are dropped.
    static constexpr size_t kMaxHits = 200;
    // The words are cut at the length the page's field allows.
    static constexpr size_t kMaxWords = 64;

    // Both must outlive the screen.
    ImSearchScreen(ImSearchCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    void OnEnterKey() override { SubmitForm("search"); }

    const std::vector<ImSearchHit>& Hits() const { return hits_; }
    bool IsSearching() const { return searching_; }

private:
    std::string NetworkOptions();
    std::string HitRows() const;
    std::string Progress() const;
    void OnHit(platform::Payload& payload);

    ImSearchCore& core_;
    TemplateSource templates_;
    int32_t network_;  // the network searched last, or whose screen opened the window
    std::string words_;
    bool searching_ = false;
    std::vector<ImSearchHit> hits_;
};

}  // namespace torvex
