#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_chooser.h"

typedef struct _GtkWidget GtkWidget;

namespace torvex::platform {

// The GTK file dialogs, run modally in a nested main loop. GTK keeps a little of every file
// dialog made and destroyed for good, so there is one dialog for opening and one for saving, each
// made the first time it is asked for and kept; every time it shows it is set afresh to what that
// choice asks for. A kept dialog that was destroyed under the program is made again.
class DesktopFileChooser : public FileChooser {
public:
    DesktopFileChooser() = default;
    ~DesktopFileChooser() override;

    DesktopFileChooser(const DesktopFileChooser&) = delete;
    DesktopFileChooser& operator=(const DesktopFileChooser&) = delete;

    std::optional<std::string> ChooseFileToOpen(ChildWindow* owner,
                                                const std::string& title) override;
    std::optional<std::string> ChooseFilteredFileToOpen(ChildWindow* owner,
                                                        const std::string& title,
                                                        const FileFilter& filter) override;
    std::vector<std::string> ChooseFilesToOpen(ChildWindow* owner, const std::string& title,
                                               const FileFilter& filter) override;
    std::optional<std::string> ChooseFileToSave(ChildWindow* owner, const std::string& title,
                                                const std::string& suggested_name,
                                                const std::string& default_extension,
                                                const FileFilter& filter) override;

private:
    enum class Mode { kOpenOne, kOpenMany, kSave };

    // The chosen paths; empty when the user cancelled. The suggested name is a saving dialog's.
    std::vector<std::string> Run(ChildWindow* owner, const std::string& title,
                                 const FileFilter& filter, Mode mode,
                                 const std::string& suggested_name = {});
    std::optional<std::string> RunForOne(ChildWindow* owner, const std::string& title,
                                         const FileFilter& filter, Mode mode,
                                         const std::string& suggested_name = {});
    // The kept dialog for saving or for opening, made now if there is none.
    GtkWidget* KeptDialog(bool save);

    GtkWidget* open_dialog_ = nullptr;
    GtkWidget* save_dialog_ = nullptr;
};

}  // namespace torvex::platform
