// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/MessagePane.h"

#include "compose/ReceivedDecryption.h"
#include "display/Attachments.h"
#include "display/SenderLocation.h"
#include "display/ui/MessageViewer.h"
#include "keys/KeysContext.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "store/StorePaths.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qp::display::ui {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

// Must stay in ascending order: zoomIn takes the first level above the current one, zoomOut scans
// from the end for the first one below it. The zoom in use need not be in the list: at 110 the
// next steps are 125 and 100, and the zoom menu ticks nothing.
const int kZoomLevels[] = {100, 125, 150, 175, 200, 250};
// Takes entry 0 of the attachments combo, which moves the attachments up by one; partOfEntry and
// chooseAttachment undo that shift.
const QString kSaveAll = u"Save All..."_s;
// An attachment with exactly this name gets no save or open menu: chooseAttachment emits
// importPublicKey for it instead.
const QString kPublicKeyAttachment = u"QVK_RSA_PUB_KEY"_s;

// Schemes a click may hand to the desktop; anything else (file:, javascript:, data:, ...)
// could start a program or read local files.
bool openableScheme(const QString& scheme) {
    // The comparison is case-sensitive, so callers pass the scheme in lower case. A link without a
    // scheme has an empty one and is refused.
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"ftp"_s;
}

} // namespace

