// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QTextDocument;
class QUrl;
class QWidget;

namespace qp::platform {
class Prompter;
}

namespace qp::display::ui {

class MessagePane;

struct PrintHeader {
    QString name;
    QString value;
};

// A document to print: a block of headers, a rule, then a copy of the body as it is shown.
// images answers every picture the copy asks for; whatever it cannot answer prints as an empty
// place, so printing never reads a file or the network on the page's behalf.
std::unique_ptr<QTextDocument> printableDocument(const QTextDocument& body,
                                                 const QList<PrintHeader>& headers,
                                                 const QFont& font,
                                                 std::function<QVariant(const QUrl&)> images);

// The message on the pane as the screen shows it, at 100 % (the zoom is for the screen only).
// The pane's viewer must outlive the document.
std::unique_ptr<QTextDocument> printableMessage(MessagePane& pane);

// "Print Preview..." of the message on the pane (titled with its subject).
void previewMessage(MessagePane& pane, platform::Prompter& prompter, QWidget* parent);

// The preview with numbered pages; its tool bar prints (the print dialog can also print to a
// PDF file) and exports to PDF. Modal.
void showPrintPreview(QTextDocument& doc, const QString& title, platform::Prompter& prompter,
                      QWidget* parent);
// Writes the pages as a PDF file (replaced only once complete); false when it cannot be written.
bool exportPdf(QTextDocument& doc, const QString& path, const QString& title);

} // namespace qp::display::ui
