#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/q_lock.h"
#include "presence/contact_store.h"

namespace torvex {

// The user's contact network while signed in, and the contact lock that guards it. The store is
// reached only through a guard that holds the lock for its life: a Reader looks up, a Writer
// also changes. The lock is recursive: a thread that holds a guard may take another, and the
// operations of the book that take a guard of their own may be called under one.
//
// Keys compare byte for byte ("exact") or as upper-case copies ("any case"); the first record in
// list order that matches wins. A record a guard returns is the store's, to be used only while
// the lock is held.
class ContactBook {
public:
    // What the book needs of its owner.
    class Host {
    public:
        virtual ~Host() = default;
        // The signed-in user's login.
        virtual std::string OwnLogin() const = 0;
        // How many groups the service allows; negative for no limit.
        virtual int32_t GroupLimit() const = 0;
        // The folder of the contacts' picture files, the only one whose files the book deletes.
        virtual std::string PicturesFolder() const = 0;
    };

    // Holds the contact lock from its making to its end. Movable, not copyable; a guard that was
    // moved from holds nothing and is not used again.
    class Reader {
    public:
        Reader(Reader&&) noexcept = default;
        Reader& operator=(Reader&&) noexcept = default;

        const ContactStore& Store() const { return *store_; }

        const ContactRecord* FindContactByCid(std::string_view cid) const;      // exact
        const ContactRecord* FindContactByLogin(std::string_view login) const;  // any case
        const ContactRecord* FindContactByAid(std::string_view aid) const;      // any case
        const ContactRecord* FindContactByAidExact(std::string_view aid) const;
        const ContactGroup* FindGroupById(std::string_view gid) const;     // exact
        const ContactGroup* FindGroupByName(std::string_view name) const;  // any case
        bool IsGroupEmpty(std::string_view gid) const;  // no contact has that GID; exact
        const ContactRequest* FindSentRequest(std::string_view rid) const;      // exact
        const ContactRequest* FindReceivedRequest(std::string_view rid) const;  // exact
        const ProviderAccount* FindProviderByText(std::string_view pid) const;  // exact
        // The provider entry whose id is the account's APID, exact.
        const ProviderEntry* FindProviderEntry(const ProviderAccount& account) const;
        const ProviderEntry* FindProviderEntryFor(std::string_view pid) const;
        const SipContact* FindSipContact(std::string_view cid) const;  // exact

    protected:
        explicit Reader(const ContactBook& book);

    private:
        friend class ContactBook;

        const ContactStore* store_;
        std::unique_lock<qLock> lock_;
    };

    // A Reader that may also change the store.
    class Writer : public Reader {
    public:
        Writer(Writer&&) noexcept = default;
        Writer& operator=(Writer&&) noexcept = default;

        ContactStore& Store() { return book_->store_; }

        // The look-ups of the Reader, each with its key rule, for records to change.
        ContactRecord* FindContactByCid(std::string_view cid);
        ContactRecord* FindContactByLogin(std::string_view login);
        ContactRecord* FindContactByAid(std::string_view aid);
        ContactRecord* FindContactByAidExact(std::string_view aid);
        ContactGroup* FindGroupById(std::string_view gid);
        ContactGroup* FindGroupByName(std::string_view name);
        ContactRequest* FindReceivedRequest(std::string_view rid);
        ProviderAccount* FindProviderByText(std::string_view pid);
        ProviderEntry* FindProviderEntry(const ProviderAccount& account);
        ProviderEntry* FindProviderEntryFor(std::string_view pid);
        SipContact* FindSipContact(std::string_view cid);

        void UpdateContactProfile(std::string_view login, const std::string& cid,
                                  const std::string& first_name, const std::string& last_name,
                                  const std::string& display_name, int32_t picture_id);  // any case
        // Takes every field of a refreshed record but the local picture file. By CID, exact.
        void UpdateContact(const ContactRecord& parsed);
        // A contact the service handed over: takes the place of the entry with its CID (exact) or
        // login (any case), keeping that entry's picture file, else joins the list. Added tells
        // which.
        ContactRecord& MergeContact(const ContactRecord& parsed, bool& added);
        // Deletes the contact's picture file too, when it lies in the host's picture folder.
        void RemoveContactByCid(std::string_view cid);  // exact
        // Answers the contact's CID and LoginID; its picture file stays. Exact.
        void RemoveContactByAid(std::string_view aid, std::string& cid, std::string& login);
        void RemoveGroup(std::string_view gid);  // exact

