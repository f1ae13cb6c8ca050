/*
 * Moves custom pictures between the user, the service and the contacts. The posting methods queue
 * commands; the worker thread's handlers turn these into service requests or peer messages, and
 * the reply methods apply the answers. An upload's text travels with its request as the tag and
 * returns as the reply's data, so the desk need not store it. Base64 has two forms here: on the
 * wire "+" is written "_", and it is turned back before a picture is saved or decoded. Contact
 * picture paths live in the contact book and are read and changed under its lock.
 */
#include "presence/picture_desk.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "commands/command_table.h"
#include "foundation/base64_file.h"
#include "foundation/text_helpers.h"
#include "presence/contact_answers.h"
#include "presence/peer_document.h"
#include "presence/peer_message_commands.h"
#include "presence/peer_pictures.h"
#include "presence/picture_commands.h"
#include "service/form_body.h"
#include "service/get_pictures_command.h"
#include "service/service_answer.h"
#include "service/web_operations.h"

namespace torvex {
namespace {

// The own presence that means hidden.
constexpr uint32_t kHiddenPresence = 4;

// The picture file as base64 text, one line feed after each full line of 76 characters; empty
// when the file cannot be read.
std::string EncodePictureFile(const std::string& path) {
    // The encoder works from file to file, so the text passes through a staged file next to the
    // picture.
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
    // The source goes even when encoding failed, so callers must hand over a copy they can spare.
    std::filesystem::remove(path, ignored);
    return text;
}

// The picture text goes in as the command carries it, with "_" for "+"; the receiving side's
// StorePeerPicture turns it back.
std::string Document(const PictureChangeCommand& command, const std::string& aid) {
    if (command.remove != 0) {
        return "<torvex><DelCustomPic><AID>" + aid + "</AID></DelCustomPic></torvex>";
    }
    return "<torvex><SetCustomPic><AID>" + aid + "</AID><PID>" + command.pid + "</PID><D>" +
           command.data + "</D></SetCustomPic></torvex>";
}

}  // namespace

// Either sign is enough: the profile's hidden flag or the hidden presence. The announcing methods
// ask this when they post, not when the command is carried out.
bool PictureDesk::IsHidden() const {
    return host_->OwnProfile().hidden != 0 || host_->OwnPresence() == kHiddenPresence;
}

void PictureDesk::UploadPicture(const std::string& path) {
    host_->Post(std::make_unique<UploadPictureCommand>(path));
}

void PictureDesk::DeletePicture() {
    host_->Post(std::make_unique<DeletePictureCommand>());
}

void PictureDesk::AnnouncePictureSet(const std::string& pid, const std::string& data) {
    if (!IsHidden()) {
        host_->Post(std::make_unique<PictureChangeCommand>(pid, data, 0));
    }
}

void PictureDesk::AnnouncePictureDeleted() {
    if (!IsHidden()) {
        host_->Post(std::make_unique<PictureChangeCommand>("", "", 1));
    }
}

void PictureDesk::RequestCustomPictures(const std::vector<std::string>& aids) {
    std::string joined;
    for (const std::string& aid : aids) {
        // The comma follows the last id as well: "12" and "34" become "12,34,".
        joined += aid + ",";
    }
    host_->Post(std::make_unique<GetPicturesCommand>(std::move(joined)));
}

void PictureDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_UPLOAD_PICTURE, *this, &PictureDesk::OnUploadPicture);
    table.Register(CMD_DELETE_PICTURE, *this, &PictureDesk::OnDeletePicture);
    table.Register(CMD_SEND_PICTURE_CHANGE, *this, &PictureDesk::OnSendPictureChange);
    table.Register(CMD_GET_PICTURES, *this, &PictureDesk::OnGetPictures);
}

void PictureDesk::OnUploadPicture(UploadPictureCommand& command) {
    std::string text = EncodePictureFile(command.path);
    // The same changed text serves as the form field and as the tag, so OnUploadPictureReply can
    // announce it as it stands.
    ReplaceAll(text, "+", "_");
    const AccountProfile& own = host_->OwnProfile();
    const std::string body =
        FormBody().Add("sid", own.sid).Add("aid", own.aid).Add("picdata", text).Text();
    if (!host_->StartServiceOperation(WEB_UPLOAD_PICTURE, body, 0, text)) {
        host_->ReportResult(false, 999, WEB_UPLOAD_PICTURE);
    }
}

void PictureDesk::OnDeletePicture(DeletePictureCommand& /*command*/) {
    const AccountProfile& own = host_->OwnProfile();
    const std::string body = FormBody().Add("sid", own.sid).Add("aid", own.aid).Text();
    if (!host_->StartServiceOperation(WEB_DELETE_PICTURE, body, 0, {})) {
        host_->ReportResult(false, 999, WEB_UPLOAD_PICTURE);
    }
}

void PictureDesk::OnGetPictures(GetPicturesCommand& command) {
    const std::string body =
        FormBody().Add("sid", host_->OwnProfile().sid).Add("aids", command.aids).Text();
    host_->StartServiceOperation(WEB_GET_PICTURES, body, 0, {});
}

