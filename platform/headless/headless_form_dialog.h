#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/form_dialog.h"

namespace torvex::platform {

// A display-free modal dialog: RunModal runs the script, in which a test looks at the controls
// and acts as the user; a dialog still open when the script returns is closed as by its close
// button.
class HeadlessFormDialog : public FormDialog {
public:
    using Script = std::function<void(HeadlessFormDialog&)>;

    explicit HeadlessFormDialog(Script script) : script_(std::move(script)) {}

    int RunModal(ChildWindow* owner, const std::string& title, int width, int height,
                 const std::vector<FormControl>& controls, Listener& listener) override;
    void End(int result) override;
    void SetText(int id, const std::string& text) override { texts_[id] = text; }
    std::string Text(int id) const override;
    void SetListItems(int id, const std::vector<std::string>& items) override;
    void SelectListItem(int id, int index) override;
    int SelectedListItem(int id) const override;
    std::string ListItem(int id, int index) const override;
    void SetBusy(bool /*busy*/) override {}  // no pointer to show

    // What the user does; each is ignored once the dialog has ended.
    void Press(int id);
    void Type(int id, const std::string& text);
    void ChooseListItem(int id, int index);
    void DoubleClickListItem(int id, int index);

    const std::string& Title() const { return title_; }
    const std::vector<FormControl>& Controls() const { return controls_; }
    std::vector<std::string> ListItems(int id) const;

private:
    struct List {
        std::vector<std::string> items;
        int selected = -1;
    };

    Script script_;
    Listener* listener_ = nullptr;
    std::string title_;
    std::vector<FormControl> controls_;
    std::map<int, std::string> texts_;
    std::map<int, List> lists_;
    bool ended_ = false;
    int result_ = kDialogCancel;
};

}  // namespace torvex::platform
