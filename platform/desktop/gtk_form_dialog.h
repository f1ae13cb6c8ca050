#pragma once

#include <memory>

#include "platform/form_dialog.h"

namespace torvex::platform {

// The form dialog as a GtkDialog whose controls sit where the form places them.
class GtkFormDialog : public FormDialog {
public:
    GtkFormDialog();
    ~GtkFormDialog() override;

    GtkFormDialog(const GtkFormDialog&) = delete;
    GtkFormDialog& operator=(const GtkFormDialog&) = delete;

    int RunModal(ChildWindow* owner, const std::string& title, int width, int height,
                 const std::vector<FormControl>& controls, Listener& listener) override;
    void End(int result) override;
    void SetText(int id, const std::string& text) override;
    std::string Text(int id) const override;
    void SetListItems(int id, const std::vector<std::string>& items) override;
    void SelectListItem(int id, int index) override;
    int SelectedListItem(int id) const override;
    std::string ListItem(int id, int index) const override;
    void SetBusy(bool busy) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
