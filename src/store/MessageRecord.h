// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

namespace qp::store {

// What the message list needs of a stored message, kept beside it in its ".inf" record.
// Record TMsgInf.
struct MessageRecord {
    QString subject;
    QString from;
    QString recipient;
    QString cc;
    QString uid;
    int atacount = 0;
    qint64 size = 0;
    QString date;     // "yyyy/MM/dd hh:mm"
    QString copyDate; // when the message entered its folder, same form
    QChar unseen = u'U';
    bool encrypted = false;
    QString filename;
    bool result = false;
};

// The attachment that carries an end-to-end encrypted body.
inline constexpr char16_t kEncryptedBodyName[] = u"VextralQP_ENCRYPTED_BODY";

} // namespace qp::store
