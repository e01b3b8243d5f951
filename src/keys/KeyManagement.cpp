// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys/KeyManagement.h"
#include "keys/ActiveKeys.h"

#include "crypto/EncryptedFiles.h"
#include "crypto/KeyFiles.h"
#include "crypto/KeyRecords.h"
#include "keys/ContactLookups.h"
#include "keys/KeysContext.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qp::keys {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

QString ext(const char16_t* e) {
    return QString::fromUtf16(e);
}

bool containsIgnoringCase(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

QString escapeHtml(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'>')
            out += u"&gt;"_s;
        else if (c == u'&')
            out += u"&amp;"_s;
        else
            out += c;
    }
    return out;
}

// A file given for import: a public key block as it travels, or a key file of this
// installation (the block under the main password).
std::optional<QByteArray> importableBlock(const keys::KeysContext& ctx, const QByteArray& bytes) {
    if (crypto::decodePublicKeyBlock(bytes, true))
        return bytes;
    QByteArray plain = bytes;
    if (crypto::decryptWithMainPassword(ctx.secrets(), plain) &&
        crypto::decodePublicKeyBlock(plain, true))
        return plain;
    return std::nullopt;
}

} // namespace

std::optional<QString> askKeyName(keys::KeysContext& ctx) {
    for (;;) {
        const auto name = ctx.prompter().inputText(loadMessage(resources::MsgEnterUniqueFileName),
                                                   loadMessage(resources::MsgKeyName), {});
        if (!name)
            return std::nullopt;
        if (crypto::isValidKeyName(*name))
            return *name;
        ctx.prompter().warning(loadMessage(resources::MsgFileNameInvalid));
    }
}

std::optional<QString> askNewKeyPairName(keys::KeysContext& ctx, const QStringList& existing) {
    const auto name = askKeyName(ctx);
    if (!name)
        return std::nullopt;
    if (containsIgnoringCase(existing, *name)) {
        ctx.prompter().warning(loadMessage(resources::MsgFileNameInUse) +
                               loadMessage(resources::MsgDeleteExistingKeyFirst));
        return std::nullopt;
    }
    return name;
}

std::optional<QString>
chooseGenerationName(keys::KeysContext& ctx,
                     const std::function<std::optional<QString>()>& askManagementWindow) {
    const QStringList names = ownKeyNames(ctx);
    if (names.isEmpty())
        return askKeyName(ctx);
    if (names.size() == 1 &&
        ctx.prompter().confirmYesNo(loadMessage(resources::MsgOverwriteKeyPair)))
        return names.first();
    return askManagementWindow ? askManagementWindow() : std::nullopt;
}

void setActiveKeyPair(keys::KeysContext& ctx, const QString& name) {
    ctx.options.ActiveKey = name;
}

bool deleteOwnKeyPair(keys::KeysContext& ctx, const QString& name) {
    if (!ctx.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeleteKeyPair)))
        return false;
    if (ctx.options.ActiveKey.compare(name, Qt::CaseInsensitive) == 0)
        ctx.options.ActiveKey.clear();
    platform::secureRemoveFile(publicKeyPath(ctx, name));
    platform::secureRemoveFile(privateKeyPath(ctx, name));
    removeValidated(ctx, name + ext(crypto::kPublicKeyExt));
    const QStringList remaining = ownKeyNames(ctx);
    if (remaining.size() == 1)
        ctx.options.ActiveKey = remaining.first();
    return true;
}

std::optional<QString> renameOwnKeyPair(keys::KeysContext& ctx, const QString& name) {
    const auto newName = askKeyName(ctx);
    if (!newName)
        return std::nullopt;
    if (containsIgnoringCase(ownKeyNames(ctx), *newName)) {
        ctx.prompter().warning(loadMessage(resources::MsgFileNameInUse));
        return std::nullopt;
    }
    if (!QFile::rename(privateKeyPath(ctx, name), privateKeyPath(ctx, *newName)))
        return std::nullopt;
    if (QFileInfo::exists(publicKeyPath(ctx, name)) &&
        !QFile::rename(publicKeyPath(ctx, name), publicKeyPath(ctx, *newName))) {
        QFile::rename(privateKeyPath(ctx, *newName), privateKeyPath(ctx, name));
        return std::nullopt;
    }
    renameValidated(ctx, name + ext(crypto::kPublicKeyExt), *newName + ext(crypto::kPublicKeyExt));
    if (ctx.options.ActiveKey == name)
        ctx.options.ActiveKey = *newName;
    return newName;
}

QString publicKeyFileFilter() {
    const QString e = ext(crypto::kContactKeyExt);
    return loadMessage(resources::MsgRsaPublicKeysFilter) + e + u")|*"_s + e;
}

bool exportPublicKey(keys::KeysContext& ctx, const QString& name) {
    const QString path = publicKeyPath(ctx, name);
    const auto block = QFileInfo::exists(path) ? readKeyFile(ctx, path) : std::nullopt;
    if (!block) {
        ctx.prompter().warning(loadMessage(resources::MsgRsaPublicKeyMissing));
        return false;
    }
    QString target = ctx.prompter().chooseSaveFile({}, publicKeyFileFilter(),
                                                   name + ext(crypto::kContactKeyExt));
    if (target.isEmpty())
        return false;
    if (QFileInfo(target).suffix().isEmpty())
        target += ext(crypto::kContactKeyExt);
    return platform::writeFileAtomically(target, *block);
}

