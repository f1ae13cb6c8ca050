// The pictures the core asks for, and the registration of the picture commands and answers.

#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/web_answer_table.h"
#include "presence/picture_commands.h"
#include "service/get_pictures_command.h"
#include "service/web_operations.h"

namespace torvex {

void RegisterPictureAnswerReaders(WebAnswerTable& table, AppCore& core) {
    table.Register(WEB_UPLOAD_PICTURE, [&core](const WebAnswer& answer, int32_t&) {
        return core.OnUploadPictureReply(answer.text, answer.tag);
    });
    table.Register(WEB_DELETE_PICTURE, [&core](const WebAnswer& answer, int32_t&) {
        return core.OnDeletePictureReply(answer.text);
    });
    table.Register(WEB_GET_PICTURES, [&core](const WebAnswer& answer, int32_t&) {
        return core.OnGetPicturesReply(answer.text);
    });
}

void AppCore::RequestCustomPictures(const std::vector<std::string>& aids) {
    pictures_.RequestCustomPictures(aids);
}

}  // namespace torvex
