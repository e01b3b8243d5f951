// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/SpamListDialog.h"

#include "app/Context.h"
#include "resources/HelpPages.h"
#include "resources/MessageStrings.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

QString captionOf(SpamList list) {
    switch (list) {
    case SpamList::White:
        return u"Edit Email White List"_s;
    case SpamList::Black:
        return u"Edit Email Black List"_s;
    case SpamList::SpamWords:
        return u"Edit SPAM Word List"_s;
    case SpamList::NotSpamWords:
        return u"Edit Not Spam Word List"_s;
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return {};
}

QString addTitleOf(SpamList list) {
    switch (list) {
    case SpamList::SpamWords:
        return u"Add SPAM Word"_s;
    case SpamList::NotSpamWords:
        return u"Add Not Spam Word"_s;
    default:
        // Both address lists share this text; only the word lists have titles of their own.
        return loadMessage(resources::MsgAddEmail);
    }
}

QString editTitleOf(SpamList list) {
    switch (list) {
    case SpamList::SpamWords:
        return u"Edit SPAM Word"_s;
    case SpamList::NotSpamWords:
        return u"Edit Not Spam Word"_s;
    default:
        return loadMessage(resources::MsgEditEmail);
    }
}

} // namespace

SpamListDialog::SpamListDialog(Context& ctx, SpamList list, QWidget* parent)
    : QDialog(parent), ctx_(ctx), list_(list) {
    setObjectName(u"FBlackWhite"_s);
    setWindowTitle(captionOf(list));
    // Customized hints without a close button leave OK, Cancel and Escape as the ways out of the
    // window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    ListBox1 = new QListWidget;
    ListBox1->setObjectName(u"ListBox1"_s);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { editLine(); });

    const auto button = [](const QString& name, const QString& text) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        // A push button in a QDialog is auto-default, so Enter would press whichever one has the
        // focus. With that off, Enter goes to OK, the default button.
        b->setAutoDefault(false);
        return b;
    };
    addbtn = button(u"addbtn"_s, u"Add"_s);
    removebtn = button(u"removebtn"_s, u"Remove"_s);
    editbtn = button(u"editbtn"_s, u"Edit"_s);
    okbtn = button(u"okbtn"_s, u"OK"_s);
    okbtn->setDefault(true);
    cancelbtn = button(u"cancelbtn"_s, u"Cancel"_s);
    helpbtn = button(u"helpbtn"_s, u"?"_s);
    helpbtn->setEnabled(false);
    // The opener is tested once here but fetched again at each click, so the click uses the one
    // set at that time.
    if (resources::helpOpener())
        setHelp([] { resources::helpOpener()(u"spamlists"_s); });
    connect(addbtn, &QPushButton::clicked, this, &SpamListDialog::addLine);
    connect(removebtn, &QPushButton::clicked, this, &SpamListDialog::removeLines);
    connect(editbtn, &QPushButton::clicked, this, &SpamListDialog::editLine);
    connect(okbtn, &QPushButton::clicked, this, &SpamListDialog::save);
    connect(cancelbtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpbtn, &QPushButton::clicked, this, [this] {
        if (help_)
            help_();
    });

    // The buttons stand in a column beside the list, the way the window has always looked.
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {addbtn, removebtn, editbtn})
        buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton* b : {okbtn, cancelbtn, helpbtn})
        buttons->addWidget(b);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(ListBox1, 1);
    layout->addLayout(buttons);

    // Filling the list leaves changed_ false, so OK without an edit closes the window and writes
    // nothing.
    showLines(spamListLines(ctx_, list_), {});
    resize(480, 360);
}

void SpamListDialog::setHelp(std::function<void()> help) {
    help_ = std::move(help);
    // Tests the member, because the parameter has been moved from by now.
    helpbtn->setEnabled(bool(help_));
}

// While the dialog is open the list widget is the only store of the entries. Adding and editing
// change a copy taken here and hand it to showLines(); saving writes it as it stands.
QStringList SpamListDialog::lines() const {
    QStringList out;
    out.reserve(ListBox1->count());
    for (int i = 0; i < ListBox1->count(); ++i)
        out.append(ListBox1->item(i)->text());
    return out;
}

