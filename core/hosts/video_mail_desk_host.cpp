/*
 * Forwards the video-mail desk's requests to the service client, moving the body instead of
 * copying it.
 */
#include "core/hosts/video_mail_desk_host.h"

#include <utility>

#include "service/service_client.h"

namespace torvex {

void VideoMailDeskHost::SendServiceRequest(WebRequestType type, std::string body) {
    service_.SendRequest(type, std::move(body));
}

}  // namespace torvex
