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
#include <QLocale>

namespace qp::keys {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

// Carries out the key window commands for own key pairs and contact keys, putting its questions
// through the context's prompter. Key files, the validated list and the encrypted list of replaced
// keys are tied together by the key file name, so a command that deletes, renames or overwrites a
// key file must also bring the validated list up to date. Importing a different key over an
// existing contact key records a replacement; callers can then query it and get the question to
// ask before encrypting. Validating the key, confirming the replacement or deleting the key
// removes that record.
QString ext(const char16_t* e) {
    return QString::fromUtf16(e);
}

bool containsIgnoringCase(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

// Typed text goes into an HTML page, where "<b>" must show as typed and not act as a tag. Working
// character by character keeps the "&" of a fresh "&lt;" from being escaped a second time.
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
    // The bytes are tried as they are before any decryption. Either way the caller receives the
    // plain block, so importContactKey stores the same content whichever form the file had.
    if (crypto::decodePublicKeyBlock(bytes, true))
        return bytes;
    // Decryption works in place, so it gets a copy.
    QByteArray plain = bytes;
    if (crypto::decryptWithMainPassword(ctx.secrets(), plain) &&
        crypto::decodePublicKeyBlock(plain, true))
        return plain;
    return std::nullopt;
}

// What the mismatch page says instead of the key's fingerprint: how to compare.
constexpr char16_t kCompareAdvice[] =
    u"Check what you typed for a mistake and try again. The fingerprint must come from the "
    u"key's owner: ask them to read the fingerprint of their own key to you on the telephone, "
    u"or compare it in person, never by e-mail. Letter case, spaces and dashes do not matter. If "
    u"the fingerprints really differ, this key is not theirs: do not use it, delete it and ask "
    u"them for their key again.";
constexpr char16_t kReplacedOn[] = u"This key replaced another one on %1.";
// %1 is the contact, %2 the key name and %3 the date. The text below has no contact, so its
// numbers move down by one; replacedKeyQuestion must pass its arguments to match.
constexpr char16_t kReplacedKeyQuestion[] =
    u"The Public Key of %1 (named %2) was replaced with a new one on %3, and the new key has "
    u"not been validated.\nAnybody can send a key in a message that claims to come from your "
    u"contact. If this key is not theirs, its sender can read this message and your contact "
    u"cannot.\nCompare its fingerprint with your contact on the telephone or in person, then "
    u"validate it.\n\nDo you want to encrypt this message with the new key anyway?";
constexpr char16_t kReplacedKeyQuestionNoContact[] =
    u"The Public Key named %1 was replaced with a new one on %2, and the new key has not been "
    u"validated.\nIf this key is not your correspondent's, its sender can read this message and "
    u"your correspondent cannot.\nCompare its fingerprint with your correspondent on the "
    u"telephone or in person, then validate it.\n\nDo you want to encrypt this message with "
    u"the new key anyway?";

constexpr char16_t kOutsideCodePage[] =
    u"Key names are kept in the address book in the Western European character set "
    u"(Windows-1252), which has no %1: the key would lose its link to its contact. Choose a "
    u"name without it.";

// Both sides of a comparison go through this, so "ab12-cd 34" and "AB12CD34" come out equal.
QString normalizedFingerprint(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (!c.isSpace() && c != u'-')
            out += c.toUpper();
    }
    return out;
}

// The list of replaced keys: one line per key file, its name and the time of the change
// (ISO 8601, UTC) separated by a tab (key names hold no control characters).
QString replacedKeysPath(const keys::KeysContext& ctx) {
    return ctx.configPath() + QString::fromUtf16(kReplacedKeysFile);
}

QStringList loadReplacedKeys(const keys::KeysContext& ctx) {
    // Only a list this client wrote counts: garbage must not read as entries.
    return crypto::loadWrittenList(replacedKeysPath(ctx), ctx.mainPassword())
        .value_or(QStringList());
}

