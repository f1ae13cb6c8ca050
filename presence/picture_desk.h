#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/contact_records.h"
#include "presence/contact_book.h"
#include "service/subsystem_host.h"

namespace torvex {

class AnswerNode;
class CommandTable;
class DeletePictureCommand;
class GetPicturesCommand;
struct PeerElement;
class PictureChangeCommand;
class UploadPictureCommand;

// The custom pictures: the user's own, uploaded to the service and announced to the contacts,
// and the contacts', fetched from the service or announced by their owners in peer messages.
// The desk keeps no state of its own: the own picture file is the profile's, the contacts' files
// are named in the contact book, whose lock is taken for each look-up and change.
class PictureDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The signed-in user's presence.
        virtual uint32_t OwnPresence() const = 0;
        // Starts one request of the service's operations on the operation's path of that index,
        // its answer coming back with the tag; false when it cannot start.
        virtual bool StartServiceOperation(int32_t type, std::string body, size_t path,
                                           std::string tag) = 0;
        // Writes the own picture of that id from its base64 text and makes it the own picture.
        virtual void SaveCustomPicture(const std::string& picture_id, const std::string& data) = 0;
        // Deletes the own picture file and forgets it.
        virtual void DropOwnPicture() = 0;
        // Sends one peer document to the contact when it may and can be reached. Worker thread.
        virtual void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) = 0;
        // The folder of the contacts' picture files.
        virtual std::string PicturesFolder() const = 0;
    };

    // The book must outlive the desk.
    PictureDesk(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    PictureDesk(const PictureDesk&) = delete;
    PictureDesk& operator=(const PictureDesk&) = delete;

    // --- The posters; each posts its command, nothing without a worker. Any thread.

    // The picture file is deleted once read.
    void UploadPicture(const std::string& path);
    void DeletePicture();
    // Tell the contacts who can be reached now; nothing while hidden.
    void AnnouncePictureSet(const std::string& pid, const std::string& data);
    void AnnouncePictureDeleted();
    // Asks the service for the pictures of the contacts of those account ids.
    void RequestCustomPictures(const std::vector<std::string>& aids);

    // --- Worker thread

    // Makes the four below the handlers of their commands.
    void RegisterCommands(CommandTable& table);
    void OnUploadPicture(UploadPictureCommand& command);
    void OnDeletePicture(DeletePictureCommand& command);
    void OnSendPictureChange(PictureChangeCommand& command);
    void OnGetPictures(GetPicturesCommand& command);
    // The answers; each true on success. data is the picture text as it was uploaded.
    bool OnUploadPictureReply(const std::string& answer, const std::string& data);
    bool OnDeletePictureReply(const std::string& answer);
    bool OnGetPicturesReply(const std::string& answer);
    // Writes the picture a CCP element of a service answer carries as its contact's picture file;
    // a former file of the pictures folder is removed. Nothing for an unknown contact or an id
    // that names no file, or when the file cannot be written.
    void StoreContactPicture(ContactBook::Writer& contacts, const AnswerNode& element);
    // A contact's SetCustomPic (removed false) or DelCustomPic peer message, whose writer was
    // checked to be its sender: the contact of the element's AID takes the picture or loses it,
    // and the user interface hears whether the file was stored.
    void OnPeerPicture(const PeerElement& element, bool removed);

private:
    bool IsHidden() const;

    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
};

}  // namespace torvex