bool deleteContactKey(keys::KeysContext& ctx, const QString& name) {
    if (!ctx.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeletePublicKey)))
        return false;
    platform::secureRemoveFile(contactKeyPath(ctx, name));
    removeValidated(ctx, name + ext(crypto::kContactKeyExt));
    return true;
}

std::optional<QString> importContactKey(keys::KeysContext& ctx) {
    const QStringList chosen = ctx.prompter().chooseOpenFiles({}, publicKeyFileFilter());
    if (chosen.isEmpty())
        return std::nullopt;
    const QString source = chosen.first();
    const QString extension = ext(crypto::kContactKeyExt);
    if (!source.endsWith(extension, Qt::CaseInsensitive)) {
        ctx.prompter().warning(loadMessage(resources::MsgImproperExtension) + extension + u')');
        return std::nullopt;
    }
    const auto bytes = platform::readWholeFile(source);
    const auto block = bytes ? importableBlock(ctx, *bytes) : std::nullopt;
    if (!block) {
        ctx.prompter().warning(loadMessage(resources::MsgKeyAttachmentInvalid));
        return std::nullopt;
    }
    QString name = QFileInfo(source).fileName().chopped(extension.size());
    for (;;) {
        if (!crypto::isValidKeyName(name)) {
            ctx.prompter().warning(loadMessage(resources::MsgFileNameInvalid));
        } else if (!QFileInfo::exists(contactKeyPath(ctx, name))) {
            break;
        } else {
            const auto answer =
                ctx.prompter().confirmYesNoCancel(loadMessage(resources::MsgPublicKeyFileExists));
            if (answer == platform::Prompter::Answer::Cancel)
                return std::nullopt;
            if (answer == platform::Prompter::Answer::Yes)
                break;
        }
        const auto renamed =
            ctx.prompter().inputText(loadMessage(resources::MsgChangePublicKeyName),
                                     loadMessage(resources::MsgNewNamePrompt), name);
        if (!renamed)
            return std::nullopt;
        name = renamed->trimmed();
    }
    if (!writeKeyFile(ctx, contactKeyPath(ctx, name), *block))
        return std::nullopt;
    // A replaced key is a new key: whatever was validated before no longer holds.
    removeValidated(ctx, name + extension);
    return name;
}

QString ownKeyInfo(const keys::KeysContext& ctx, const QString& name) {
    const auto pair = loadPublicKeyFile(ctx, publicKeyPath(ctx, name));
    const int bits = pair ? pair->signing.byteLength() * 8 : 0;
    QString text = formatMessage(resources::MsgKeySize, {QString::number(bits), QString()});
    if (ctx.options.ActiveKey == name)
        text.prepend(loadMessage(resources::MsgActiveKeyPairPrefix));
    return text;
}

QString contactKeyInfo(const keys::KeysContext& ctx, const QString& name) {
    const auto pair = loadPublicKeyFile(ctx, contactKeyPath(ctx, name));
    const int bits = pair ? pair->signing.byteLength() * 8 : 0;
    const bool validated = isValidated(ctx, name + ext(crypto::kContactKeyExt));
    const QString state =
        u"- "_s + loadMessage(validated ? resources::MsgValidated : resources::MsgNotValidated);
    return formatMessage(resources::MsgKeySize, {QString::number(bits), state}) + u'\n' +
           keyOwnerOf(ctx, name);
}

QString fingerprintMismatchHtml(const QString& fingerprint, const QString& entered) {
    QString marked;
    for (qsizetype i = 0; i < entered.size(); ++i) {
        const QChar c = entered[i];
        const bool differs = c != u'-' && (i >= fingerprint.size() || fingerprint[i] != c);
        const QString shown = escapeHtml(QString(c));
        marked += differs ? u"<font color=\"red\">"_s + shown + u"</font>"_s : shown;
    }
    return u"<html><body><p>"_s + loadMessage(resources::MsgFingerprintMismatch) + u"</p><p>"_s +
           loadMessage(resources::MsgCorrectValue) + u"<b>"_s + escapeHtml(fingerprint) +
           u"</b><br>"_s + loadMessage(resources::MsgEnteredValue) + u"<b>"_s + marked +
           u"</b></p><p>"_s + loadMessage(resources::MsgPressCtrlC) + u"</p></body></html>"_s;
}

bool validateContactKey(keys::KeysContext& ctx, const QString& name,
                        const std::function<void(const QString&, const QString&)>& showWarning) {
    const QString fileName = name + ext(crypto::kContactKeyExt);
    if (isValidated(ctx, fileName) &&
        !ctx.prompter().confirmYesNo(loadMessage(resources::MsgAlreadyValidated)))
        return false;
    const QString fingerprint = keyFileFingerprint(ctx, contactKeyPath(ctx, name));
    const auto entered = ctx.prompter().inputText(loadMessage(resources::MsgValidatePublicKey),
                                                  loadMessage(resources::MsgFingerprint), {});
    if (!entered)
        return false;
    const QString value = entered->trimmed();
    if (!fingerprint.isEmpty() && value == fingerprint) {
        addValidated(ctx, fileName);
        return true;
    }
    if (showWarning)
        showWarning(loadMessage(resources::MsgWarningTitle),
                    fingerprintMismatchHtml(fingerprint, value));
    return false;
}

} // namespace qp::keys
