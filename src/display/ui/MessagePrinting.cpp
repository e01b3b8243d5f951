// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/MessagePrinting.h"

#include "display/ui/MessagePane.h"
#include "display/ui/MessageViewer.h"
#include "platform/Prompter.h"

#include <QAction>
#include <QLabel>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolBar>

namespace qp::display::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a printable copy of a message and sends it to a print preview or a PDF file. The header
// labels of the pane and the body of its viewer are merged into one new document, whose pictures
// come through a callback into that viewer. The preview and the export both paint this same
// document, and the export is started from a button inside the preview. The document is borrowed
// by reference there, so it has to live until the modal dialog closes.
QImage emptyPlace() {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Every request of the page is answered here: a document's own loading would read local
// files named by the page.
class PrintDocument : public QTextDocument {
public:
    explicit PrintDocument(std::function<QVariant(const QUrl&)> images)
        : images_(std::move(images)) {}

    // The copied page may bring the screen's interim answers (the wait marker of a picture
    // that arrived since); each picture is asked for once more and set as the document's own.
    void settlePictures() {
        // Names are gathered in a set first, so a picture used five times is requested once and no
        // resource changes during the walk over the blocks.
        QSet<QString> names;
        for (QTextBlock b = begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.isImageFormat())
                    names.insert(f.toImageFormat().name());
            }
        }
        // loadResource() is called directly because resource() would return an answer the document
        // already holds, which may be the interim one.
        for (const QString& name : names)
            addResource(QTextDocument::ImageResource, QUrl(name),
                        loadResource(QTextDocument::ImageResource, QUrl(name)));
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type != QTextDocument::ImageResource)
            return QString();
        // A missing callback and an invalid answer both end in the 1 x 1 transparent image, so an
        // image request never yields an invalid value.
        const QVariant image = images_ ? images_(name) : QVariant();
        return image.isValid() ? image : QVariant(emptyPlace());
    }

private:
    std::function<QVariant(const QUrl&)> images_;
};

} // namespace

// The order matters: headers go in first, the body is appended at the cursor, and pictures are
// settled last because that step finds them by walking the finished text.
std::unique_ptr<QTextDocument> printableDocument(const QTextDocument& body,
                                                 const QList<PrintHeader>& headers,
                                                 const QFont& font,
                                                 std::function<QVariant(const QUrl&)> images) {
    auto doc = std::make_unique<PrintDocument>(std::move(images));
    doc->setDefaultFont(font);
    doc->setUndoRedoEnabled(false);
    QTextCursor at(doc.get());
    if (!headers.isEmpty()) {
        QString html;
        // Header text comes from the message, so it is escaped: "<b>" prints as those characters.
        // Passing both values to one arg() call keeps a "%1" inside a subject literal.
        for (const PrintHeader& h : headers)
            html += u"<p style=\"margin: 0\"><b>%1:</b> %2</p>"_s.arg(h.name.toHtmlEscaped(),
                                                                      h.value.toHtmlEscaped());
        html += u"<hr>"_s;
        at.insertFragment(QTextDocumentFragment::fromHtml(html));
        at.movePosition(QTextCursor::End);
        // A block of its own for the page, or its first paragraph would take the rule's format.
        at.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    at.insertFragment(QTextDocumentFragment(&body));
    doc->settlePictures();
    return doc;
}

std::unique_ptr<QTextDocument> printableMessage(MessagePane& pane) {
    QList<PrintHeader> headers;
    // The order must match the indexes of valuePanel().
    const QString names[] = {u"From"_s, u"Subject"_s, u"To"_s, u"CC"_s, u"Date"_s};
    for (int i = 0; i < 5; ++i) {
        const QString value = pane.valuePanel(i)->text();
        // Only CC is left out when empty or "None"; the other four lines print even without a
        // value.
        if (i == 3 && (value.isEmpty() || value == u"None"_s))
            continue;
        headers.append({names[i], value});
    }
    // The callback runs later, whenever the document wants a picture. With a QPointer it sees a
    // destroyed viewer as null and answers with an invalid value, which becomes the empty place.
    QPointer<MessageViewer> viewer = pane.viewer();
    return printableDocument(
        *viewer->document(), headers, viewer->unzoomedFont(),
        [viewer](const QUrl& url) { return viewer ? viewer->printResource(url) : QVariant(); });
}

void previewMessage(MessagePane& pane, platform::Prompter& prompter, QWidget* parent) {
    const std::unique_ptr<QTextDocument> doc = printableMessage(pane);
    const QString subject = pane.valuePanel(1)->text().trimmed();
    // The fallback also keeps the suggested PDF name from being just ".pdf".
    showPrintPreview(*doc, subject.isEmpty() ? u"Message"_s : subject, prompter, parent);
}

void showPrintPreview(QTextDocument& doc, const QString& title, platform::Prompter& prompter,
                      QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(u"Print Preview - "_s + title);
    // The preview asks for painting again when its page settings change, so each request prints
    // the whole document anew to the given target.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&doc](QPrinter* target) { doc.print(target); });
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* pdf = bar->addAction(u"Export to PDF..."_s);
        pdf->setObjectName(u"exportPdf"_s);
        pdf->setToolTip(u"Save these pages as a PDF file"_s);
        // Capturing by reference works because exec() blocks below, keeping the arguments and
        // locals alive while the button exists.
        QObject::connect(pdf, &QAction::triggered, &dialog, [&] {
            QString name = title;
            static const QRegularExpression unfit(u"[\\x00-\\x1f/\\\\:*?\"<>|]"_s);
            // "Re: a/b?" becomes "Re_ a_b_". The result is then cut to 120 characters, so the
            // suggestion has at most 124 with its suffix.
            name.replace(unfit, u"_"_s);
            QString path = prompter.chooseSaveFile(u"Export to PDF"_s, u"PDF files (*.pdf)"_s,
                                                   name.left(120) + u".pdf"_s);
            if (path.isEmpty())
                return;
            // "report" becomes "report.pdf", while "report.PDF" is kept.
            if (!path.endsWith(u".pdf"_s, Qt::CaseInsensitive))
                path += u".pdf"_s;
            if (!exportPdf(doc, path, title))
                prompter.error(u"The PDF file could not be written:\n"_s + path);
        });
    }
    dialog.resize(820, 760);
    dialog.exec();
}

// Output goes through QSaveFile, so a failure before commit() leaves an existing file at the path
// as it was.
bool exportPdf(QTextDocument& doc, const QString& path, const QString& title) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // The inner block destroys the writer before commit(), so it is finished with the file by
        // then.
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QString());
        writer.setResolution(300);
        // The paper the desktop's printing would use (A4 or Letter by the locale).
        writer.setPageLayout(QPrinter(QPrinter::HighResolution).pageLayout());
        doc.print(&writer);
    }
    // commit() also returns false when an earlier write failed, which is how errors during
    // printing reach the caller.
    return file.commit();
}

} // namespace qp::display::ui
