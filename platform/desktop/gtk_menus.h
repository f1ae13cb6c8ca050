#pragma once

#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/popup_menu.h"

typedef struct _GtkWidget GtkWidget;

namespace torvex::platform {

// Called with the command of the entry the user activated.
using MenuChosen = void (*)(uint32_t command, void* data);

// A GTK menu bar (bar) or menu of the entries, shown; activating an entry calls chosen.
GtkWidget* BuildGtkMenu(const std::vector<MenuItem>& items, bool bar, MenuChosen chosen,
                        void* data);

// A GtkMenu popped up at the point, run in a nested loop until it closes.
class DesktopPopupMenu : public PopupMenu {
public:
    uint32_t Track(const std::vector<MenuItem>& items, ScreenPoint where,
                   ChildWindow* owner) override;
    uint32_t TrackAtPointer(const std::vector<MenuItem>& items, ChildWindow* owner) override;
};

}  // namespace torvex::platform
