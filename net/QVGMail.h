#pragma once
// The store of contacts and authored e-mails behind the mail feature. This platform sends no mail:
// QVGMailWin32 answers every operation with 0, the unassigned identifier, none or nothing, and the
// script mail functions never reach it. One process-wide object, made on first use.
#include "core/UID.h"

#include <cstdint>
#include <map>

struct QVGContact {
    int32_t mId = UID::kUninitializedID;
};

struct QVGAuthoredEmail {
    int32_t mId = UID::kUninitializedID;
};

class QVGMail : public UID::Generator {
public:
    QVGMail() = default;
    // Deletes every authored e-mail, then every contact.
    ~QVGMail() override;
    QVGMail(const QVGMail&) = delete;
    QVGMail& operator=(const QVGMail&) = delete;

    // The process-wide store (a QVGMailWin32).
    static QVGMail& GetInstance();

    virtual void Initialize() {}
    virtual void Shutdown() {}
    virtual int32_t GetContactCount() { return 0; }
    virtual int32_t GetAuthoredEmailCount() { return 0; }
    virtual int32_t SendAllEmails() = 0;
    virtual int32_t CreateEmail() = 0;
    virtual int32_t DeleteEmail(int32_t id) = 0;
    virtual int32_t CheckMailbox(int32_t mailbox) { return 0; }
    virtual int32_t GetMailboxCount(int32_t mailbox, int32_t& count) {
        count = 0;
        return 0;
    }
    virtual QVGAuthoredEmail* FindEmail(int32_t id) = 0;
    virtual int32_t AddAttachment(int32_t id, const char* path) = 0;
    virtual void Update() = 0;

    std::map<int32_t, QVGContact*> mContacts;             // owned
    std::map<int32_t, QVGAuthoredEmail*> mAuthoredEmails; // owned
    int32_t mReserved = 0;
};

class QVGMailWin32 final : public QVGMail {
public:
    int32_t SendAllEmails() override { return 0; }
    int32_t CreateEmail() override { return UID::UninitializedID(); }
    int32_t DeleteEmail(int32_t id) override { return 0; }
    QVGAuthoredEmail* FindEmail(int32_t id) override { return nullptr; }
    int32_t AddAttachment(int32_t id, const char* path) override { return 0; }
    void Update() override {}
};
