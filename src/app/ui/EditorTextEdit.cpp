// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MessageEditor.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// Rich text editing that keeps its pictures in memory and filters HTML coming in. Each picture
// gets a made-up name with this scheme; pictures_ maps the name to its bytes and MIME type, and
// the document refers to it by name alone. loadHtml turns inline data pictures into such names,
// exportHtml turns them back, and loadResource supplies the image for drawing. Loaded and pasted
// HTML is first parsed into a scratch document, passed through cleanDocument and only then
// inserted at the cursor.
constexpr char16_t kPictureScheme[] = u"qpimg";

// Links that open something harmless when clicked in the reader's client.
bool safeLink(const QString& href) {
    // An allow list: a relative link such as "page.html" has an empty scheme and fails, as does
    // "file:".
    const QString scheme = QUrl(href.trimmed()).scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
}

// Removes what would reach the network when the message is read, and links of other schemes.
void cleanDocument(QTextDocument& doc, const std::function<bool(const QString&)>& keepPicture) {
    // Backgrounds of frames and tables.
    QList<QTextFrame*> frames{doc.rootFrame()};
    // Walks the frame tree with a queue, since tables and frames can be nested. Tables are frames
    // too, but their cells carry formats of their own and need the inner loops.
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeFirst();
        QTextFrameFormat f = frame->frameFormat();
        if (f.hasProperty(QTextFormat::BackgroundImageUrl)) {
            f.clearProperty(QTextFormat::BackgroundImageUrl);
            frame->setFrameFormat(f);
        }
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    QTextCharFormat cf = cell.format();
                    if (cf.hasProperty(QTextFormat::BackgroundImageUrl)) {
                        cf.clearProperty(QTextFormat::BackgroundImageUrl);
                        cell.setFormat(cf);
                    }
                }
            }
        }
        frames.append(frame->childFrames());
    }
    // Images and links, fragment by fragment; removals go from the end so positions hold.
    struct Span {
        int start, length;
        bool remove;
        QTextCharFormat format;
    };
    // Changes to fragments are collected first, because editing text or character formats during
    // the walk could invalidate the fragment iterators.
    std::vector<Span> spans;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat bf = block.blockFormat();
        if (bf.hasProperty(QTextFormat::BackgroundImageUrl)) {
            QTextCursor c(block);
            bf.clearProperty(QTextFormat::BackgroundImageUrl);
            c.setBlockFormat(bf);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat f = fragment.charFormat();
            if (f.isImageFormat()) {
                if (!keepPicture(f.toImageFormat().name()))
                    spans.push_back({fragment.position(), fragment.length(), true, f});
                continue;
            }
            bool touched = false;
            // An anchor without an address is just a named place and stays. For a refused link
            // only the link goes; its text remains.
            if (f.isAnchor() && !f.anchorHref().isEmpty() && !safeLink(f.anchorHref())) {
                f.setAnchor(false);
                f.setAnchorHref({});
                touched = true;
            }
            if (f.hasProperty(QTextFormat::BackgroundImageUrl)) {
                f.clearProperty(QTextFormat::BackgroundImageUrl);
                touched = true;
            }
            if (touched)
                spans.push_back({fragment.position(), fragment.length(), false, f});
        }
    }
    // With a picture of length 1 to remove at 5 and text to reformat at 10, going forward would
    // shift that text to 9; from the end, both positions still hold. setCharFormat replaces the
    // whole format, which is needed because merging cannot take a property away.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        QTextCursor c(&doc);
        c.setPosition(it->start);
        c.setPosition(it->start + it->length, QTextCursor::KeepAnchor);
        if (it->remove)
            c.removeSelectedText();
        else
            c.setCharFormat(it->format);
    }
}

} // namespace

EditorTextEdit::EditorTextEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
}

// Pictures are all dropped here, since the predicate keeps none.
QString EditorTextEdit::sanitizedFragmentHtml(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    cleanDocument(doc, [](const QString&) { return false; });
    return doc.toHtml();
}

// The original bytes are stored beside the decoded image, so exporting does not compress the
// picture again. The counter keeps names from repeating within this editor.
QString EditorTextEdit::addPicture(const QByteArray& bytes, const QString& mime) {
    const QString name =
        QString::fromUtf16(kPictureScheme) + u':' + QString::number(nextPicture_++);
    pictures_.insert(name, {bytes, mime});
    document()->addResource(QTextDocument::ImageResource, QUrl(name), QImage::fromData(bytes));
    return name;
}

