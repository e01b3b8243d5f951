// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PossibleSpamBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// Builds the bar hidden; showFor() decides when it appears. The label and buttons are created
// without a parent and become children of the bar when they are added to its layout.
PossibleSpamBar::PossibleSpamBar(QWidget* parent) : QFrame(parent) {
    setObjectName(u"possibleSpamBar"_s);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 243, 205));
    // The background is a fixed light colour, so the text colour is fixed too; a light text colour
    // from a dark theme would be hard to read on it.
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    text_ = new QLabel;
    text_->setObjectName(u"possibleSpamText"_s);
    auto* spam = new QPushButton(u"It Is Spam"_s);
    spam->setObjectName(u"possibleSpamYes"_s);
    spam->setToolTip(u"Moves the message to the Spam folder and teaches the filter"_s);
    auto* notSpam = new QPushButton(u"It Is Not Spam"_s);
    notSpam->setObjectName(u"possibleSpamNo"_s);
    notSpam->setToolTip(u"Keeps the message where it is and teaches the filter"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(text_, 1);
    layout->addWidget(spam);
    layout->addWidget(notSpam);
    // The clicks are passed on as signals; the bar itself neither moves messages nor teaches the
    // filter.
    connect(spam, &QPushButton::clicked, this, &PossibleSpamBar::spamChosen);
    connect(notSpam, &QPushButton::clicked, this, &PossibleSpamBar::notSpamChosen);
    hide();
}

// A negative count hides the bar as zero does. One message gets the singular question, while 3
// gives "about 3 of the selected messages".
void PossibleSpamBar::showFor(int count) {
    if (count <= 0) {
        hide();
        return;
    }
    text_->setText(count == 1 ? u"The spam filter is not sure about this message. Is it spam?"_s
                              : u"The spam filter is not sure about %1 of the selected messages. "
                                "Are they spam?"_s.arg(count));
    show();
}

} // namespace qp::app::ui
