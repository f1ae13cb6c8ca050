#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "deskshare/share_commands.h"
#include "deskshare/share_desk.h"
#include "foundation/contact_records.h"
#include "shell/screen.h"

namespace torvex {

// What the desktop share's screens ask of the core. DesktopShareScreensCore
// (app/screen_cores/) answers it for the program.
class DesktopShareCore {
public:
    virtual ~DesktopShareCore() = default;

    virtual DesktopShareView GetDesktopShare() = 0;
    // Null when there is no such contact.
    virtual std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) = 0;
    virtual void AcceptDesktopShare(int32_t choice) = 0;
    virtual void PostDesktopShareStop() = 0;
};

// What the two screens share: the contact's name and picture on the page, the frame's size,
// and the rule that closing the frame ends the request unless the share went ahead.
class DesktopShareScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    static constexpr uint32_t kFrameWidth = 650;
    static constexpr uint32_t kFrameHeight = 190;

    bool WantsScrollbars() override { return false; }
    bool CanClose() override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;

protected:
    // notice: the one notification that closes the screen.
    DesktopShareScreen(DesktopShareCore& core, TemplateSource templates, std::string notice);

    // The template with the share's contact's name and picture filled in.
    std::string Page(std::string_view template_name);
    // Ends the request now; closing the frame then asks nothing more.
    void StopAndClose();

    DesktopShareCore& core_;
    TemplateSource templates_;
    bool stop_on_close_ = true;
};

// "DSIN": a contact asks to view this desktop (DSINSERVER.HTM) or to show his or hers
// (DSINCLIENT.HTM); the user accepts or rejects.
class DsInScreen : public DesktopShareScreen {
public:
    DsInScreen(DesktopShareCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;

private:
    int32_t choice_ = DS_CHOICE_VIEWONLY;
};

// "DSWAIT": this side waits for the contact's answer; the form's button cancels.
class DsWaitScreen : public DesktopShareScreen {
public:
    DsWaitScreen(DesktopShareCore& core, TemplateSource templates);

    void Render() override;
    void OnSubmit(const FormValues& fields) override;
    // The button cancels through OnSubmit.
    bool CloseOnCancel() override { return false; }
};

}  // namespace torvex
