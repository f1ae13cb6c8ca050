#include "platform/desktop/toolkit_runs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

namespace torvex::platform {
namespace {

// Innermost last.
std::vector<ToolkitRun*>& Runs() {
    static std::vector<ToolkitRun*> runs;
    return runs;
}

}  // namespace

ToolkitRun::ToolkitRun(std::function<void()> close) : close_(std::move(close)) {
    Runs().push_back(this);
}

ToolkitRun::~ToolkitRun() {
    std::vector<ToolkitRun*>& runs = Runs();
    runs.erase(std::remove(runs.begin(), runs.end(), this), runs.end());
}

std::size_t ToolkitRun::Going() {
    return Runs().size();
}

void ToolkitRun::CloseFrom(std::size_t mark) {
    // A closing run may end others or itself before this returns; the list is read afresh.
    for (std::size_t index = Runs().size(); index > mark; --index) {
        if (index > Runs().size()) {
            continue;
        }
        ToolkitRun* run = Runs()[index - 1];
        if (!run->closed_) {
            run->closed_ = true;
            run->close_();
        }
    }
}

int RunDialog(GtkWidget* dialog) {
    const ToolkitRun run(
        [dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT); });
    return gtk_dialog_run(GTK_DIALOG(dialog));
}

}  // namespace torvex::platform
