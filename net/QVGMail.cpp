/*
 * Frees the entries both maps own and builds the shared store on first use.
 */
#include "net/QVGMail.h"

QVGMail::~QVGMail() {
    for (auto& entry : mAuthoredEmails)
        delete entry.second;
    mAuthoredEmails.clear();
    for (auto& entry : mContacts)
        delete entry.second;
    mContacts.clear();
}

QVGMail& QVGMail::GetInstance() {
    static QVGMailWin32 sMail;
    return sMail;
}