// Ignores letter case, so "Bob.puorsa" and "bob.puorsa" share one entry. Returns -1 when there is
// none.
qsizetype replacedEntry(const QStringList& lines, const QString& keyFileName) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].section(u'\t', 0, 0).compare(keyFileName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A value means that an entry exists, even if its time cannot be read: the QDateTime inside is
// then invalid. isReplacementUnconfirmed relies on this and still reports such a key, and
// replacementDateText turns the invalid time into an empty text.
std::optional<QDateTime> replacementTime(const keys::KeysContext& ctx, const QString& keyFileName) {
    if (keyFileName.isEmpty())
        return std::nullopt;
    const QStringList lines = loadReplacedKeys(ctx);
    const qsizetype i = replacedEntry(lines, keyFileName);
    if (i < 0)
        return std::nullopt;
    return QDateTime::fromString(lines[i].section(u'\t', 1, 1), Qt::ISODate);
}

void dropReplacement(keys::KeysContext& ctx, const QString& keyFileName) {
    QStringList lines = loadReplacedKeys(ctx);
    const qsizetype i = replacedEntry(lines, keyFileName);
    // Without an entry nothing is written, so callers may drop a replacement without asking first
    // whether there was one.
    if (i < 0)
        return;
    lines.removeAt(i);
    crypto::saveEncryptedList(ctx, lines, replacedKeysPath(ctx));
}

// The time is stored in UTC and must become local before the date is taken: 23:30 UTC on 1 May is
// already 2 May for a user two hours ahead.
QString replacementDateText(const QDateTime& when) {
    return when.isValid() ? QLocale().toString(when.toLocalTime().date(), QLocale::LongFormat)
                          : QString();
}

// "name <addresses>" of the first personal contact linked to the key, or empty.
QString contactOfKey(const keys::KeysContext& ctx, const QString& keyName) {
    // An unloaded book gives no contact, and the question then falls back to the wording that
    // names only the key.
    if (!ctx.personalBook)
        return {};
    for (const QString& line : *ctx.personalBook) {
        const auto contact = parseContact(line);
        if (contact && contact->RSA.trimmed().compare(keyName, Qt::CaseInsensitive) == 0)
            return contact->name.isEmpty() ? contact->email
                                           : contact->name + u" <"_s + contact->email + u'>';
    }
    return {};
}

} // namespace

// Works in two steps: a name that cannot be a file name gets the plain message, and only a valid
// name is then searched for the characters that the code page lacks.
QString keyNameRefusal(const QString& name) {
    if (!crypto::isValidKeyName(name))
        return loadMessage(resources::MsgFileNameInvalid);
    if (crypto::fitsKeyNameCodePage(name))
        return {};
    QStringList missing;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A character beyond U+FFFF is two code units; it is named whole.
        const qsizetype length = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QString character = name.mid(i, length);
        // The loop's own ++i does the last step: for a pair at 0 and 1, i becomes 1 here and 2 for
        // the next round.
        i += length - 1;
        const QString quoted = u'"' + character + u'"';
        // Each character is tested alone and listed once, so "ΩaΩ" names "Ω" a single time.
        if (!crypto::fitsKeyNameCodePage(character) && !missing.contains(quoted))
            missing.append(quoted);
    }
    return loadMessage(resources::MsgFileNameInvalid) + u"\n"_s +
           QString::fromUtf16(kOutsideCodePage).arg(missing.join(u", "_s));
}

std::optional<QString> askKeyName(keys::KeysContext& ctx) {
    for (;;) {
        const auto name = ctx.prompter().inputText(loadMessage(resources::MsgEnterUniqueFileName),
                                                   loadMessage(resources::MsgKeyName), {});
        if (!name)
            return std::nullopt;
        const QString refusal = keyNameRefusal(*name);
        if (refusal.isEmpty())
            return *name;
        ctx.prompter().warning(refusal);
    }
}

std::optional<QString> askNewKeyPairName(keys::KeysContext& ctx, const QStringList& existing) {
    const auto name = askKeyName(ctx);
    if (!name)
        return std::nullopt;
    // askKeyName repeats its question for an invalid name, but a name in use ends the request,
    // because the user has to delete the existing pair first.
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
    // Returning the existing name means that the new pair takes its place, hence the question.
    // With two or more pairs it is not clear which one to overwrite, so the management window
    // decides.
    if (names.size() == 1 &&
        ctx.prompter().confirmYesNo(loadMessage(resources::MsgOverwriteKeyPair)))
        return names.first();
    // An empty function counts as a cancelled request.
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
    // The names are listed again after the removal. If "home" and "work" existed and "work" was
    // deleted, "home" becomes the active pair; if several are left, a cleared choice stays empty
    // until the user picks one.
    const QStringList remaining = ownKeyNames(ctx);
    if (remaining.size() == 1)
        ctx.options.ActiveKey = remaining.first();
    return true;
}

