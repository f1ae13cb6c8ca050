/*
 * Passes the follow-up steps of the contact answers on to three places: the picture desk stores a
 * picture, the peer notifier handles notices about contact requests and fetched contacts, and the
 * hub takes the rest. Nothing is decided or kept here, so the results of UnlinkAddressEntries and
 * SetRingTone are the hub's own.
 */
#include "core/hosts/contact_answers_host.h"

#include <utility>

#include "core/app_core.h"
#include "presence/peer_notifier.h"
#include "presence/picture_desk.h"

namespace torvex {

void ContactAnswersHost::AddRelayRoutes(const ContactRecord& contact, int32_t port) {
    hub_.AddRelayRoutes(contact, port);
}

void ContactAnswersHost::RemoveRelayRoutes(const std::string& login) {
    hub_.RemoveRelayRoutes(login);
}

void ContactAnswersHost::StoreContactPicture(ContactBook::Writer& contacts,
                                             const AnswerNode& element) {
    // Goes straight to the picture desk with the caller's own writer; no second one is opened
    // here.
    pictures_.StoreContactPicture(contacts, element);
}

void ContactAnswersHost::CheckContactPicture(ContactBook::Writer& contacts,
                                             const AnswerNode& element,
                                             std::vector<std::string>& to_fetch) {
    // to_fetch is the caller's list, passed on by reference, so that whatever the hub puts in it
    // reaches the caller.
    hub_.CheckContactPicture(contacts, element, to_fetch);
}

void ContactAnswersHost::RequestCustomPictures(const std::vector<std::string>& aids) {
    hub_.RequestCustomPictures(aids);
}

void ContactAnswersHost::EndCallsWithContact(const std::string& cid) {
    hub_.EndCallsWithContact(cid);
}

void ContactAnswersHost::CancelFileTransfersWith(const std::string& aid) {
    hub_.CancelFileTransfersWith(aid);
}

void ContactAnswersHost::StopDesktopShareWithPeer(const std::string& cid) {
    hub_.StopDesktopShareWithPeer(cid);
}

bool ContactAnswersHost::UnlinkAddressEntries(const std::string& cid) {
    return hub_.UnlinkAddressEntries(cid);
}

bool ContactAnswersHost::SetRingTone(const std::string& login, const std::string& file) {
    return hub_.SetRingTone(login, file);
}

void ContactAnswersHost::NotifyPeerSignIn(const std::string& cid, uint8_t blocked) {
    hub_.NotifyPeerSignIn(cid, blocked);
}

void ContactAnswersHost::NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> former) {
    // The record's ownership goes through former to the hub; the caller has given it up.
    hub_.NotifyPeerContactDeleted(std::move(former));
}

void ContactAnswersHost::NotifyContactOfSelf(const std::string& cid) {
    hub_.NotifyContactOfSelf(cid);
}

// Allow, deny and cancel notices go to the notifier directly, while those for sign-in, deletion
// and the user's own state go through the hub.
void ContactAnswersHost::NotifyPeerAllow(const std::string& rid, const std::string& cid) {
    notifier_.NotifyPeerAllow(rid, cid);
}

void ContactAnswersHost::NotifyPeerDeny(const std::string& rid,
                                        std::unique_ptr<ContactRecord> requester) {
    // rid is only lent for the call, but the requester's record is handed over for good.
    notifier_.NotifyPeerDeny(rid, std::move(requester));
}

void ContactAnswersHost::NotifyPeerCancelPending(std::unique_ptr<ContactRequest> request) {
    notifier_.NotifyPeerCancelPending(std::move(request));
}

void ContactAnswersHost::OnContactFetched(const std::string& login) {
    notifier_.OnContactFetched(login);
}

}  // namespace torvex
