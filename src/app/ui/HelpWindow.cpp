// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/HelpWindow.h"

#include "crypto/Scrambler.h"
#include "resources/HelpPages.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// QPointer turns null by itself when the window is destroyed, whether closed by the user or
// deleted with its parent. instance() then returns null and the next showTopic builds a new
// window. The reference lets showTopic store that window in the same static.
QPointer<HelpWindow>& theWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

// Column 0 of each contents item holds its full page URL under this role; a section's URL carries
// its anchor as the fragment. Activation loads this URL and pageChanged compares against it.
constexpr int kUrlRole = Qt::UserRole;
// Highlighting stops here; a one-letter search in a long page would only slow the typing.
constexpr int kMaxHighlights = 2000;

// Reduces a URL to its file name, so qrc:/help/a.html#b gives a.html. Only in this form can it be
// compared with the names in helpPages().
QString pageOf(const QUrl& url) {
    return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery).fileName();
}

} // namespace

// Builds the widgets, fills the contents and then connects the signals. No page is loaded here:
// openTopic has to follow, as it does in showTopic.
HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(u"HelpWindow"_s);
    setWindowTitle(crypto::productDisplayName() + u" Help"_s);

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), u"&Back"_s);
    back_->setShortcut(QKeySequence::Back);
    back_->setToolTip(u"Back (Alt+Left)"_s);
    forward_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), u"&Forward"_s);
    forward_->setShortcut(QKeySequence::Forward);
    forward_->setToolTip(u"Forward (Alt+Right)"_s);
    QAction* home = bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), u"&Contents"_s);
    bar->addSeparator();
    auto* findLabel = new QLabel(u"&Find in page: "_s);
    bar->addWidget(findLabel);
    find_ = new QLineEdit;
    find_->setObjectName(u"find"_s);
    find_->setClearButtonEnabled(true);
    find_->setPlaceholderText(u"Text to find"_s);
    find_->setMinimumWidth(180);
    find_->installEventFilter(this);
    findLabel->setBuddy(find_);
    bar->addWidget(find_);
    QAction* previous = bar->addAction(style()->standardIcon(QStyle::SP_ArrowUp), u"Previous"_s);
    previous->setShortcut(QKeySequence::FindPrevious);
    previous->setToolTip(u"Previous match (Shift+F3)"_s);
    QAction* next = bar->addAction(style()->standardIcon(QStyle::SP_ArrowDown), u"Next"_s);
    next->setShortcut(QKeySequence::FindNext);
    next->setToolTip(u"Next match (F3 or Enter)"_s);
    findStatus_ = new QLabel;
    findStatus_->setObjectName(u"findStatus"_s);
    findStatus_->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(findStatus_);
    // This action has no button. Its shortcut works only because the action is added to the window
    // itself.
    auto* focusFind = new QAction(this);
    focusFind->setShortcut(QKeySequence::Find);
    addAction(focusFind);
    connect(focusFind, &QAction::triggered, this, [this] {
        find_->setFocus();
        find_->selectAll();
    });

    contents_ = new QTreeWidget;
    contents_->setObjectName(u"contents"_s);
    contents_->setHeaderHidden(true);
    contents_->setRootIsDecorated(true);
    page_ = new QTextBrowser;
    page_->setObjectName(u"page"_s);
    // Links are followed here, inside the manual only.
    page_->setOpenLinks(false);
    auto* split = new QSplitter;
    split->addWidget(contents_);
    split->addWidget(page_);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 660});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(split, 1);

    fillContents();
    // The browser signals availability only as its history changes, so the starting state is set
    // by hand.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QAction::triggered, page_, &QTextBrowser::backward);
    connect(forward_, &QAction::triggered, page_, &QTextBrowser::forward);
    connect(page_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(page_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
    connect(home, &QAction::triggered, this, [this] { openTopic(u"contents"_s); });
    connect(page_, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    connect(page_, &QTextBrowser::sourceChanged, this, &HelpWindow::pageChanged);
    // One click can arrive twice, as itemClicked forwarded below and as the tree's own activation.
    // The second finds the URL already shown and does nothing.
    connect(contents_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QUrl url = item->data(0, kUrlRole).toUrl();
        if (url != page_->source())
            page_->setSource(url);
    });
    connect(contents_, &QTreeWidget::itemClicked, contents_, &QTreeWidget::itemActivated);
    connect(find_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Typing extends the match in place instead of jumping to the next one.
        QTextCursor at = page_->textCursor();
        // With "mail mailbox" on the page and "mai" selected at 0, typing "l" puts the caret back
        // at 0 and finds "mail" there again. Searching from the end of the selection would jump to
        // the match at 5.
        at.setPosition(at.selectionStart());
        page_->setTextCursor(at);
        highlightMatches(text);
        findInPage(text);
    });
    // The caret stays on the last match here, so a repeated search goes on to the following one.
    connect(find_, &QLineEdit::returnPressed, this, [this] { findInPage(find_->text()); });
    connect(next, &QAction::triggered, this, [this] { findInPage(find_->text()); });
    connect(previous, &QAction::triggered, this, [this] { findInPage(find_->text(), true); });

    resize(920, 640);
}

