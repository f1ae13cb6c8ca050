#pragma once

#include <cstddef>
#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace torvex::platform {

// A loop of the toolkit's own that waits for the user inside one of the program's loops: an open
// popup menu's, a dialog's. The program's loop around it cannot return before it does, so when
// the program's outermost loop is told to end, the runs begun inside it are closed first,
// innermost first; else the program's end would wait for someone to close a menu. Loop thread
// only.
class ToolkitRun {
public:
    // close ends the run as the user's Escape would; it may be called more than once.
    explicit ToolkitRun(std::function<void()> close);
    ~ToolkitRun();

    ToolkitRun(const ToolkitRun&) = delete;
    ToolkitRun& operator=(const ToolkitRun&) = delete;

    // How many runs are going on now: what a loop that starts now notes, to close later the
    // runs begun after it.
    static std::size_t Going();
    // Closes every run begun once `mark` runs were going on.
    static void CloseFrom(std::size_t mark);

private:
    std::function<void()> close_;
    bool closed_ = false;
};

// gtk_dialog_run, as a run that the end of the loop around it closes; a dialog closed that way
// answers GTK_RESPONSE_DELETE_EVENT, as one the user closed.
int RunDialog(GtkWidget* dialog);

}  // namespace torvex::platform
