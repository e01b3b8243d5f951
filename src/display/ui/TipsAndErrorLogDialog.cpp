// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/TipsAndErrorLogDialog.h"

#include "crypto/Scrambler.h"
#include "keys/KeysContext.h"
#include "resources/HelpPages.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qp::display::ui {

using namespace Qt::Literals::StringLiterals;

// Fills one dialog with either the tips or the error log, as the constructor's mode decides. In
// tips mode tipHtml() turns an entry into a page, showTip() displays it, and a click on its link
// goes to the help opener. The log page is built once from the shared context, and its button
// empties that shared log. Widgets of the mode not chosen stay null, so their accessors return
// null.
QString tipHtml(const resources::HelpTip& tip) {
    return u"<html><body style=\"font-family: Arial\"><h3>Did you know...</h3><p>"_s + tip.html +
           u"</p><p><a href=\""_s + tip.page + u"\">More in the help: "_s +
           resources::helpPageTitle(tip.page).toHtmlEscaped() + u"</a></p></body></html>"_s;
}

TipsAndErrorLogDialog::TipsAndErrorLogDialog(keys::KeysContext& ctx, Mode mode, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    Viewer = new QTextBrowser(this);
    Viewer->setObjectName(u"Viewer"_s);
    // Nothing in these pages is fetched or followed.
    Viewer->setOpenLinks(false);
    // The viewer's own context menu is replaced by the actions added to it, here Copy alone, which
    // is enabled only while text is selected.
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
        // Base and text colours are set together, so the log stays black on white under a dark
        // theme too.
        QPalette palette = Viewer->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        Viewer->setPalette(palette);
        Viewer->document()->setDefaultFont(QFont(u"Courier"_s));
        // The log lines carry their own "<br>" separators; their texts come from servers, so
        // they are shown as text, line by line.
        QString html;
        // Splitting has to come before escaping, which would turn the separators into visible
        // text. The entry "a<br>b < c" gives the lines "a" and "b &lt; c", and empty pieces are
        // dropped.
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
        // The first index is the Julian day modulo the number of tips: day 2460000 with 7 tips
        // gives 4, shown as "Tip 5 of 7". An empty list takes 0 to avoid dividing by zero.
        tips_ = resources::helpTips();
        // A different tip each day, then onwards with "Next Tip".
        tipIndex_ = tips_.isEmpty() ? 0 : int(QDate::currentDate().toJulianDay() % tips_.size());
        // anchorClicked is still emitted with link opening switched off. With no opener set, a
        // click does nothing.
        connect(Viewer, &QTextBrowser::anchorClicked, this, [](const QUrl& link) {
            if (const resources::HelpOpener& open = resources::helpOpener())
                open(link.toString());
        });
        PreviousTip = new QPushButton(u"&Previous Tip"_s, this);
        PreviousTip->setObjectName(u"PreviousTip"_s);
        NextTip = new QPushButton(u"&Next Tip"_s, this);
        NextTip->setObjectName(u"NextTip"_s);
        TipCount = new QLabel(this);
        connect(PreviousTip, &QPushButton::clicked, this, [this] { showTip(tipIndex_ - 1); });
        connect(NextTip, &QPushButton::clicked, this, [this] { showTip(tipIndex_ + 1); });
        // Called only once both buttons and the counter exist, because showTip() uses them without
        // a null check.
        showTip(tipIndex_);
        ShowAtStart = new QCheckBox(u"Show this help window each time the program starts"_s, this);
        ShowAtStart->setObjectName(u"ShowAtStart"_s);
        // The box is set before the signal is connected, so showing the stored choice does not
        // write it back.
        ShowAtStart->setChecked(ctx_.options.sihelp);
        connect(ShowAtStart, &QCheckBox::toggled, this,
                [this](bool on) { ctx_.options.sihelp = on; });
        row->addWidget(ShowAtStart);
        row->addStretch(1);
        row->addWidget(TipCount);
        row->addWidget(PreviousTip);
        row->addWidget(NextTip);
        NextTip->setDefault(true);
        resize(600, 300);
    }
    // Needs the size set by resize() above. A 600-pixel-wide dialog on an available width of 1920
    // from 0 gets x = 959 - 299 = 660.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TipsAndErrorLogDialog::showTip(int index) {
    if (tips_.isEmpty()) {
        Viewer->setHtml(u"<p>No tips are available.</p>"_s);
        PreviousTip->setEnabled(false);
        NextTip->setEnabled(false);
        return;
    }
    const int count = int(tips_.size());
    // In C++ the remainder of a negative number is negative, so count is added and the remainder
    // taken again. With 5 tips, -1 becomes 4 and 5 becomes 0, which makes both buttons wrap round.
    tipIndex_ = ((index % count) + count) % count;
    Viewer->setHtml(tipHtml(tips_[tipIndex_]));
    TipCount->setText(u"Tip %1 of %2"_s.arg(tipIndex_ + 1).arg(count));
}

} // namespace qp::display::ui
