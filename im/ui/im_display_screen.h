#pragma once

#include <cstdint>

#include "shell/screen.h"

namespace torvex {

// TODO(scaffold): the screen of another IM network's contact list, built by the IM work. Only
// what the main window's tab switch sets is declared here.
class ImDisplayScreen : public Screen {
public:
    // 1 to 4: the network the screen shows, set before the screen is attached.
    void SetNetworkType(int32_t type) { network_type_ = type; }
    int32_t NetworkType() const { return network_type_; }

protected:
    int32_t network_type_ = 0;
};

}  // namespace torvex