// Builds the pane from top to bottom: two header bars, signature bar, tool row, viewer, find panel
// and link line. Widgets are created without a parent and get one when their layout takes them in.
// The signal handlers capture this and call the methods below.
MessagePane::MessagePane(keys::KeysContext& ctx, bool separateWindow, QWidget* parent)
    : QWidget(parent), ctx_(ctx), separate_(separateWindow) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    // The order here fixes the indexes of values_: 0 From, 1 Subject, 2 To, 3 CC, 4 Date.
    // showMessageBar, copyAllHeaders and barPopup rely on these numbers, so a new or moved label
    // must be changed there too.
    const QStringList labels[2] = {{u"From"_s, u"Subject"_s}, {u"To"_s, u"CC"_s, u"Date (ymd)"_s}};
    int value = 0;
    for (int bar = 0; bar < 2; ++bar) {
        auto* w = new QWidget;
        w->setObjectName(bar == 0 ? u"bar1"_s : u"Bar2"_s);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(4);
        for (const QString& label : labels[bar]) {
            row->addWidget(makeLabelPanel(label));
            values_[value] = new QLabel;
            // Header text comes from the sender. Left to detect the format itself, a QLabel would
            // render a subject such as "<b>x</b>" as markup instead of showing it literally.
            values_[value]->setTextFormat(Qt::PlainText);
            values_[value]->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The last value of each bar, Subject and Date, takes the spare width.
            row->addWidget(values_[value], label == labels[bar].last() ? 1 : 0);
            ++value;
        }
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // The signal reports the point in the coordinates of the bar, while barPopup expects a
        // screen position.
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& p) { barPopup(w->mapToGlobal(p)); });
        // Buttons added later through addHeaderButton go to the end of the second bar, after the
        // date.
        if (bar == 1)
            headerButtons_ = row;
        layout->addWidget(w);
    }

    // Who signed an end-to-end message, or that nobody verifiably did; hidden for other mail.
    signatureBar_ = new QWidget;
    signatureBar_->setObjectName(u"signatureBar"_s);
    auto* signatureRow = new QHBoxLayout(signatureBar_);
    signatureRow->setContentsMargins(2, 0, 2, 0);
    signatureRow->setSpacing(4);
    signatureRow->addWidget(makeLabelPanel(u"Signature"_s));
    signatureLine_ = new QLabel;
    signatureLine_->setObjectName(u"signatureLine"_s);
    signatureLine_->setTextFormat(Qt::PlainText);
    signatureLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    signatureRow->addWidget(signatureLine_, 1);
    layout->addWidget(signatureBar_);

    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(2, 0, 2, 0);
    encstatus_ = new QLabel;
    encstatus_->setObjectName(u"encstatus"_s);
    QFont bold = encstatus_->font();
    bold.setBold(true);
    encstatus_->setFont(bold);
    viewm1 = new QComboBox;
    viewm1->setObjectName(u"viewm1"_s);
    // As wide as its longest entry ("Source Code"), whatever entries a message offers.
    viewm1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    viewm1->setMinimumContentsLength(11);
    // activated fires when the user picks an entry, not when the code refills the combo or sets
    // its index. With currentIndexChanged, showBody would call itself again through reshowBody
    // while it fills the list.
    connect(viewm1, &QComboBox::activated, this, [this] { reshowBody(); });
    ViewImages = new QToolButton;
    ViewImages->setText(u"Images"_s);
    connect(ViewImages, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        // The parsed mailbox, the one the header bar shows: a display name such as
        // "<ann@example.org>" must not pass for the sender.
        const QString address = senderAddress(message_.fromAddress());
        const QString domain = senderDomainEntry(address);
        const QString texts[] = {loadMessage(247),
                                 loadMessage(248),
                                 loadMessage(resources::MsgAlwaysShowImagesFrom) + address,
                                 loadMessage(resources::MsgAlwaysShowImagesFromDomain) + domain,
                                 loadMessage(251),
                                 loadMessage(252)};
        // The numbers index texts and are also the command codes that imageCommand switches on;
        // only the display order differs, with 1 before 0. Reordering the menu means changing this
        // array, not the texts.
        const int order[] = {1, 0, 2, 3, 4, 5};
        auto* radio = new QActionGroup(&menu);
        for (int item : order) {
            QAction* a = menu.addAction(texts[item]);
            // Without a domain entry for the sender there is nothing to allow; imageCommand tests
            // for this again.
            if (item == 3 && domain.isEmpty())
                a->setEnabled(false);
            if (item >= 4) {
                a->setCheckable(true);
                // Item 4 is ticked when verImages is true and item 5 when it is false, so exactly
                // one of the two carries the mark.
                a->setChecked(ctx_.options.verImages == (item == 4));
                radio->addAction(a);
            }
            connect(a, &QAction::triggered, this, [this, item] { imageCommand(item); });
            if (item == 3)
                menu.addSeparator();
        }
        menu.exec(QCursor::pos());
    });
    btzoom = new QToolButton;
    btzoom->setText(u"Zoom"_s);
    btzoom->setToolTip(u"Text Zoom"_s);
    connect(btzoom, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        for (int level : kZoomLevels) {
            QAction* a = menu.addAction(u"%1%"_s.arg(level));
            a->setCheckable(true);
            a->setChecked(level == lastzoom);
            connect(a, &QAction::triggered, this, [this, level] { setZoom(level); });
        }
        menu.exec(QCursor::pos());
    });
    attachmentsLabel_ = new QLabel(u"Attachments"_s);
    attachment = new QPushButton;
    attachment->setObjectName(u"attachment"_s);
    // The button stands for a single attachment, where no "Save All..." entry shifts the numbers,
    // so entry 0 is the attachment itself.
    connect(attachment, &QPushButton::clicked, this, [this] { chooseAttachment(0); });
    attachments = new QComboBox;
    attachments->setObjectName(u"attachments"_s);
    connect(attachments, &QComboBox::activated, this, [this](int i) { chooseAttachment(i); });
    tools->addWidget(encstatus_);
    tools->addWidget(viewm1);
    tools->addWidget(ViewImages);
    tools->addWidget(btzoom);
    tools->addStretch(1);
    tools->addWidget(attachmentsLabel_);
    tools->addWidget(attachment);
    tools->addWidget(attachments);
    layout->addLayout(tools);

    FrameBrowser1 = new MessageViewer(ctx_);
    FrameBrowser1->setObjectName(u"FrameBrowser1"_s);
    FrameBrowser1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FrameBrowser1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { viewerPopup(p); });
    connect(FrameBrowser1, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& u) { linkClicked(u); });
    connect(FrameBrowser1, QOverload<const QUrl&>::of(&QTextBrowser::highlighted), this,
            [this](const QUrl& u) {
                // Qt sends an empty URL when the mouse leaves a link, which hides the line again.
                actuallink->setText(u.toString());
                actuallink->setVisible(!u.isEmpty());
            });
    layout->addWidget(FrameBrowser1, 1);

    findpanel = new QWidget;
    auto* find = new QHBoxLayout(findpanel);
    find->setContentsMargins(2, 0, 2, 0);
    findtext = new QLineEdit;
    auto* up = new QPushButton(u"Up"_s);
    auto* down = new QPushButton(u"Down"_s);
    matchCase_ = new QCheckBox(u"Match Case"_s);
    notFound_ = new QLabel(loadMessage(resources::MsgNotFound));
    auto* close = new QToolButton;
    close->setText(u"x"_s);
    find->addWidget(findtext, 1);
    find->addWidget(up);
    find->addWidget(down);
    find->addWidget(matchCase_);
    find->addWidget(notFound_);
    find->addWidget(close);
    // The empty field sends no textChanged at the start, so the buttons have to be disabled by
    // hand.
    up->setEnabled(false);
    down->setEnabled(false);
    // Blanks alone count as empty, in line with findText, which trims its text and gives up on an
    // empty one. The "not found" note belongs to the previous text and goes away with the first
    // edit.
    connect(findtext, &QLineEdit::textChanged, this, [this, up, down](const QString& t) {
        up->setEnabled(!t.trimmed().isEmpty());
        down->setEnabled(!t.trimmed().isEmpty());
        notFound_->hide();
    });
    connect(up, &QPushButton::clicked, this, [this] { findText(true); });
    connect(down, &QPushButton::clicked, this, [this] { findText(false); });
    // Enter searches down, Shift+Enter up.
    connect(findtext, &QLineEdit::returnPressed, this,
            [this] { findText(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(close, &QToolButton::clicked, findpanel, &QWidget::hide);
    layout->addWidget(findpanel);

    actuallink = new QLabel;
    actuallink->setObjectName(u"actuallink"_s);
    actuallink->setTextFormat(Qt::PlainText);
    layout->addWidget(actuallink);
    lastzoom = ctx_.options.FontZoom;
    // Has to come last, since it touches the widgets created above. The messageShown(false) it
    // emits reaches no outside receiver, as none can be connected yet.
    clearMessageView();
}

// The returned label has no parent; the caller must put it into a layout, which then gives it an
// owner.
QLabel* MessagePane::makeLabelPanel(const QString& text) {
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Button);
    label->setContentsMargins(2, 2, 2, 0);
    return label;
}

// A separate window keeps its zoom button even without a message; setZoom then just applies the
// new size to the viewer.
void MessagePane::setCommandsEnabled(bool on) {
    ViewImages->setEnabled(on);
    btzoom->setEnabled(on || separate_);
    viewm1->setEnabled(on);
}

// The button takes its text, icon and enabled state from the action and follows later changes to
// it. The object name is not part of that and is copied once, here. The header layout gives the
// button its parent.
QToolButton* MessagePane::addHeaderButton(QAction* action) {
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setObjectName(action->objectName());
    headerButtons_->addWidget(button);
    return button;
}

// Puts the pane into its empty state. While shown_ is false, imageCommand, chooseAttachment and
// showWholeText return at once, so none of them works on the cleared message.
void MessagePane::clearMessageView() {
    shown_ = false;
    encstatus_->clear();
    content_ = {};
    // Fills the map from attachment to part with -1, "no part", so that any index from 0 to 99
    // gives a defined answer until showMessage brings in the map of the next message.
    content_.ata = QList<int>(100, -1);
    message_.clear();
    localPath_.clear();
    onlinePath_.clear();
    FrameBrowser1->clear();
    showMessageBar({}, {}, {}, {}, {});
    showSignatureLine({});
    viewm1->clear();
    attachments->clear();
    attachments->hide();
    attachment->hide();
    attachmentsLabel_->hide();
    actuallink->hide();
    findpanel->hide();
    setCommandsEnabled(false);
    Q_EMIT messageShown(false);
}

void MessagePane::showMessageBar(const QString& from, const QString& subject, const QString& dest,
                                 const QString& cc, const QString& date) {
    // The order matches values_. An empty CC becomes the word "None", and copyAllHeaders and
    // barPopup compare the label with that word to tell that there is no CC.
    const QString texts[] = {from, subject, dest, cc.isEmpty() ? u"None"_s : cc, date};
    for (int i = 0; i < 5; ++i)
        values_[i]->setText(texts[i]);
}

// An empty text hides the whole bar, which is how clearMessageView resets it.
void MessagePane::showSignatureLine(const QString& text) {
    signatureLine_->setText(text);
    // Not verified is a warning: it must not read like the neutral header texts.
    QFont font = signatureLine_->font();
    // Set in both directions on each call; otherwise a verified message shown after an unverified
    // one would keep the bold type.
    font.setBold(text == QString::fromUtf16(compose::kSignatureNotVerified));
    signatureLine_->setFont(font);
    signatureBar_->setVisible(!text.isEmpty());
}

// Takes over the message and its content, then fills the bars, the viewer's parts and the
// attachment controls before showBody loads the page. The arguments are moved into members first,
// so the code below must read message_ and content_, not the parameters, which are left
// moved-from.
void MessagePane::showMessage(MailMessage message, DisplayContent content, const QString& localPath,
                              const QString& onlinePath, const QString& encstatus) {
    message_ = std::move(message);
    content_ = std::move(content);
    localPath_ = localPath;
    // At most one of the two paths is kept: a local path wins and the online one is emptied.
    onlinePath_ = localPath.isEmpty() ? onlinePath : QString();
    encstatus_->setText(encstatus);
    showMessageBar(headerBarMailboxes(message_.mailboxes(u"From"_s)),
                   headerBarText(message_.subject()),
                   headerBarMailboxes(message_.mailboxes(u"To"_s)),
                   headerBarMailboxes(message_.mailboxes(u"Cc"_s)), displayDate(message_.date()));
    showSignatureLine(compose::signatureLine(ctx_, message_));
    FrameBrowser1->setParts(content_.parts, content_.inlineData);
    layoutAttachments();
    // The zoom is an option outside this pane and may have changed since the last message;
    // lastzoom decides which level the zoom menu ticks.
    lastzoom = ctx_.options.FontZoom;
    shown_ = true;
    showBody(content_.kind, true);
}

// No attachment hides all three controls, one shows the button, and more show the combo with "Save
// All..." on top.
void MessagePane::layoutAttachments() {
    attachments->clear();
    const QStringList& entries = content_.attachments;
    attachmentsLabel_->setVisible(!entries.isEmpty());
    attachment->setVisible(entries.size() == 1);
    attachments->setVisible(entries.size() > 1);
    if (entries.size() == 1) {
        // The name is cut to 180 pixels for the button, so the full one goes into the tooltip.
        // Code that needs the name must read content_, not the button text.
        attachment->setText(attachment->fontMetrics().elidedText(entries[0], Qt::ElideRight, 180));
        attachment->setToolTip(entries[0]);
    } else if (entries.size() > 1) {
        attachments->addItem(kSaveAll);
        attachments->addItems(entries);
        attachments->setCurrentIndex(0);
    }
}

// Turns the number of a button or combo entry into an index into content_.parts, or -1 when there
// is none. With three attachments, entry 2 gives k = 1 and so ata[1], while entry 0 gives k = -1
// and the result -1. With one attachment, entry 0 reads ata[0].
int MessagePane::partOfEntry(int entry) const {
    // With the combo, entry 0 is "Save All..." and entry k the (k-1)th attachment.
    const int k = content_.attachments.size() > 1 ? entry - 1 : entry;
    return k >= 0 && k < content_.ata.size() ? content_.ata[k] : -1;
}

// Kind 2 shows the HTML body, any other kind the plain text. configure is true for a new message
// and rebuilds the view list; reshowBody passes false, because clearing the list would lose the
// choice the user has just made.
void MessagePane::showBody(int kind, bool configure) {
    Q_EMIT messageShown(true);
    FrameBrowser1->show();
    if (configure) {
        viewm1->clear();
        if (!content_.plain.isEmpty())
            viewm1->addItem(u"Plain Text"_s);
        if (!content_.html.isEmpty())
            viewm1->addItem(u"HTML Text"_s);
        viewm1->addItem(u"Source Code"_s);
        if (!separate_)
            viewm1->addItem(u"Info"_s);
    }
    ViewImages->setEnabled(false);
    // Whether images may be shown is settled before the page is loaded below.
    FrameBrowser1->setImagesOn(imagesAllowed(ctx_, messageFile(), message_.fromAddress()));
    setCommandsEnabled(true);
    // A separate window appends image attachments to the body whatever the option says.
    const bool appendImages = separate_ || ctx_.options.showImageAttachmentsInBody;
    const auto& parts = content_.parts;
    if (kind == 2) {
        FrameBrowser1->setBaseFont(ctx_.options.DHTMLFName, ctx_.options.DHTMLFSize);
        lastPage_ = getimagestext(content_.html, parts, appendImages);
        FrameBrowser1->loadPage(lastPage_);
        // A page whose style block hides all its text is shown without that block.
        if (FrameBrowser1->document()->toPlainText().trimmed().isEmpty()) {
            const QString shorter = withoutFirstStyleBlock(lastPage_);
            // An unchanged result means there was no block to take out, so a second load would
            // bring nothing. Otherwise lastPage_ keeps the shorter page, so that toggleImages
            // reloads the one with visible text.
            if (shorter != lastPage_) {
                lastPage_ = shorter;
                FrameBrowser1->loadPage(lastPage_);
            }
        }
        if (configure)
            viewm1->setCurrentIndex(viewm1->findText(u"HTML Text"_s));
    } else {
        FrameBrowser1->setBaseFont(ctx_.options.DTextFName, ctx_.options.DTextFSize);
        // Plain text is turned into HTML as well, so both kinds share the viewer's loadPage and
        // the reload in toggleImages.
        lastPage_ = getimagestext(plainTextToHtml(content_.plain), parts, appendImages);
        FrameBrowser1->loadPage(lastPage_);
        // When the message has no plain text the entry was not added; findText then returns -1 and
        // the combo shows no selection.
        if (configure)
            viewm1->setCurrentIndex(viewm1->findText(u"Plain Text"_s));
    }
}

// Goes by the entry's text, not its index, because the list varies: without plain text "HTML Text"
// is entry 0, with it entry 1. The strings must equal those added in showBody.
void MessagePane::reshowBody() {
    actuallink->hide();
    const QString view = viewm1->currentText();
    if (view == u"Plain Text"_s)
        showBody(1, false);
    else if (view == u"HTML Text"_s)
        showBody(2, false);
    else if (view == u"Source Code"_s)
        showsource();
    else if (view == u"Info"_s)
        showinfo();
}

void MessagePane::showsource() {
    FrameBrowser1->setBaseFont(ctx_.options.DTextFName, ctx_.options.DTextFSize);
    QByteArray source = message_.saveToBytes();
    // When the message in memory yields no bytes, its file is read into a separate object, so
    // message_ stays as it was. If that fails too, the page is built from empty source.
    if (source.isEmpty() && !messageFile().isEmpty()) {
        MailMessage again;
        if (again.loadFromFile(messageFile()))
            source = again.saveToBytes();
    }
    FrameBrowser1->loadPage(sourceToHtml(source));
}

void MessagePane::showinfo() {
    FrameBrowser1->setBaseFont(ctx_.options.DTextFName, ctx_.options.DTextFSize);
    // The header lines as written: unfolding would join a "for <...>" continuation to its
    // Received line, and the walk skips lines with "<".
    QStringList lines = headerLinesOf(message_.saveToBytes());
    QString error;
    if (!getSenderLocation(ctx_, lines, &error)) {
        // The error can quote an address taken from the message, so it is escaped before it is
        // loaded as HTML.
        FrameBrowser1->loadPage(error.toHtmlEscaped());
        return;
    }
    FrameBrowser1->loadPage(lines.join(u"\r\n"_s));
}

// Asks for the current permission instead of flipping a flag, so it can be called after any change
// of policy. When images are allowed, a blank page goes in first and the switch is set before
// lastPage_ is loaded again.
void MessagePane::toggleImages() {
    const bool allowed = imagesAllowed(ctx_, messageFile(), message_.fromAddress());
    if (allowed) {
        FrameBrowser1->loadPage(u"<p>&nbsp;</p>"_s);
        FrameBrowser1->setImagesOn(true);
        FrameBrowser1->loadPage(lastPage_);
    } else {
        FrameBrowser1->setImagesOn(false);
    }
}

// Carries out a command of the Images menu; item is the index into the menu's texts. Items 1, 2
// and 3 allow the message, the sender or the sender's domain, item 0 withdraws all three, and 4
// and 5 set the general option. An unknown number returns before the signal. The display is then
// worked out afresh by toggleImages, not deduced from the item.
void MessagePane::imageCommand(int item) {
    if (!shown_)
        return;
    // The parsed mailbox, the one the header bar shows: a display name such as
    // "<ann@example.org>" must not pass for the sender.
    const QString address = senderAddress(message_.fromAddress());
    const QString domain = senderDomainEntry(address);
    switch (item) {
    case 1:
        allowImages(ctx_, messageFile());
        break;
    case 0:
        // Item 0 in a separate window leaves the general option alone; items 4 and 5 change it
        // from either kind of pane.
        if (!separate_)
            ctx_.options.verImages = false;
        disallowImages(ctx_, messageFile());
        disallowImages(ctx_, address);
        if (!domain.isEmpty())
            disallowImages(ctx_, domain);
        break;
    case 2:
        allowImages(ctx_, address);
        break;
    case 3:
        if (!domain.isEmpty())
            allowImages(ctx_, domain);
        break;
    case 4:
        ctx_.options.verImages = true;
        break;
    case 5:
        ctx_.options.verImages = false;
        break;
    default:
        return;
    }
    Q_EMIT imagePolicyChanged();
    toggleImages();
}

// Stores the zoom in the shared options, so messages shown later use it too. The value is not
// checked here; the callers in this code pass entries of kZoomLevels. With a message on screen the
// chosen view is built again, otherwise only the viewer's zoom is applied.
void MessagePane::setZoom(int percent) {
    ctx_.options.FontZoom = percent;
    lastzoom = percent;
    if (shown_)
        reshowBody();
    else
        FrameBrowser1->applyZoom();
}

void MessagePane::zoomIn() {
    const int z = ctx_.options.FontZoom;
    for (int level : kZoomLevels) {
        if (level > z) {
            setZoom(level);
            return;
        }
    }
    // Reached when no level is larger, for example at 250.
    QApplication::beep();
}

void MessagePane::zoomOut() {
    const int z = ctx_.options.FontZoom;
    // The size is cast to int so that i can reach -1 and end the loop; an unsigned counter would
    // wrap round instead.
    for (int i = int(std::size(kZoomLevels)) - 1; i >= 0; --i) {
        if (kZoomLevels[i] < z) {
            setZoom(kZoomLevels[i]);
            return;
        }
    }
    QApplication::beep();
}

// Shows the panel or hides it if it is open. The "not found" note is cleared because it refers to
// an earlier search.
void MessagePane::findInMessage() {
    findpanel->setVisible(!findpanel->isVisible());
    notFound_->hide();
    if (findpanel->isVisible())
        findtext->setFocus();
}

// The search starts at the viewer's text cursor and a hit becomes the selection, so repeated calls
// step from one match to the next. It does not wrap: past the last match it returns false, beeps
// and shows the note. An empty text returns false silently.
bool MessagePane::findText(bool backward) {
    const QString text = findtext->text().trimmed();
    if (text.isEmpty())
        return false;
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    if (matchCase_->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    const bool found = FrameBrowser1->find(text, flags);
    notFound_->setVisible(!found);
    if (!found)
        QApplication::beep();
    return found;
}

// Tests the special links first and leaves the scheme check to the end. The order matters:
// internal links are handled inside the pane and must not reach the desktop.
void MessagePane::linkClicked(const QUrl& url) {
    QString target = url.toString();
    if (target.startsWith(QString::fromUtf16(kWholeTextLink))) {
        // What follows the prefix names the text wanted: "source" gives the whole message,
        // anything else the plain text.
        showWholeText(target.mid(QStringView(kWholeTextLink).size()));
        return;
    }
    if (target.startsWith(u"IPINFO:"_s))
        return; // no page of this client links there
    // Drops a single character before the "#", so that "/#top" becomes "#top" and is taken as a
    // jump within the page below. It therefore has to run before that test.
    if (target.size() > 1 && target[1] == u'#')
        target.remove(0, 1);
    if (target.startsWith(u"mailto:"_s, Qt::CaseInsensitive)) {
        // Without a handler set, a click on a mail link does nothing.
        if (onMailto)
            onMailto(target);
        return;
    }
    if (target.startsWith(u'#')) {
        FrameBrowser1->scrollToAnchor(target.mid(1));
        return;
    }
    const QUrl open(target);
    // Links with any other scheme are dropped without a message.
    if (openableScheme(open.scheme().toLower()))
        ctx_.prompter().openExternally(open.toString());
}

void MessagePane::showWholeText(const QString& which) {
    if (!shown_)
        return;
    const QByteArray text =
        which == u"source"_s ? message_.saveToBytes() : content_.plain.join(u"\r\n"_s).toUtf8();
    // A transient plain copy, for its owner's eyes only, removed when the next one is made.
    const QString file = store::writeShownText(ctx_, text);
    // An empty name means there is no file to open.
    if (!file.isEmpty())
        ctx_.prompter().openExternally(file);
}

void MessagePane::viewerPopup(const QPoint& pos) {
    QMenu menu(this);
    QAction* copy = menu.addAction(u"Copy"_s, FrameBrowser1, &QTextBrowser::copy);
    copy->setEnabled(FrameBrowser1->textCursor().hasSelection());
    const QTextCursor at = FrameBrowser1->cursorForPosition(pos);
    QImage image;
    QTextCursor probe = at;
    // charFormat describes the character before the cursor. A click on the left half of a picture
    // puts the cursor in front of it, so the position one step further is tried as well.
    for (int step = 0; step < 2 && image.isNull(); ++step) {
        const QTextCharFormat f = probe.charFormat();
        if (f.isImageFormat()) {
            // The document may hold the picture as a ready QImage or as encoded bytes, which still
            // have to be decoded. If neither works, image stays null and "Copy Image" is disabled.
            const QVariant r = FrameBrowser1->document()->resource(QTextDocument::ImageResource,
                                                                   QUrl(f.toImageFormat().name()));
            if (r.canConvert<QImage>())
                image = r.value<QImage>();
            else if (r.typeId() == QMetaType::QByteArray)
                image.loadFromData(r.toByteArray());
        }
        probe.movePosition(QTextCursor::NextCharacter);
    }
    QAction* copyImage = menu.addAction(u"Copy Image"_s, this,
                                        [image] { QApplication::clipboard()->setImage(image); });
    copyImage->setEnabled(!image.isNull());
    const QString selected = FrameBrowser1->textCursor().selectedText().trimmed();
    QAction* openLink = menu.addAction(u"Open Link"_s, this, [this, selected] {
        QString link = selected;
        link.remove(u"\r\n"_s);
        link.remove(u"=\r"_s);
        const QUrl url(link);
        if (openableScheme(url.scheme().toLower()))
            ctx_.prompter().openExternally(url.toString());
    });
    // This is only a rough prefix test: a selection such as "httpx:abc" enables the command too,
    // but the handler checks the exact scheme before it opens anything.
    openLink->setEnabled(selected.toLower().startsWith(u"http"_s));
    menu.addAction(u"Select All"_s, FrameBrowser1, &QTextBrowser::selectAll);
    // Both the menu position and cursorForPosition use viewport coordinates, hence the mapping
    // from the viewport and not from the browser widget.
    menu.exec(FrameBrowser1->viewport()->mapToGlobal(pos));
}

// Reads the labels, so the copied text is what the bars show, not the raw header lines. The CC
// line is left out when the label says "None".
QString MessagePane::copyAllHeaders() const {
    QString text = u"From: "_s + values_[0]->text() + u"\r\nSubject: "_s + values_[1]->text() +
                   u"\r\nTo: "_s + values_[2]->text();
    if (values_[3]->text() != u"None"_s)
        text += u"\r\nCC: "_s + values_[3]->text();
    return text + u"\r\nDate: "_s + values_[4]->text();
}

// Expects a screen position. The five commands follow the order of values_, and the one for CC is
// hidden when there is no CC.
void MessagePane::barPopup(const QPoint& pos) {
    QMenu menu(this);
    const QString names[] = {u"Copy FROM"_s, u"Copy SUBJECT"_s, u"Copy TO"_s, u"Copy CC"_s,
                             u"Copy DATE"_s};
    for (int i = 0; i < 5; ++i) {
        QAction* a = menu.addAction(
            names[i], this, [this, i] { QApplication::clipboard()->setText(values_[i]->text()); });
        a->setVisible(i != 3 || values_[3]->text() != u"None"_s);
        a->setEnabled(separate_ || shown_);
    }
    if (!separate_) {
        QAction* all = menu.addAction(u"Copy All Headers"_s, this, [this] {
            QApplication::clipboard()->setText(copyAllHeaders());
        });
        all->setEnabled(shown_);
    }
    menu.exec(pos);
}

// Handles a click on the button or a choice in the combo. "Save All..." is dealt with first, as it
// belongs to no single part; then the entry is resolved to a name and a part, and the part number
// is what the menu commands work with.
void MessagePane::chooseAttachment(int entry) {
    if (!shown_)
        return;
    const bool combo = content_.attachments.size() > 1;
    if (combo && entry == 0) {
        saveAllAttachments();
        return;
    }
    const QString name = content_.attachments.value(combo ? entry - 1 : entry);
    const int part = partOfEntry(entry);
    // The attachment is listed but has no part that could be saved, so the user is told by name.
    if (part < 0) {
        ctx_.prompter().information(name + loadMessage(resources::MsgAttachmentNotFound));
        return;
    }
    if (name == kPublicKeyAttachment) {
        Q_EMIT importPublicKey(part);
        return;
    }
    QMenu atapop1(this);
    atapop1.addAction(u"Save As..."_s, this, [this, part] { saveAttachmentAs(part); });
    atapop1.addAction(u"Open..."_s, this, [this, part] { openAttachment(part); });
    QAction* show =
        atapop1.addAction(u"Show image"_s, this, [this, part] { showImageAttachment(part); });
    // Decided by the file name alone; the data is not looked at here.
    show->setEnabled(isImageFileName(name));
    // The menu opens below the combo, or at the mouse for the single button.
    const QPoint at =
        combo ? attachments->mapToGlobal(QPoint(0, attachments->height())) : QCursor::pos();
    atapop1.exec(at);
}

void MessagePane::saveAttachmentAs(int part) {
    const QString name = content_.parts.value(part).fileName;
    // The name comes from the message, so it is cleaned before it is offered. An empty answer
    // means the dialog was cancelled.
    const QString target = ctx_.prompter().chooseSaveFile(u"Save As"_s, u"All Files (*.*)|*.*"_s,
                                                          safeAttachmentFileName(name));
    if (target.isEmpty())
        return;
    // The save stands first in the condition so that it runs in either kind of pane; separate_
    // only decides about the warning.
    if (!saveAttachmentPart(ctx_, content_.parts, part, target, content_.encrypted) && !separate_)
        ctx_.prompter().warning(formatMessage(resources::MsgAttachmentNotSaved, {name}));
}

// Writes the attachment to the temporary folder and lets the desktop open it. A name that counts
// as executable is not opened: after a warning the user is offered the save dialog instead.
void MessagePane::openAttachment(int part) {
    const QString name = safeAttachmentFileName(content_.parts.value(part).fileName);
    if (isExecutableFileName(name)) {
        ctx_.prompter().warning(loadMessage(resources::MsgExecutableAttachment));
        saveAttachmentAs(part);
        return;
    }
    // The name is appended directly, so the folder text must end with a separator.
    const QString target = store::getTempFolder(ctx_) + name;
    // A file of the same name left from before is wiped first, so the new data does not go on top
    // of it.
    if (QFileInfo::exists(target))
        platform::secureRemoveFile(target);
    if (saveAttachmentPart(ctx_, content_.parts, part, target, content_.encrypted, true))
        ctx_.prompter().openExternally(target);
}

void MessagePane::showImageAttachment(int part) {
    // Drawn from memory: the decrypted picture never lands in a file.
    const std::optional<QByteArray> image =
        attachmentData(ctx_, content_.parts, part, content_.encrypted);
    // Without data the current page and the chosen view stay as they are.
    if (!image)
        return;
    // The picture is none of the listed views, so no entry is selected; picking one brings the
    // message back.
    viewm1->setCurrentIndex(-1);
    FrameBrowser1->showImage(*image);
}

void MessagePane::saveAllAttachments() {
    const QString folder = ctx_.prompter().chooseFolder(u"Select Folder"_s);
    if (folder.isEmpty())
        return;
    const auto& parts = content_.parts;
    for (int k = 0; k < content_.attachments.size(); ++k) {
        const int part = content_.ata.value(k, -1);
        // An attachment without a part is skipped without a message, unlike in chooseAttachment.
        if (part < 0)
            continue;
        // parts is indexed directly here, so an entry of ata has to be -1 or a valid index. The
        // name is cleaned before it is joined to the folder, as it comes from the message.
        const QString target = QDir(folder).filePath(safeAttachmentFileName(parts[part].fileName));
        // A failed save does not end the loop; the remaining attachments are still written.
        if (!saveAttachmentPart(ctx_, content_.parts, part, target, content_.encrypted) &&
            !separate_)
            ctx_.prompter().warning(
                formatMessage(resources::MsgAttachmentNotSaved, {parts[part].fileName}));
    }
}

} // namespace qp::display::ui
