/*
 * Serves the picture desk from three sides: the hub for presence, pictures and peer messages, the
 * service client for operations, and the hub's own profile, which it changes directly.
 */
#include "core/hosts/picture_desk_host.h"

#include <filesystem>
#include <system_error>

#include "core/app_core.h"
#include "service/service_client.h"

namespace torvex {

uint32_t PictureDeskHost::OwnPresence() const {
    return hub_.OwnPresence();
}

bool PictureDeskHost::StartServiceOperation(int32_t type, std::string body, size_t path,
                                            std::string tag) {
    return service_.StartOperation(type, std::move(body), path, std::move(tag));
}

void PictureDeskHost::SaveCustomPicture(const std::string& picture_id, const std::string& data) {
    hub_.SaveCustomPicture(picture_id, data);
}

// The error-code form of remove keeps a missing or locked file from throwing. The name is cleared
// whether or not the file went, so a second call does nothing and the profile no longer points to
// the picture.
void PictureDeskHost::DropOwnPicture() {
    if (!own_profile_.picture_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(own_profile_.picture_file, ignored);
        own_profile_.picture_file.clear();
    }
}

void PictureDeskHost::SendPeerMessageTo(const ContactRecord& contact, const std::string& body) {
    hub_.SendPeerMessageTo(contact, body);
}

std::string PictureDeskHost::PicturesFolder() const {
    return hub_.ContactPicturesFolder();
}

}  // namespace torvex
