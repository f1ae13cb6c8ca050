#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/command_table.h"
#include "core/foundation/base64_file.h"
#include "core/foundation/text_helpers.h"
#include "core/web_answer_table.h"
#include "platform/log.h"
#include "presence/picture_commands.h"
#include "service/form_body.h"
#include "service/get_pictures_command.h"
#include "service/service_answer.h"
#include "service/web_operations.h"

namespace torvex {
namespace {

// The picture file as base64 text, one line feed after each full line of 76 characters; empty
// when the file cannot be read.
std::string EncodePictureFile(const std::string& path) {
    const std::string staged = path + ".tmp";
    std::string text;
    if (Base64EncodeFile(path, staged) == 0) {
        std::ifstream in(staged, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        ReplaceAll(text, "\r\n", "\n");
    }
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    std::filesystem::remove(path, ignored);
    return text;
}

std::string Document(const PictureChangeCommand& command, const std::string& aid) {
    if (command.remove != 0) {
        return "<torvex><DelCustomPic><AID>" + aid + "</AID></DelCustomPic></torvex>";
    }
    return "<torvex><SetCustomPic><AID>" + aid + "</AID><PID>" + command.pid + "</PID><D>" +
           command.data + "</D></SetCustomPic></torvex>";
}

}  // namespace

void RegisterPictureCommands(CommandTable& table) {
    table.Register(CMD_UPLOAD_PICTURE, &AppCore::OnUploadPicture);
    table.Register(CMD_DELETE_PICTURE, &AppCore::OnDeletePicture);
    table.Register(CMD_SEND_PICTURE_CHANGE, &AppCore::OnSendPictureChange);
    table.Register(CMD_GET_PICTURES, &AppCore::OnGetPictures);
}

void RegisterPictureAnswerReaders(WebAnswerTable& table) {
    table.Register(WEB_UPLOAD_PICTURE, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.OnUploadPictureReply(answer.text, answer.tag);
    });
    table.Register(WEB_DELETE_PICTURE, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.OnDeletePictureReply(answer.text);
    });
    table.Register(WEB_GET_PICTURES, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.OnGetPicturesReply(answer.text);
    });
}

void AppCore::UploadPicture(const std::string& path) {
    if (worker_) {
        worker_->Post(std::make_unique<UploadPictureCommand>(path));
    }
}

void AppCore::DeletePicture() {
    if (worker_) {
        worker_->Post(std::make_unique<DeletePictureCommand>());
    }
}

void AppCore::AnnouncePictureSet(const std::string& pid, const std::string& data) {
    if (worker_ && !IsHidden()) {
        worker_->Post(std::make_unique<PictureChangeCommand>(pid, data, 0));
    }
}

void AppCore::AnnouncePictureDeleted() {
    if (worker_ && !IsHidden()) {
        worker_->Post(std::make_unique<PictureChangeCommand>("", "", 1));
    }
}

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

void AppCore::OnUploadPicture(UploadPictureCommand& command) {
    std::string text = EncodePictureFile(command.path);
    ReplaceAll(text, "+", "_");
    const std::string body = FormBody()
                                 .Add("sid", own_profile_.sid)
                                 .Add("aid", own_profile_.aid)
                                 .Add("picdata", text)
                                 .Text();
    if (!StartServiceOperation(WEB_UPLOAD_PICTURE, body, 0, text)) {
        ReportResult(false, 999, WEB_UPLOAD_PICTURE);
    }
}

void AppCore::OnDeletePicture(DeletePictureCommand& /*command*/) {
    const std::string body =
        FormBody().Add("sid", own_profile_.sid).Add("aid", own_profile_.aid).Text();
    if (!StartServiceOperation(WEB_DELETE_PICTURE, body)) {
        ReportResult(false, 999, WEB_UPLOAD_PICTURE);
    }
}

void AppCore::OnGetPictures(GetPicturesCommand& command) {
    const std::string body =
        FormBody().Add("sid", own_profile_.sid).Add("aids", command.aids).Text();
    StartServiceOperation(WEB_GET_PICTURES, body);
}

void AppCore::OnSendPictureChange(PictureChangeCommand& command) {
    const std::string document = Document(command, own_profile_.aid);
    const ContactBook::Reader contacts = contacts_.Read();
    for (const auto& contact : contacts.Store().contacts) {
        SendPeerMessageTo(*contact, document);
    }
}

bool AppCore::OnUploadPictureReply(const std::string& answer, const std::string& data) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    bool ok = true;
    document.Root().Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == "err") {
            ok = false;
            return false;
        }
        if (name != "CP") {
            return true;
        }
        const std::string pid = ReadAnswerFields(child).Get("PID");
        if (pid.empty()) {
            ok = false;
            return false;
        }
        AnnouncePictureSet(pid, data);
        std::string text = data;
        ReplaceAll(text, "_", "+");
        ReplaceAll(text, " ", "\n");
        SaveCustomPicture(pid, text);
        return true;
    });
    return ok;
}

bool AppCore::OnDeletePictureReply(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer) || HasRefusal(document.Root())) {
        return false;
    }
    if (!own_profile_.picture_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(own_profile_.picture_file, ignored);
        own_profile_.picture_file.clear();
    }
    AnnouncePictureDeleted();
    return true;
}

bool AppCore::OnGetPicturesReply(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    ContactBook::Writer contacts = contacts_.Write();
    return document.Root().Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == "err") {
            return false;
        }
        if (name.starts_with("CCP")) {
            StoreContactPicture(contacts, child);
        }
        return true;
    });
}

}  // namespace torvex
