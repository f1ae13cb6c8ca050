#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "presence/contact_store.h"
#include "shell/screen.h"

namespace torvex {

// What the offline-messages screen asks of the core. OfflineMsgScreenCore (app/screen_cores/)
// answers it for the program.
class OfflineMessagesCore {
public:
    virtual ~OfflineMessagesCore() = default;

    // Copies of the stored messages in list order, taken under the contact lock.
    virtual std::vector<OfflineMessage> CopyOfflineMessages() = 0;
    virtual void PostDeleteOfflineMessage(const std::string& mid) = 0;
    virtual void PostDeleteAllOfflineMessages() = 0;
};

// The message of an offline message as the page shows it: the sender's rich text with its last
// group closed on plain text, as an HTML fragment in which everything the sender wrote is escaped;
// a text that is no rich text shows as it is, escaped.
std::string OfflineMessageHtml(std::string_view text);

// The messages contacts left while the user was offline ("OFFLINEMSG"): sender, message and date
// of each, deleting one or all of them.
class OfflineMsgScreen : public Screen {
public:
    // out = the named page template, "" when there is none.
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    OfflineMsgScreen(OfflineMessagesCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;

private:
    std::string Template(std::string_view name) const;

    OfflineMessagesCore& core_;
    TemplateSource templates_;
};

}  // namespace torvex
