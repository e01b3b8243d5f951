// SPDX-License-Identifier: GPL-3.0-or-later
// The message class: its parts and attachments.
#include "mime/MailMessage.h"

#include "mime/GMimeHelpers.h"
#include "mime/MailMessageImpl.h"

#include "mime/MimeCharset.h"
#include "mime/MimeInit.h"
#include "mime/MimeYMailIsg.h"
#include "platform/FileIo.h"
#include "platform/TextLines.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace qp::mime {

using namespace Qt::Literals::StringLiterals;

// Lists, adds and removes the leaves of the MIME tree held behind d. The readers walk the leaves
// under d->top() and yield nothing when the top is not a multipart, so a message with a single
// plain body has no parts here. The adders get their container from d->ensureMixed() and append to
// its end, and addFileAttachment() hands its bytes on to addMemoryAttachment(). removePart() takes
// a position in the parts() list, and a leaf with a file name is what counts as an attachment.
QList<MessagePart> MailMessage::parts() const {
    QList<MessagePart> out;
    GMimeObject* current = d->top();
    if (!current || !GMIME_IS_MULTIPART(current))
        return out;
    visitLeaves(current, [&](GMimeObject* leaf) {
        MessagePart part;
        d->fillPart(leaf, part, noDecode);
        out.append(std::move(part));
    });
    return out;
}

void MailMessage::addTextPart(const QString& text, const QString& contentType,
                              const QString& charset) {
    d->touch();
    GMimeMultipart* mixed = d->ensureMixed();
    GRef<GMimeContentType> type(
        g_mime_content_type_parse(nullptr, contentType.trimmed().toUtf8().constData()));
    // A multipart or message type describes a container, which cannot carry the text, so these and
    // an unparsable type become text/plain.
    if (!type || sameName(g_mime_content_type_get_media_type(type.get()), "multipart") ||
        sameName(g_mime_content_type_get_media_type(type.get()), "message"))
        type.reset(g_mime_content_type_new("text", "plain"));
    GRef<GMimeObject> part(g_mime_object_new(nullptr, type.get()));
    if (!part || !GMIME_IS_PART(part.get()))
        return;
    const QByteArray wanted = charset.trimmed().toLatin1();
    Impl::setPartText(GMIME_PART(part.get()), text, wanted.isEmpty() ? QByteArray("utf-8") : wanted,
                      GMIME_CONTENT_ENCODING_DEFAULT);
    // The multipart takes its own reference, so the part lives on after the local one is released.
    g_mime_multipart_add(mixed, part.get());
}

void MailMessage::addFileAttachment(const QString& path, const QString& fileName) {
    // Reading comes before any change, so an unreadable file leaves the message as it was.
    const std::optional<QByteArray> bytes = platform::readWholeFile(path);
    if (!bytes)
        return; // nothing to attach; the caller checks the file before offering it
    const QString name = fileName.isEmpty() ? QFileInfo(path).fileName() : fileName;
    // The type is looked up under the name the recipient will see, not the name on disk: a file
    // "x1" attached as "a.txt" is judged as "a.txt".
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, *bytes);
    addMemoryAttachment(name, *bytes,
                        type.isValid() && !type.isDefault() ? type.name()
                                                            : u"application/octet-stream"_s);
    // addMemoryAttachment() has just appended to the top multipart, so the new part is its last
    // child: with a count of 3, index 2. The pointer is borrowed and must not be released here.
    GMimeMultipart* mixed = GMIME_MULTIPART(d->top());
    GMimeObject* added = g_mime_multipart_get_part(mixed, g_mime_multipart_get_count(mixed) - 1);
    // The path is copied and freed together with the part, so it stays readable as long as the
    // part exists.
    g_object_set_data_full(G_OBJECT(added), kSourcePathKey, g_strdup(path.toUtf8().constData()),
                           g_free);
}

