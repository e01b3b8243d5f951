// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/TipsAndErrorLogDialog.h"

#include "crypto/Scrambler.h"
#include "keys/KeysContext.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qp::display::ui {

using namespace Qt::Literals::StringLiterals;

QString tipsHtml() {
    const QString name = crypto::productDisplayName();
    return u"<html><body style=\"font-family: Arial\"><h3>Tips</h3><ul>"
           u"<li>Everything "_s +
           name +
           u" keeps on disk is encrypted under your main password. Choose a long one and keep it "
           u"safe: without it nobody, not even you, can read the stored mail.</li>"
           u"<li>To exchange encrypted mail with another user, generate an RSA key pair "
           u"(Configuration &gt; RSA Key Management) and send your public key by mail.</li>"
           u"<li>Drag messages onto a folder to move them; turn on \"Copy instead of moving\" in "
           u"the Messages menu to copy them for the next 60 seconds.</li>"
           u"<li>Press Escape to stop a long operation at its next message.</li>"
           u"<li>Ctrl and + or - zoom the message text.</li>"
           u"</ul></body></html>"_s;
}

TipsAndErrorLogDialog::TipsAndErrorLogDialog(keys::KeysContext& ctx, Mode mode, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    Viewer = new QTextBrowser(this);
    Viewer->setObjectName(u"Viewer"_s);
    // Nothing in these pages is fetched or followed.
    Viewer->setOpenLinks(false);
    Viewer->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(u"Copy"_s, Viewer);
    copy->setEnabled(false);
    connect(Viewer, &QTextBrowser::copyAvailable, copy, &QAction::setEnabled);
    connect(copy, &QAction::triggered, Viewer, &QTextBrowser::copy);
    Viewer->addAction(copy);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(Viewer, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 0);
    layout->addLayout(row);

    if (mode == Mode::ErrorLog) {
        setWindowTitle(u"Error Log"_s);
        QPalette palette = Viewer->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        Viewer->setPalette(palette);
        Viewer->document()->setDefaultFont(QFont(u"Courier"_s));
        // The log lines carry their own "<br>" separators; their texts come from servers, so
        // they are shown as text, line by line.
        QString html;
        for (const QString& entry : ctx_.errorLog) {
            for (const QString& line : entry.split(u"<br>"_s, Qt::SkipEmptyParts))
                html += line.toHtmlEscaped() + u"<br>"_s;
        }
        Viewer->setHtml(html);
        ClearLog = new QPushButton(u"Clear Error Log"_s, this);
        ClearLog->setObjectName(u"ClearLog"_s);
        connect(ClearLog, &QPushButton::clicked, this, [this] {
            ctx_.errorLog.clear();
            accept();
        });
        row->addStretch(1);
        row->addWidget(ClearLog);
        resize(800, 333);
    } else {
        setWindowTitle(u"Tips"_s);
        Viewer->setHtml(tipsHtml());
        ShowAtStart = new QCheckBox(u"Show this help window each time the program starts"_s, this);
        ShowAtStart->setObjectName(u"ShowAtStart"_s);
        ShowAtStart->setChecked(ctx_.options.sihelp);
        connect(ShowAtStart, &QCheckBox::toggled, this,
                [this](bool on) { ctx_.options.sihelp = on; });
        row->addWidget(ShowAtStart);
        row->addStretch(1);
        resize(553, 400);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace qp::display::ui