bool EditorTextEdit::insertPicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Must come before read(): once the image has been read, format() may return nothing.
    const QByteArray format = reader.format().toLower();
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    QByteArray kept = bytes;
    QString mime = u"image/"_s + QString::fromLatin1(format == "jpg" ? "jpeg" : format);
    if (format != "png" && format != "jpeg" && format != "jpg" && format != "gif") {
        // Other formats travel as PNG, which every reader shows.
        QBuffer out(&kept);
        out.open(QIODevice::WriteOnly);
        // Writing starts at position 0 over the old content, so without this a PNG shorter than
        // the original would keep the original's last bytes.
        kept.clear();
        image.save(&out, "PNG");
        mime = u"image/png"_s;
    }
    QTextImageFormat f;
    f.setName(addPicture(kept, mime));
    f.setWidth(image.width());
    f.setHeight(image.height());
    textCursor().insertImage(f);
    return true;
}

QString EditorTextEdit::exportHtml() const {
    QString html = document()->toHtml();
    for (auto it = pictures_.cbegin(); it != pictures_.cend(); ++it) {
        const QString inlined = u"data:"_s + it.value().second + u";base64,"_s +
                                QString::fromLatin1(it.value().first.toBase64());
        // The closing quote is part of the search, so "qpimg:1" does not also match the start of
        // "qpimg:12".
        html.replace(u"src=\""_s + it.key() + u'"', u"src=\""_s + inlined + u'"');
    }
    return html;
}

void EditorTextEdit::loadHtml(const QString& source, bool replace) {
    static const QRegularExpression dataPicture(
        u"src\\s*=\\s*\"data:(image/[a-z+.-]+);base64,([A-Za-z0-9+/=\\s]+)\""_s,
        QRegularExpression::CaseInsensitiveOption);
    QString html;
    // End of the last match copied. With a match from 20 to 60, characters 0 to 19 are copied, the
    // new src is added, last becomes 60 and the tail follows from there.
    qsizetype last = 0;
    auto it = dataPicture.globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        html += QStringView(source).mid(last, m.capturedStart() - last);
        const QByteArray bytes = QByteArray::fromBase64(m.captured(2).remove(u' ').toLatin1());
        html += u"src=\""_s + addPicture(bytes, m.captured(1).toLower()) + u'"';
        last = m.capturedEnd();
    }
    html += QStringView(source).mid(last);
    QTextDocument scratch;
    scratch.setHtml(html);
    for (auto p = pictures_.cbegin(); p != pictures_.cend(); ++p)
        scratch.addResource(QTextDocument::ImageResource, QUrl(p.key()),
                            QImage::fromData(p.value().first));
    // Only names found in pictures_ survive, so pictures with a web or file address are taken out
    // before the text reaches the editor.
    cleanDocument(scratch, [this](const QString& name) { return pictures_.contains(name); });
    // clear() empties the text but not pictures_, so the names registered above still resolve.
    if (replace)
        clear();
    textCursor().insertFragment(QTextDocumentFragment(&scratch));
}

QVariant EditorTextEdit::loadResource(int type, const QUrl& name) {
    // Nothing is ever fetched: only the document's own pictures exist.
    const auto it = pictures_.constFind(name.toString());
    if (type == QTextDocument::ImageResource && it != pictures_.cend())
        return QImage::fromData(it.value().first);
    return {};
}

bool EditorTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void EditorTextEdit::insertFromMimeData(const QMimeData* source) {
    // An image counts only when no HTML comes with it; programs often offer both for copied text,
    // and then the text should win.
    if (source->hasImage() && !source->hasHtml()) {
        if (plainMode && pictureInPlainMode)
            pictureInPlainMode();
        const QImage image = qvariant_cast<QImage>(source->imageData());
        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "JPEG");
        // insertPicture recognises the JPEG by its content and stores these bytes as they are.
        insertPicture(jpeg);
        return;
    }
    // In plain mode the source's plain text is used even when HTML is offered, so no formatting
    // gets in.
    if (plainMode || !source->hasHtml()) {
        textCursor().insertText(source->text());
        return;
    }
    QTextDocument scratch;
    scratch.setHtml(source->html());
    cleanDocument(scratch, [](const QString&) { return false; });
    textCursor().insertFragment(QTextDocumentFragment(&scratch));
}

} // namespace qp::app::ui