void PictureDesk::OnSendPictureChange(PictureChangeCommand& command) {
    const std::string document = Document(command, host_->OwnProfile().aid);
    // The document is offered to every contact in the book; the host passes over those who may not
    // or cannot be reached. The reader lives through the loop because the records are handed over
    // by reference.
    const ContactBook::Reader contacts = contacts_.Read();
    for (const auto& contact : contacts.Store().contacts) {
        host_->SendPeerMessageTo(*contact, document);
    }
}

bool PictureDesk::OnUploadPictureReply(const std::string& answer, const std::string& data) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    // Kept apart from the walk's own result, which is not used here. An answer with neither err
    // nor CP leaves it true and changes nothing.
    bool ok = true;
    document.Root().Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == "err") {
            ok = false;
            return false;
        }
        if (name != "CP") {
            return true;
        }
        // The service assigns the id in its answer; without one the picture can be neither
        // announced nor saved under a name.
        const std::string pid = ReadAnswerFields(child).Get("PID");
        if (pid.empty()) {
            ok = false;
            return false;
        }
        AnnouncePictureSet(pid, data);
        // Contacts get the wire form, while the own file needs real base64: "QUJ_ RA==" is saved
        // as "QUJ+", a line feed and "RA==".
        std::string text = data;
        ReplaceAll(text, "_", "+");
        ReplaceAll(text, " ", "\n");
        host_->SaveCustomPicture(pid, text);
        return true;
    });
    return ok;
}

bool PictureDesk::OnDeletePictureReply(const std::string& answer) {
    ServiceAnswer document;
    // An unreadable or refusing answer leaves the own picture and the contacts' view as they were;
    // the file is dropped only once the service has agreed.
    if (!document.Parse(answer) || HasRefusal(document.Root())) {
        return false;
    }
    host_->DropOwnPicture();
    AnnouncePictureDeleted();
    return true;
}

bool PictureDesk::OnGetPicturesReply(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    // One writer covers the whole walk and is passed on, so StoreContactPicture must not take the
    // lock itself. Parsing is done before the lock is taken.
    ContactBook::Writer contacts = contacts_.Write();
    return document.Root().Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == "err") {
            return false;
        }
        // Matches by prefix, so a longer name beginning with "CCP" is taken too.
        if (name.starts_with("CCP")) {
            StoreContactPicture(contacts, child);
        }
        return true;
    });
}

void PictureDesk::StoreContactPicture(ContactBook::Writer& contacts, const AnswerNode& element) {
    // The service writes base64's "+" as "_" and its line feeds as blanks.
    std::string data = LastChildValue(element, "D");
    ReplaceAll(data, "_", "+");
    ReplaceAll(data, " ", "\n");
    ContactRecord* contact = contacts.FindContactByAidExact(LastChildValue(element, "AID"));
    const std::string folder = host_->PicturesFolder();
    const std::string path = ServicePictureFile(folder, LastChildValue(element, "PID"));
    // Both are checked before a file is touched, so an unknown contact or an id that is not a
    // short run of digits leaves nothing on disk.
    if (contact == nullptr || path.empty()) {
        return;
    }
    // The decoder reads from a file, so the text is written out first. The block below ends the
    // stream's life, which flushes and closes it before decoding starts.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            // Without the temporary file the contact keeps the picture it had.
            return;
        }
        out << data;
    }
    Base64DecodeFile(temporary, path);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // Only a file of our own picture folder is ours to delete.
    if (!contact->picture_path.empty() && contact->picture_path != path &&
        std::filesystem::path(contact->picture_path).parent_path() == folder) {
        std::filesystem::remove(contact->picture_path, ignored);
    }
    contact->picture_path = path;
}

// The file is written with the contact lock free, so that neither a slow disk nor a fault keeps
// the user interface waiting for it: the contact's picture path is copied out, the files are
// changed, and the new path is put back.
void PictureDesk::OnPeerPicture(const PeerElement& element, bool removed) {
    const std::filesystem::path folder = host_->PicturesFolder();
    const std::string& aid = element.Field("AID");
    // Tells an unknown contact (no value) from a known one without a picture (an empty path). For
    // an unknown contact no file is touched and success is reported.
    std::optional<std::string> picture_path;
    // The reader belongs to the if statement, so the lock is released at its end, before the disk
    // work below.
    if (const ContactBook::Reader contacts = contacts_.Read();
        const ContactRecord* contact = contacts.FindContactByAid(aid)) {
        picture_path = contact->picture_path;
    }
    bool stored = true;
    if (picture_path) {
        if (removed) {
            RemovePeerPicture(folder, *picture_path);
        } else {
            stored =
                StorePeerPicture(folder, element.Field("PID"), element.Field("D"), *picture_path);
        }
    }
    // After a failed store the book is left alone and the contact keeps its former path. The
    // contact is looked up afresh, since the earlier pointer ended with its reader.
    if (picture_path && stored) {
        ContactBook::Writer contacts = contacts_.Write();
        if (ContactRecord* contact = contacts.FindContactByAid(aid)) {
            contact->picture_path = std::move(*picture_path);
        } else {
            // The contact went meanwhile: nobody would ever delete the new file.
            RemovePeerPicture(folder, *picture_path);
        }
    }
    // Reported after the writer above has gone out of scope, so the contact lock is no longer held
    // by this method.
    host_->ReportResult(stored, 0, kReportPeerPictureChanged);
}

}  // namespace torvex