        // Delete the stored requests and take the given ones over in their order.
        void ReplaceSentRequests(RecordList<ContactRequest> requests);
        void ReplaceReceivedRequests(RecordList<ContactRequest> requests);
        void RemoveSentRequest(std::string_view rid);  // any case

        // Takes the user name, password and sign-in flag of the account with the same PID.
        void UpdateProvider(const ProviderAccount& modified);
        void RemoveProvider(std::string_view pid);  // exact
        // Appends without looking for an equal one.
        void StoreSipContact(std::string pid, std::string cid, std::string gid,
                             std::string address);
        void MoveSipContact(std::string_view cid, const std::string& gid);  // exact
        void RemoveSipContact(std::string_view cid);                        // exact

        void RemoveOfflineMessage(std::string_view mid);  // exact
        void RemoveAllOfflineMessages() { Store().offline_messages.clear(); }

    private:
        friend class ContactBook;
        explicit Writer(ContactBook& book);

        ContactBook* book_;
    };

    // The host must outlive the book.
    explicit ContactBook(std::unique_ptr<Host> host) : host_(std::move(host)) {}
    ContactBook(const ContactBook&) = delete;
    ContactBook& operator=(const ContactBook&) = delete;

    [[nodiscard]] Reader Read() const { return Reader(*this); }
    [[nodiscard]] Writer Write() { return Writer(*this); }

    // --- Operations that take a guard of their own ---

    // -1 the own login, -2 a sent request's, -3 a contact's, -4 a received request's, else 0;
    // tested in that order, any case.
    int32_t CheckAddContact(std::string_view login) const;
    // Copies of every field, the caller's to keep.
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid) const;      // exact
    std::unique_ptr<ContactRecord> CopyContactByAid(std::string_view aid) const;      // exact
    std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login) const;  // any case
    bool HasContactCid(std::string_view cid) const;                                   // any case
    bool IsContactAllowed(std::string_view cid) const;  // exists and not blocked; exact
    bool IsContactBlocked(std::string_view cid) const;  // exists and blocked; exact
    // Sets the contact's presence and answers its CID and GID. Any case.
    void SetContactPresence(std::string_view login, int32_t presence, std::string& cid,
                            std::string& gid);
    // Takes the network facts, presence and reachability of a notification, moves the contact to
    // gid and answers its CID. By the notified LoginID, any case.
    void UpdateContactFromNotify(const ContactRecord& notified, std::string& cid,
                                 const std::string& gid);

    // 1 a group has that name (exact); else 2 the group limit is reached; else 0.
    int32_t CheckAddGroup(std::string_view name) const;
    void GetGroupIdByName(std::string_view name, std::string& gid) const;  // any case
    // The empty name when no group has that GID (any case).
    void GetGroupNameById(std::string& name, std::string_view gid) const;

    void GetSentRequestLogin(std::string_view rid, std::string& login) const;  // any case
    bool HasReceivedRequest(std::string_view rid) const;                       // exact
    bool RemoveReceivedRequest(std::string_view rid);                          // exact

    // PID exact, user name any case.
    bool HasProviderAccount(std::string_view user_name, std::string_view pid) const;
    bool HasSipContact(std::string_view address, std::string_view pid) const;  // exact
    void GetSipContactCid(std::string& cid, std::string_view address,
                          std::string_view pid) const;  // exact

    // Empties the lists the session fills. Screens and engine threads walk them under the lock,
    // so they are never emptied without it.
    void Clear();

    // The lock itself, for the owner's forwarders with which tests hold it across several calls.
    // Nothing else takes it by hand.
    qLock& ContactLock() const { return lock_; }

private:
    std::unique_ptr<Host> host_;
    mutable qLock lock_;
    ContactStore store_;
};

}  // namespace torvex