std::optional<QString> renameOwnKeyPair(keys::KeysContext& ctx, const QString& name) {
    const auto newName = askKeyName(ctx);
    if (!newName)
        return std::nullopt;
    // The list still holds the old name, so a change of letter case alone, such as "bob" to "Bob",
    // is refused too.
    if (containsIgnoringCase(ownKeyNames(ctx), *newName)) {
        ctx.prompter().warning(loadMessage(resources::MsgFileNameInUse));
        return std::nullopt;
    }
    // The private key moves first; if that fails, nothing has changed yet.
    if (!QFile::rename(privateKeyPath(ctx, name), privateKeyPath(ctx, *newName)))
        return std::nullopt;
    if (QFileInfo::exists(publicKeyPath(ctx, name)) &&
        !QFile::rename(publicKeyPath(ctx, name), publicKeyPath(ctx, *newName))) {
        // Puts the private key back, so that both halves of the pair keep the same name. A pair
        // whose public file is missing skips this step and is renamed by its private file alone.
        QFile::rename(privateKeyPath(ctx, *newName), privateKeyPath(ctx, name));
        return std::nullopt;
    }
    // The validated list and the active key follow only once the files have moved, so a failed
    // rename leaves them pointing at the old name.
    renameValidated(ctx, name + ext(crypto::kPublicKeyExt), *newName + ext(crypto::kPublicKeyExt));
    if (ctx.options.ActiveKey == name)
        ctx.options.ActiveKey = *newName;
    return newName;
}

QString publicKeyFileFilter() {
    const QString e = ext(crypto::kContactKeyExt);
    // The extension and the bracket complete the description from the message; the part after "|"
    // is the pattern, such as "*.puorsa".
    return loadMessage(resources::MsgRsaPublicKeysFilter) + e + u")|*"_s + e;
}

bool exportPublicKey(keys::KeysContext& ctx, const QString& name) {
    const QString path = publicKeyPath(ctx, name);
    // A missing file and one that cannot be read both end in the same warning.
    const auto block = QFileInfo::exists(path) ? readKeyFile(ctx, path) : std::nullopt;
    if (!block) {
        ctx.prompter().warning(loadMessage(resources::MsgRsaPublicKeyMissing));
        return false;
    }
    QString target = ctx.prompter().chooseSaveFile({}, publicKeyFileFilter(),
                                                   name + ext(crypto::kContactKeyExt));
    if (target.isEmpty())
        return false;
    // The file gets the contact key extension, not that of the own public key, because
    // importContactKey accepts no other: "bob" becomes "bob.puorsa". A suffix that the user typed
    // is kept.
    if (QFileInfo(target).suffix().isEmpty())
        target += ext(crypto::kContactKeyExt);
    return platform::writeFileAtomically(target, *block);
}

bool deleteContactKey(keys::KeysContext& ctx, const QString& name) {
    if (!ctx.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeletePublicKey)))
        return false;
    platform::secureRemoveFile(contactKeyPath(ctx, name));
    // Both records go with the file. Otherwise a key stored later under the same name would
    // inherit the validation or the replacement question of this one.
    removeValidated(ctx, name + ext(crypto::kContactKeyExt));
    dropReplacement(ctx, name + ext(crypto::kContactKeyExt));
    return true;
}