HelpWindow* HelpWindow::instance() {
    return theWindow();
}

// Reuses the open window if there is one. Only a new window is placed, so one the user has moved
// stays where it is.
HelpWindow* HelpWindow::showTopic(const QString& topic, QWidget* owner) {
    QWidget* modal = QApplication::activeModalWidget();
    QPointer<HelpWindow>& window = theWindow();
    const bool fresh = !window;
    if (fresh) {
        window = new HelpWindow(modal ? modal : owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Needed for a new window too: its parent is already right, but owner_ and the filter on the
    // modal window are set only here.
    window->attachTo(modal, owner);
    window->openTopic(topic);
    if (fresh) {
        const QWidget* anchor = owner ? owner->window() : nullptr;
        const QRect area = anchor ? anchor->frameGeometry()
                                  : (window->screen() ? window->screen()->availableGeometry()
                                                      : QRect(0, 0, 1024, 768));
        // Centres the help on the owner. An owner frame at (100,100) of 1000x800 has its centre at
        // (599,499); less the (459,319) of a 920x640 help window, that gives (140,180).
        window->move(area.center() - window->rect().center());
    }
    // Also brings back a minimised window, which show() would leave minimised.
    window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

// Records the owner and moves the event filter to the current modal window before the early
// return, so both are up to date even when the parent does not change.
void HelpWindow::attachTo(QWidget* modal, QWidget* owner) {
    owner_ = owner;
    if (modal_ && modal_ != modal)
        modal_->removeEventFilter(this);
    modal_ = modal;
    if (modal)
        modal->installEventFilter(this);
    QWidget* parent = modal ? modal : owner;
    if (parentWidget() == parent)
        return;
    // setParent hides the window and can lose its position, so both are read first and put back
    // afterwards.
    const QRect where = geometry();
    const bool shown = isVisible();
    setParent(parent, Qt::Window);
    setGeometry(where);
    if (shown)
        show();
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == modal_ && event->type() == QEvent::Hide) {
        // The modal window is closing and may be destroyed right after: the help must not
        // go with it.
        modal_->removeEventFilter(this);
        // Cleared first, so that attachTo sees no modal window left to unhook. The Hide event is
        // not consumed and goes on to the closing window.
        modal_ = nullptr;
        attachTo(nullptr, owner_);
    }
    if (watched == find_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape is consumed only while there is text to clear. clear() emits textChanged, which
        // removes the highlights and the status text as well.
        if (key->key() == Qt::Key_Escape && !find_->text().isEmpty()) {
            find_->clear();
            return true;
        }
        // Consumed, or the field would also emit returnPressed and search forward again right
        // after the backward step.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            findInPage(find_->text(), true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Appends to the tree without clearing it, so it is meant to run once, from the constructor. Pages
// without HTML get no entry.
void HelpWindow::fillContents() {
    // Each page, with its sections: the headings that carry an anchor.
    static const QRegularExpression section(
        u"<a\\s+name=\"([^\"]+)\"\\s*>\\s*</a>\\s*<h([23])[^>]*>(.*?)</h\\2>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(u"<[^>]*>"_s);
    for (const QString& page : resources::helpPages()) {
        const QString html = resources::helpPageHtml(page);
        if (html.isEmpty())
            continue;
        auto* item = new QTreeWidgetItem(contents_, {resources::helpPageTitle(page)});
        item->setData(0, kUrlRole, resources::helpUrl({page, {}}));
        for (auto it = section.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The pattern accepts h2 and h3 headings, but only h2 sections are listed.
            if (m.captured(2) != u"2"_s)
                continue;
            // Tags go first, then fromHtml decodes the entities: "Send &amp; <i>receive</i>"
            // becomes "Send & receive".
            QString title = m.captured(3);
            title.remove(tag);
            auto* child = new QTreeWidgetItem(
                item, {QTextDocumentFragment::fromHtml(title).toPlainText().simplified()});
            child->setData(0, kUrlRole, resources::helpUrl({page, m.captured(1)}));
        }
    }
}

// The result tells whether the topic itself was known, so it is taken before the fallback replaces
// the target. When even the contents topic is missing, the page stays as it is.
bool HelpWindow::openTopic(const QString& topic) {
    std::optional<resources::HelpTarget> target = resources::helpTopic(topic);
    const bool known = target.has_value();
    if (!known)
        target = resources::helpTopic(u"contents"_s);
    if (!target)
        return false;
    const QUrl url = resources::helpUrl(*target);
    // With the URL already shown, only the scroll to the anchor is repeated, as the reader may
    // have scrolled away from it. Without an anchor the position is kept.
    if (url != page_->source())
        page_->setSource(url);
    else if (!target->anchor.isEmpty())
        page_->scrollToAnchor(target->anchor);
    return known;
}

void HelpWindow::followLink(const QUrl& url) {
    // Links may be relative: "#b" on a.html resolves to a.html#b and so passes the page check
    // below.
    const QUrl resolved = page_->source().resolved(url);
    // Only the manual's own pages open here; the manual links nowhere else.
    if (resolved.scheme() != u"qrc"_s || !resources::helpPages().contains(pageOf(resolved)))
        return;
    page_->setSource(resolved);
}

// Runs on every source change, whether from a link, the contents, openTopic or Back and Forward,
// so the title and the chosen entry need no updating elsewhere.
void HelpWindow::pageChanged(const QUrl& url) {
    const QString page = pageOf(url);
    setWindowTitle(crypto::productDisplayName() + u" Help - "_s + resources::helpPageTitle(page));
    // The contents follow the page: its section when the link named one, else the page.
    QTreeWidgetItem* best = nullptr;
    for (int i = 0; i < contents_->topLevelItemCount() && !best; ++i) {
        QTreeWidgetItem* item = contents_->topLevelItem(i);
        if (pageOf(item->data(0, kUrlRole).toUrl()) != page)
            continue;
        best = item;
        for (int c = 0; c < item->childCount(); ++c) {
            if (!url.fragment().isEmpty() &&
                item->child(c)->data(0, kUrlRole).toUrl().fragment() == url.fragment())
                best = item->child(c);
        }
    }
    if (best) {
        const QSignalBlocker quiet(contents_);
        contents_->setCurrentItem(best);
        if (best->parent())
            best->parent()->setExpanded(true);
    }
    // The old marks point into the text of the previous page, so they are made again for the new
    // one.
    if (!find_->text().isEmpty())
        highlightMatches(find_->text());
}

// Works with its own cursor and leaves the reader's caret alone. Empty text sets an empty list,
// which removes the old marks.
void HelpWindow::highlightMatches(const QString& text) {
    QList<QTextEdit::ExtraSelection> marks;
    if (!text.isEmpty()) {
        QTextCharFormat format;
        format.setBackground(QColor(255, 236, 120));
        QTextCursor at(page_->document());
        while (marks.size() < kMaxHighlights) {
            // Each search starts at the end of the previous match, so matches do not overlap: "aa"
            // in "aaaa" is marked twice.
            at = page_->document()->find(text, at);
            if (at.isNull())
                break;
            marks.append({at, format});
        }
    }
    page_->setExtraSelections(marks);
}

// Ignores case, as no flag asks otherwise. A search starts from the current selection: after its
// end going forward, before its start going backward.
bool HelpWindow::findInPage(const QString& text, bool backward) {
    if (text.isEmpty()) {
        findStatus_->clear();
        return false;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = page_->find(text, flags);
    if (!found) {
        // Wraps once, to the end for a backward search and to the start for a forward one. If the
        // second try fails too, the caret stays there.
        QTextCursor wrap = page_->textCursor();
        wrap.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        page_->setTextCursor(wrap);
        found = page_->find(text, flags);
    }
    findStatus_->setText(found ? QString() : u"Not found"_s);
    findStatus_->setStyleSheet(found ? QString() : u"color: #b00000"_s);
    return found;
}

} // namespace qp::app::ui
