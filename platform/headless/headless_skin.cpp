#include "platform/headless/headless_skin.h"

namespace torvex::platform {

bool HeadlessSkin::LoadSkin(std::string_view name) {
    if (!resources_.Find("SKIN", name)) {
        return false;
    }
    loaded_ = name;
    return true;
}

}  // namespace torvex::platform