void MailMessage::addMemoryAttachment(const QString& fileName, const QByteArray& data,
                                      const QString& contentType) {
    d->touch();
    GMimeMultipart* mixed = d->ensureMixed();
    GRef<GMimeContentType> type(
        g_mime_content_type_parse(nullptr, contentType.trimmed().toUtf8().constData()));
    if (!type || sameName(g_mime_content_type_get_media_type(type.get()), "multipart"))
        type.reset(g_mime_content_type_new("application", "octet-stream"));
    GRef<GMimePart> part(g_mime_part_new());
    g_mime_object_set_content_type(GMIME_OBJECT(part.get()), type.get());
    const QString name = singleLine(fileName).trimmed();
    // A name that is blank after trimming sets no file name at all.
    if (!name.isEmpty()) {
        g_mime_part_set_filename(part.get(), name.toUtf8().constData());
        // The name goes out as UTF-8, as all new text does.
        GMimeContentDisposition* disposition =
            g_mime_object_get_content_disposition(GMIME_OBJECT(part.get()));
        // GMime stores the name twice, as "filename" in Content-Disposition and as "name" in
        // Content-Type, and both need the charset. Trying both keys on both lists is harmless, as
        // a lookup that finds nothing is skipped.
        GMimeParamList* lists[] = {
            disposition ? g_mime_content_disposition_get_parameters(disposition) : nullptr,
            g_mime_content_type_get_parameters(
                g_mime_object_get_content_type(GMIME_OBJECT(part.get())))};
        for (GMimeParamList* list : lists) {
            for (const char* key : {"filename", "name"}) {
                if (GMimeParam* param = list ? g_mime_param_list_get_parameter(list, key) : nullptr)
                    g_mime_param_set_charset(param, "UTF-8");
            }
        }
    }
    setPartContent(part.get(), data, GMIME_CONTENT_ENCODING_DEFAULT);
    // Base64 lets arbitrary bytes pass through mail transports that only take lines of text.
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_multipart_add(mixed, GMIME_OBJECT(part.get()));
}

bool MailMessage::removePart(int index) {
    GMimeObject* current = d->top();
    if (index < 0 || !current || !GMIME_IS_MULTIPART(current))
        return false;
    // The leaf and the multipart that holds it, counted in the order parts() lists them.
    GMimeMultipart* parent = nullptr;
    int position = -1;
    int seen = 0;
    // The walk goes depth first and counts only leaves. For a mixed top holding an alternative
    // (text, html) and then a PDF, index 2 is the PDF: the alternative uses up 0 and 1, and the
    // result is the top with position 1. A std::function is needed because the lambda calls
    // itself. Setting parent ends the loops at every level.
    std::function<void(GMimeMultipart*)> walk = [&](GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count && !parent; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            if (GMIME_IS_MULTIPART(child)) {
                walk(GMIME_MULTIPART(child));
            } else if (seen++ == index) {
                parent = multipart;
                position = i;
            }
        }
    };
    walk(GMIME_MULTIPART(current));
    if (!parent)
        return false;
    // Only reached once the leaf is found, so an index out of range changes nothing.
    d->touch();
    // Removing hands the multipart's reference to the caller, who has to drop it.
    if (GMimeObject* removed = g_mime_multipart_remove_at(parent, position))
        g_object_unref(removed);
    return true;
}

QList<MessagePart> MailMessage::attachments() const {
    QList<MessagePart> out;
    // Positions in this filtered list differ from those in parts(), so they do not fit
    // removePart().
    for (MessagePart& part : parts()) {
        if (!part.fileName.isEmpty())
            out.append(std::move(part));
    }
    return out;
}

QStringList MailMessage::attachmentNames() const {
    QStringList names;
    GMimeObject* current = d->top();
    if (!current || !GMIME_IS_MULTIPART(current))
        return names;
    // Reads just the names, without filling a MessagePart for each leaf.
    visitLeaves(current, [&](GMimeObject* leaf) {
        QString name = partFileName(leaf);
        if (!name.isEmpty())
            names.append(std::move(name));
    });
    return names;
}

int MailMessage::attachmentCount() const {
    int count = 0;
    GMimeObject* current = d->top();
    if (!current || !GMIME_IS_MULTIPART(current))
        return 0;
    visitLeaves(current, [&](GMimeObject* leaf) {
        // Must stay the same test as in attachmentNames(), so that the count matches the list.
        if (!partFileName(leaf).isEmpty())
            ++count;
    });
    return count;
}

} // namespace qp::mime