void SpamListDialog::showLines(QStringList sorted, const QString& current) {
    // Case is ignored, and the stable sort keeps entries that differ only in case in their
    // incoming order: "b", "A", "a" becomes "A", "a", "b".
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Clearing deletes the old items and their selection. Afterwards row i shows sorted[i], which
    // the tool tips and the row lookup below rely on.
    ListBox1->clear();
    ListBox1->addItems(sorted);
    // Long addresses run past the list's width; the whole entry is in the tool tip.
    for (int i = 0; i < ListBox1->count(); ++i)
        ListBox1->item(i)->setToolTip(sorted[i]);
    if (!current.isEmpty()) {
        // The match is exact, including case, so the entry just typed is found even beside one
        // that differs only in case.
        const int row = int(sorted.indexOf(current));
        if (row >= 0) {
            ListBox1->setCurrentRow(row);
            ListBox1->scrollToItem(ListBox1->item(row));
        }
    }
}

// Loops until there is a result, offering a refused value again for correction. skipRow is the
// line being edited, or -1, which equals no row, when adding.
QString SpamListDialog::askValue(const QString& title, const QString& initial, int skipRow) {
    const QString label = isAddressList(list_) ? u"Email"_s : u"Word"_s;
    QString shown = initial;
    for (;;) {
        const std::optional<QString> typed = ctx_.prompter().inputText(title, label, shown);
        // Cancelling and entering only blanks both give an empty text, which the callers take as
        // "change nothing".
        if (!typed)
            return {};
        const QString value = typed->trimmed();
        if (value.isEmpty())
            return {};
        // The duplicate test runs only on a value that passes this check, so one warning is shown
        // per attempt.
        QString problem = spamListEntryProblem(list_, value);
        if (problem.isEmpty()) {
            const QStringList current = lines();
            for (int i = 0; i < current.size(); ++i) {
                // Skipping the edited row lets "spam" be changed to "Spam"; without it the line
                // would count as its own duplicate.
                if (i != skipRow && current[i].compare(value, Qt::CaseInsensitive) == 0)
                    problem = isAddressList(list_)
                                  ? loadMessage(resources::MsgEmailAddressAlreadyList)
                                  : u"The word or phrase is already in the list."_s;
            }
        }
        if (problem.isEmpty())
            return value;
        ctx_.prompter().warning(problem);
        shown = value;
    }
}

void SpamListDialog::addLine() {
    const QString value = askValue(addTitleOf(list_), {}, -1);
    if (value.isEmpty())
        return;
    QStringList current = lines();
    current.append(value);
    // Rebuilds the whole list so that the new entry lands in its sorted place, selected and
    // scrolled into view.
    showLines(current, value);
    changed_ = true;
}

void SpamListDialog::removeLines() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty())
        return;
    if (!ctx_.prompter().confirmYesNo(u"Do you want to remove the selected lines from the list?"_s))
        return;
    // Deleting an item also takes it out of the widget. The loop walks a separate list of
    // pointers, so this does not disturb it, and the remaining lines stay sorted.
    for (QListWidgetItem* item : selected)
        delete item;
    changed_ = true;
}

void SpamListDialog::editLine() {
    QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty())
        return;
    // The first selected line in the list's order, whatever order it was selected in.
    const auto first = std::min_element(selected.begin(), selected.end(),
                                        [this](QListWidgetItem* a, QListWidgetItem* b) {
                                            return ListBox1->row(a) < ListBox1->row(b);
                                        });
    // Row and text are copied out of the item, since showLines() deletes all items when it
    // rebuilds the list.
    const int row = ListBox1->row(*first);
    const QString old = (*first)->text();
    const QString value = askValue(editTitleOf(list_), old, row);
    // The comparison respects case, so changing only the case counts as a change, while confirming
    // the same text does not.
    if (value.isEmpty() || value == old)
        return;
    QStringList current = lines();
    current[row] = value;
    showLines(current, value);
    changed_ = true;
}

void SpamListDialog::save() {
    // The write is attempted only after a change. When it fails, changed_ stays true, so pressing
    // OK again retries with the same lines.
    if (changed_ && !saveSpamList(ctx_, list_, lines())) {
        ctx_.prompter().error(u"The list could not be saved; the list saved before is kept."_s);
        return;
    }
    accept();
}

void editSpamList(Context& ctx, int which, QWidget* parent) {
    // The cast below does not check its value, so the range test must come first; 0 or 5 opens
    // nothing.
    if (which < 1 || which > 4)
        return;
    SpamListDialog dialog(ctx, SpamList(which), parent);
    dialog.exec();
}

} // namespace qp::app::ui
