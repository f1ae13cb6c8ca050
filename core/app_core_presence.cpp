// The path of the peer messages to a contact, and the commands posted to the worker.

#include <memory>
#include <utility>

#include "core/app_core.h"
#include "presence/peer_path.h"

namespace torvex {

int32_t AppCore::ChoosePeerPath(const ContactRecord& contact) const {
    return torvex::ChoosePeerPath(contact.nat_ip, own_address_.nat_ip);
}

bool AppCore::Post(std::unique_ptr<CoreCommand> command) {
    CommandWorker* worker = Worker();
    return worker != nullptr && worker->Post(std::move(command));
}

}  // namespace torvex
