#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "services/ui/email_screen.h"

namespace torvex {

class AppCore;
class ContactPicker;

// The e-mail screen's view of the hub and of the contact picker.
class EmailScreenCore : public EmailCore {
public:
    // Both must outlive this.
    EmailScreenCore(AppCore& core, ContactPicker& picker);

    std::optional<std::vector<std::string>> PickRecipients(platform::ChildWindow* parent) override;
    std::string AccountIdOf(const std::string& cid) override;
    std::string RecipientLabel(const std::string& aid) override;
    bool RequestSendEmail(const std::set<std::string>& to, const std::set<std::string>& cc,
                          const std::string& subject, const std::string& message) override;

private:
    SubsystemRefs desks_;
    ContactPicker& picker_;
};

}  // namespace torvex