std::optional<QString> importContactKey(keys::KeysContext& ctx) {
    const QStringList chosen = ctx.prompter().chooseOpenFiles({}, publicKeyFileFilter());
    if (chosen.isEmpty())
        return std::nullopt;
    // The dialog can return several files; only the first is imported.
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
    // The file name is only a proposal. It passes through the same checks below as a name that the
    // user types.
    QString name = QFileInfo(source).fileName().chopped(extension.size());
    // The loop ends with a valid name that is either free or whose existing file the user agreed
    // to overwrite. A refused name and the answer "No" both lead to the question for another name,
    // which is then checked from the start.
    for (;;) {
        if (const QString refusal = keyNameRefusal(name); !refusal.isEmpty()) {
            ctx.prompter().warning(refusal);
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
    const QString path = contactKeyPath(ctx, name);
    // The old block must be read before writeKeyFile overwrites it, since the comparison below
    // needs both.
    const auto previous = QFileInfo::exists(path) ? readKeyFile(ctx, path) : std::nullopt;
    if (!writeKeyFile(ctx, path, *block))
        return std::nullopt;
    // A replaced key is a new key: whatever was validated before no longer holds.
    removeValidated(ctx, name + extension);
    // Importing the same block again is not a replacement, so it raises no question before the
    // next message, although the key has to be validated again.
    if (previous && *previous != *block)
        markReplacement(ctx, name + extension);
    return name;
}

QString ownKeyInfo(const keys::KeysContext& ctx, const QString& name) {
    const auto pair = loadPublicKeyFile(ctx, publicKeyPath(ctx, name));
    // The length comes in bytes: 256 bytes show as 2048 bits. A key that cannot be loaded shows as
    // 0.
    const int bits = pair ? pair->signing.byteLength() * 8 : 0;
    // The second argument is the place for the validation state, which contactKeyInfo fills and an
    // own pair leaves empty.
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
    QString text = formatMessage(resources::MsgKeySize, {QString::number(bits), state}) + u'\n' +
                   keyOwnerOf(ctx, name);
    // This line shows only while the replacement is on record, so it disappears once the key is
    // validated or the user agrees to encrypt to it.
    if (const auto when = replacementTime(ctx, name + ext(crypto::kContactKeyExt)))
        text += u'\n' + QString::fromUtf16(kReplacedOn).arg(replacementDateText(*when));
    return text;
}

bool fingerprintMatches(const QString& fingerprint, const QString& typed) {
    const QString expected = normalizedFingerprint(fingerprint);
    // Typing nothing, or only dashes, also normalizes to an empty text, which would equal the
    // empty fingerprint of an unreadable key without the first check.
    return !expected.isEmpty() && expected == normalizedFingerprint(typed);
}

QString fingerprintMismatchHtml(const QString& entered) {
    return u"<html><body><p>"_s + loadMessage(resources::MsgFingerprintMismatch) + u"</p><p>"_s +
           loadMessage(resources::MsgEnteredValue) + u"<b>"_s + escapeHtml(entered) +
           u"</b></p><p>"_s + QString::fromUtf16(kCompareAdvice) + u"</p></body></html>"_s;
}

bool validateContactKey(keys::KeysContext& ctx, const QString& name,
                        const std::function<void(const QString&, const QString&)>& showWarning) {
    const QString fileName = name + ext(crypto::kContactKeyExt);
    // Declining to validate again returns false but leaves the key validated: false means that
    // this call added nothing.
    if (isValidated(ctx, fileName) &&
        !ctx.prompter().confirmYesNo(loadMessage(resources::MsgAlreadyValidated)))
        return false;
    const QString fingerprint = keyFileFingerprint(ctx, contactKeyPath(ctx, name));
    const auto entered = ctx.prompter().inputText(loadMessage(resources::MsgValidatePublicKey),
                                                  loadMessage(resources::MsgFingerprint), {});
    if (!entered)
        return false;
    const QString value = entered->trimmed();
    if (fingerprintMatches(fingerprint, value)) {
        addValidated(ctx, fileName);
        // A validated key needs no question before the first message to it.
        dropReplacement(ctx, fileName);
        return true;
    }
    // Calling an empty std::function would throw, so a caller without a warning page just gets
    // false.
    if (showWarning)
        showWarning(loadMessage(resources::MsgWarningTitle), fingerprintMismatchHtml(value));
    return false;
}

void markReplacement(keys::KeysContext& ctx, const QString& keyFileName, const QDateTime& when) {
    QStringList lines = loadReplacedKeys(ctx);
    const qsizetype i = replacedEntry(lines, keyFileName);
    // Keeps one entry per key file. A second replacement moves the date forward and makes the
    // question due again.
    if (i >= 0)
        lines.removeAt(i);
    lines.append(keyFileName + u'\t' + when.toUTC().toString(Qt::ISODate));
    crypto::saveEncryptedList(ctx, lines, replacedKeysPath(ctx));
}

bool isReplacementUnconfirmed(const KeysContext& ctx, const QString& keyFileName) {
    return replacementTime(ctx, keyFileName).has_value();
}

void confirmReplacement(KeysContext& ctx, const QString& keyFileName) {
    dropReplacement(ctx, keyFileName);
}

QString replacedKeyQuestion(const KeysContext& ctx, const QString& keyFileName) {
    // Cuts only the last suffix, so "bob.smith.puorsa" gives the key name "bob.smith"; baseName()
    // would stop at "bob" and miss the contact.
    const QString name = QFileInfo(keyFileName).completeBaseName();
    const QString date =
        replacementDateText(replacementTime(ctx, keyFileName).value_or(QDateTime()));
    const QString contact = contactOfKey(ctx, name);
    if (contact.isEmpty())
        return QString::fromUtf16(kReplacedKeyQuestionNoContact).arg(name, date);
    // Passing all the values in one arg() call fills the places in a single pass, so a contact
    // name that happens to contain "%2" is left as it is. Chained calls would replace it with the
    // key name.
    return QString::fromUtf16(kReplacedKeyQuestion).arg(contact, name, date);
}

} // namespace qp::keys
