#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "service/get_pictures_command.h"

namespace torvex {

void AppCore::RequestCustomPictures(const std::vector<std::string>& aids) {
    if (!worker_) {
        return;
    }
    std::string joined;
    for (const std::string& aid : aids) {
        joined += aid + ",";
    }
    worker_->Post(std::make_unique<GetPicturesCommand>(std::move(joined)));
}

}  // namespace torvex
