#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_window.h"
#include "shell/screen.h"

namespace torvex {

// What the e-mail screen asks of the core and of the contact picker. EmailScreenCore
// (app/screen_cores/) answers it for the program.
class EmailCore {
public:
    virtual ~EmailCore() = default;

    // The CIDs of the contacts the user picks to write to; nullopt when cancelled.
    virtual std::optional<std::vector<std::string>> PickRecipients(
        platform::ChildWindow* parent) = 0;
    // The account id of the contact with that CID; empty when there is none.
    virtual std::string AccountIdOf(const std::string& cid) = 0;
    // "First Last(login)," for the contact with that account id (any case); empty when none.
    virtual std::string RecipientLabel(const std::string& aid) = 0;
    virtual bool RequestSendEmail(const std::set<std::string>& to, const std::set<std::string>& cc,
                                  const std::string& subject, const std::string& message) = 0;
};

// The e-mail form ("EMAIL"): To and Cc lists of contacts, a subject and a message, which the
// service delivers to the contacts' addresses; a chat window hands it its transcript as the
// message ("EMAILDATA"). A mail that cannot go (no recipient, refused, or not signed in) says so
// and stays on the screen as it was. Names and typed texts are escaped in the page.
class EmailScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    EmailScreen(EmailCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    // Enter in a single-line field sends the form, as its button does.
    bool LeavesEnterToPage() const override { return true; }

    const std::set<std::string>& To() const { return to_; }
    const std::set<std::string>& Cc() const { return cc_; }

private:
    std::string Template(std::string_view name) const;
    std::string Labels(const std::set<std::string>& aids) const;
    void AddRecipients(std::set<std::string>& list);

    EmailCore& core_;
    TemplateSource templates_;
    std::set<std::string> to_;
    std::set<std::string> cc_;
    std::string subject_;
    std::string message_;
    bool sending_ = false;
    // A box waits for the user in a loop of its own, in which the program may end, and the
    // screen with it: what comes after a box looks here first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvex
