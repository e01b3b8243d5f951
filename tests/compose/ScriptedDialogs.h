// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "compose/EncryptionDialogs.h"

#include <QStringList>

namespace qp::test {

// The encryption dialogs answered from fields, with every call recorded.
struct ScriptedDialogs : compose::EncryptionDialogs {
    // Left empty, this and the next field make their dialogs return no value.
    std::optional<Fakes> fakesAnswer;
    std::optional<QString> bodyTextAnswer;
    bool alwaysAskAnswer = true;
    bool noticeAnswer = true;
    // A stored key is kept unless a test sets this to true.
    bool replaceKeyAnswer = false;
    // One entry per dialog shown, in order, so a test can check both the count and the wording.
    QStringList calls;

    std::optional<Fakes> askFakes(const QString& subject, const QStringList& subjectChoices,
                                  const QString& sender,
                                  const QStringList& senderChoices) override {
        // Choices are joined with commas and fields with bars, as in "fakes: Hi|A,B|Ann|C,D".
        calls.append(QStringLiteral("fakes: ") + subject + u'|' + subjectChoices.join(u',') + u'|' +
                     sender + u'|' + senderChoices.join(u','));
        return fakesAnswer;
    }
    std::optional<QString> askUnencryptedBodyText(const QString& text, const QString&, bool sending,
                                                  bool& alwaysAsk) override {
        // The entry reads "body text: sending Hello" when sending, otherwise "body text: Hello".
        calls.append(QStringLiteral("body text: ") +
                     (sending ? QStringLiteral("sending ") : QString()) + text);
        // Set even when no text is returned.
        alwaysAsk = alwaysAskAnswer;
        return bodyTextAnswer;
    }
    bool showNotice(const QString& caption, const QString&) override {
        calls.append(QStringLiteral("notice: ") + caption);
        return noticeAnswer;
    }
    bool confirmKeyReplacement(const QString& caption, const QString& text) override {
        calls.append(QStringLiteral("key replacement: ") + caption + u'\n' + text);
        return replaceKeyAnswer;
    }
};

} // namespace qp::test
