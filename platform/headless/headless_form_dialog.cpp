#include "platform/headless/headless_form_dialog.h"

namespace torvex::platform {

int HeadlessFormDialog::RunModal(ChildWindow* /*owner*/, const std::string& title, int /*width*/,
                                 int /*height*/, const std::vector<FormControl>& controls,
                                 Listener& listener) {
    listener_ = &listener;
    title_ = title;
    controls_ = controls;
    texts_.clear();
    lists_.clear();
    ended_ = false;
    result_ = kDialogCancel;
    for (const FormControl& control : controls) {
        if (control.kind == FormControl::Kind::kList) {
            lists_[control.id] = {};
        } else {
            texts_[control.id] = control.text;
        }
    }
    listener.OnInitDialog();
    if (!ended_ && script_) {
        script_(*this);
    }
    ended_ = true;
    return result_;
}

void HeadlessFormDialog::End(int result) {
    if (!ended_) {
        ended_ = true;
        result_ = result;
    }
}

std::string HeadlessFormDialog::Text(int id) const {
    auto found = texts_.find(id);
    return found != texts_.end() ? found->second : "";
}

void HeadlessFormDialog::SetListItems(int id, const std::vector<std::string>& items) {
    lists_[id] = {items, -1};
}

void HeadlessFormDialog::SelectListItem(int id, int index) {
    List& list = lists_[id];
    list.selected = index >= 0 && index < static_cast<int>(list.items.size()) ? index : -1;
}

int HeadlessFormDialog::SelectedListItem(int id) const {
    auto found = lists_.find(id);
    return found != lists_.end() ? found->second.selected : -1;
}

std::string HeadlessFormDialog::ListItem(int id, int index) const {
    auto found = lists_.find(id);
    if (found == lists_.end() || index < 0 ||
        index >= static_cast<int>(found->second.items.size())) {
        return "";
    }
    return found->second.items[index];
}

void HeadlessFormDialog::Press(int id) {
    if (!ended_) {
        listener_->OnButton(id);
    }
}

void HeadlessFormDialog::Type(int id, const std::string& text) {
    if (!ended_) {
        texts_[id] = text;
    }
}

void HeadlessFormDialog::ChooseListItem(int id, int index) {
    if (!ended_) {
        SelectListItem(id, index);
        listener_->OnListSelect(id);
    }
}

void HeadlessFormDialog::DoubleClickListItem(int id, int index) {
    if (!ended_) {
        SelectListItem(id, index);
        listener_->OnListActivate(id);
    }
}

std::vector<std::string> HeadlessFormDialog::ListItems(int id) const {
    auto found = lists_.find(id);
    return found != lists_.end() ? found->second.items : std::vector<std::string>{};
}

}  // namespace torvex::platform
