// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MessageEditor.h"
#include "mime/LocalHeaders.h"
#include "retrieval/QueuedCopies.h"

#include "app/Context.h"
#include "app/ui/EditorDialogs.h"
#include "compose/MimeAssembly.h"
#include "compose/PublicKeyExchange.h"
#include "compose/ui/QtEncryptionDialogs.h"
#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "keys/ui/AddressBookDialog.h"
#include "keys/ui/KeyPairDialog.h"
#include "mime/BodyKinds.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "retrieval/MailSending.h"
#include "retrieval/MailTransport.h"
#include "retrieval/ui/SendingWindow.h"
#include "store/LocalFolders.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextDocumentFragment>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QUuid>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the message editor window: fills it from a stored message, a mailto link or a recovery
// copy, and turns its content back into a message to save, queue or send. fields() is the snapshot
// that saving, sending and the recovery copy all build from. Edits pass through changed(), whose
// notsaved flag drives both the recovery timer and the question on closing. Sending stores the
// message in the Queue first and only then contacts the server, by way of storePlanned() when some
// recipient is not plain. Background recovery writes work on a RecoveryJob and never touch the
// widgets.
const QString kAddressHint =
    u"Separate multiple email addresses with a comma, although a semicolon will work as well"_s;
// A tick is skipped while nothing is unsaved or the previous write still runs, so the gap between
// two copies can be several intervals.
constexpr int kRecoveryIntervalMs = 30'000;

// A lone carriage return counts as well as a line feed, since either could end a header line
// early.
bool hasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

// The address inside an entry "Name <address>", or the entry itself.
QString addressOfEntry(const QString& entry) {
    const qsizetype open = entry.lastIndexOf(u'<');
    const qsizetype close = entry.lastIndexOf(u'>');
    if (open >= 0 && close > open)
        return entry.mid(open + 1, close - open - 1).trimmed();
    return entry.trimmed();
}

// Every address of a To or CC text is a plausible mailbox: local part, "@", a domain.
QString badAddressIn(const QString& text) {
    // Compiled once, on first use. A domain without a dot passes ("jo@localhost"), but a label may
    // not begin or end with a hyphen, and quoted local parts or non-ASCII domains are refused.
    static const QRegularExpression mailbox(
        u"^[^\\s@<>(),;:\"]+@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"_s);
    QString normalised = text;
    normalised.replace(u';', u',');
    for (const QString& raw : normalised.split(u',', Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        if (!mailbox.match(addressOfEntry(entry)).hasMatch())
            return entry;
    }
    return {};
}

// The body of a stored message (the last text part, or the body of a message without parts)
// and its attachments.
QString bodyAndAttachments(const mime::MailMessage& m, QList<compose::OutgoingAttachment>& out) {
    // The attachments are appended to the caller's list, which is not cleared here. They get no
    // source path, so their bytes in data are the only copy the editor has.
    const QList<mime::MessagePart> parts = m.parts();
    if (parts.isEmpty())
        return m.bodyLines().join(u'\n');
    QString body;
    for (const mime::MessagePart& part : parts) {
        if (part.kind == mime::MessagePart::Kind::Attachment)
            out.append({part.fileName, part.data, {}});
        else
            body = part.text;
    }
    return body;
}

} // namespace

MessageEditor::MessageEditor(Context& ctx, retrieval::MailTransport& transport, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), transport_(transport),
      dialogs_(std::make_unique<compose::ui::QtEncryptionDialogs>(ctx, this)) {
    // The window deletes itself when closed, so it must be created with new and not be kept by
    // pointer after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Message Editor"_s);
    editorRTF = new EditorTextEdit;
    editorRTF->pictureInPlainMode = [this] { setPlainMode(false); };
    // The menus and toolbars come first because setPlainMode() and setDefaultFont() further down
    // use their actions and font boxes.
    buildMenus();
    buildToolbars();

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* splitter = new QSplitter(Qt::Vertical);
    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(buildFields(), 3);
    lvFiles = new QTreeWidget;
    lvFiles->setHeaderLabels({u"Attachments"_s, u"File Size"_s});
    lvFiles->setRootIsDecorated(false);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lvFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    lvFiles->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* remove = new QAction(u"Remove"_s, lvFiles);
    connect(remove, &QAction::triggered, this, [this] { removeAttachments(false); });
    lvFiles->addAction(remove);
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this,
            [this, remove] { remove->setEnabled(!lvFiles->selectedItems().isEmpty()); });
    remove->setEnabled(false);
    topLayout->addWidget(lvFiles, 2);
    splitter->addWidget(top);
    splitter->addWidget(editorRTF);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    setCentralWidget(central);

    // The completion list is a tool-tip window, so it can float over the form while typing goes on
    // in the address field. eventFilter() carries the keys between the two.
    direcciones = new QListWidget(this);
    direcciones->setWindowFlags(Qt::ToolTip);
    direcciones->hide();
    direcciones->installEventFilter(this);
    connect(direcciones, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { chooseCompletion(direcciones->row(item)); });

    // The toolbar follows the caret.
    connect(editorRTF, &QTextEdit::cursorPositionChanged, this,
            &MessageEditor::syncToolbarWithCaret);
    // The document also changes when code fills it; updating_ keeps such changes from counting as
    // the user's edits.
    connect(editorRTF, &QTextEdit::textChanged, this, [this] {
        if (!updating_)
            changed();
    });
    connect(editorRTF, &QTextEdit::selectionChanged, this, &MessageEditor::updateEditMenu);
    // textEdited fires for typing only, not for setText(). Code that sets one of these fields on
    // the user's behalf must therefore call changed() itself, as chooseCompletion() does.
    for (QLineEdit* e : {edtTo, edtCC, edtSubject})
        connect(e, &QLineEdit::textEdited, this, &MessageEditor::changed);
    // Whether the signature command is available depends on the chosen account.
    connect(accounts, &QComboBox::currentIndexChanged, this, [this] { updateEditMenu(); });

    fillAccounts();
    completion_ = keys::loadCompletionList(ctx_);
    setPlainMode(ctx_.options.plainformat);
    setDefaultFont();
    // Cleared after the set-up above, which may have touched the document, and before the recovery
    // timer starts: a new editor has nothing to save.
    notsaved = false;

    recoveryTimer_ = new QTimer(this);
    recoveryTimer_->setInterval(kRecoveryIntervalMs);
    connect(recoveryTimer_, &QTimer::timeout, this, &MessageEditor::writeRecoveryCopy);
    recoveryTimer_->start();
    resize(900, 680);
    updateEditMenu();
}

MessageEditor::~MessageEditor() {
    // The worker builds the body with the context, which outlives the editor, not the worker.
    recoveryWrite_.waitForFinished();
}

// The editor takes ownership and the previous dialogs are destroyed, so this must not be called
// while an encryption step is using them.
void MessageEditor::setEncryptionDialogs(std::unique_ptr<compose::EncryptionDialogs> dialogs) {
    dialogs_ = std::move(dialogs);
}

QString MessageEditor::accountEntry(const QString& userName, const QString& email) {
    return userName.trimmed().isEmpty() ? email : userName + u" <"_s + email + u'>';
}

MessageEditor::Mailto MessageEditor::parseMailto(const QString& link) {
    Mailto m;
    // Without a colon indexOf() gives -1, so the text is taken from position 0, that is, whole.
    QString rest = link.mid(link.indexOf(u':') + 1);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash >= 0 && slash < rest.indexOf(u'?') + (rest.contains(u'?') ? 0 : rest.size() + 1))
        rest.remove(slash, 1);
    const qsizetype question = rest.indexOf(u'?');
    m.to = QUrl::fromPercentEncoding(rest.left(question < 0 ? rest.size() : question).toUtf8());
    if (question >= 0) {
        const QUrlQuery query(rest.mid(question + 1));
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            const QString k = key.toLower();
            if (k == u"subject"_s)
                m.subject = value;
            else if (k == u"body"_s)
                m.body = value;
            else if (k == u"cc"_s)
                m.cc = value;
            else if (k == u"to"_s)
                m.to += (m.to.isEmpty() ? QString() : u", "_s) + value;
        }
    }
    // A link is outside input: no line break reaches a header.
    for (QString* s : {&m.to, &m.cc, &m.subject})
        s->replace(u'\r', u' ').replace(u'\n', u' ');
    return m;
}

QWidget* MessageEditor::buildFields() {
    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    accounts = new QComboBox;
    edtTo = new QLineEdit;
    edtCC = new QLineEdit;
    edtSubject = new QLineEdit;
    edtTo->setPlaceholderText(kAddressHint);
    edtTo->setToolTip(kAddressHint);
    edtCC->setToolTip(kAddressHint);
    const auto label = [](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    // Puts an address field in a row with its address book button and ties it to the completion
    // list. The event filter is what lets eventFilter() see the field's keys and its loss of
    // focus.
    const auto withBook = [this](QLineEdit* field, const QString& tip) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        auto* book = new QToolButton;
        book->setText(u"Address Book"_s);
        book->setToolTip(tip);
        connect(book, &QToolButton::clicked, this, [this, field] { chooseAddressFromBook(field); });
        row->addWidget(book);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, field] { showCompletions(field); });
        return row;
    };
    form->addRow(label(u"&From:"_s, accounts), accounts);
    form->addRow(label(u"&To:"_s, edtTo),
                 withBook(edtTo, u"Choose the recipient from the address book"_s));
    form->addRow(label(u"&CC:"_s, edtCC),
                 withBook(edtCC, u"Choose a copy recipient from the address book"_s));
    form->addRow(label(u"&Subject:"_s, edtSubject), edtSubject);
    encryptionLine = new QLabel;
    encryptionLine->setObjectName(u"encryptionLine"_s);
    encryptionLine->setWordWrap(true);
    encryptionLine->setTextFormat(Qt::RichText);
    form->addRow(QString(), encryptionLine);
    // textChanged, unlike textEdited, also fires when code sets the text, so the line is right
    // after a message is loaded or an address is picked. It is connected once both fields exist,
    // because the update reads the two together.
    for (QLineEdit* e : {edtTo, edtCC})
        connect(e, &QLineEdit::textChanged, this, &MessageEditor::updateEncryptionLine);
    updateEncryptionLine();
    return box;
}

void MessageEditor::fillAccounts() {
    accounts->clear();
    for (const config::Account& a : ctx_.accounts)
        accounts->addItem(accountEntry(a.UserName, a.UserEmail));
    // The account that owns the current folder is preferred, then the default account by its login
    // name, then the first one. The entries were added in the order of ctx_.accounts, so an
    // account's index is also its row here.
    int chosen = store::getAccountOfLocation(ctx_, ctx_.currentFolder.Location);
    if (chosen < 0) {
        for (size_t i = 0; i < ctx_.accounts.size(); ++i) {
            if (ctx_.accounts[i].Id_Login_UserName == ctx_.options.DefaultAccount) {
                chosen = int(i);
                break;
            }
        }
    }
    accounts->setCurrentIndex(std::max(chosen, 0));
}

// The one place that records an edit by the user; the closing question and the recovery copy both
// depend on the flag.
void MessageEditor::changed() {
    notsaved = true;
    updateEditMenu();
}

// Looks the account up by address and not by row, since fillFrom() may have added a sender that
// belongs to no account. The result is then -1, which send() refuses. If two accounts share an
// address, the first is used.
int MessageEditor::accountIndexOfEntry() const {
    const QString address = addressOfEntry(accounts->currentText());
    for (size_t i = 0; i < ctx_.accounts.size(); ++i) {
        if (ctx_.accounts[i].UserEmail.compare(address, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool MessageEditor::plainMode() const {
    return isplain->isChecked();
}

// Returns false only if the user declines to lose the formatting; the mode is then unchanged and
// the check mark is put back. The question comes up only on the way from rich to plain text with
// something in the document.
bool MessageEditor::setPlainMode(bool plain) {
    if (plain && !editorRTF->plainMode && !editorRTF->document()->isEmpty()) {
        if (!ctx_.prompter().confirmYesNo(
                u"If you switch to plain text all images and formatting in the message text will "
                "be cleared. Do you want to proceed?\n(This is not undoable)"_s)) {
            isplain->setChecked(false);
            return false;
        }
    }
    if (plain && !editorRTF->plainMode) {
        // convertoPlain
        const QString text = editorRTF->toPlainText();
        updating_ = true;
        editorRTF->clear();
        setDefaultFont();
        editorRTF->setPlainText(text);
        // Undo must not bring formatted text back into a plain document; the question above said
        // that the step is final.
        editorRTF->document()->clearUndoRedoStacks();
        updating_ = false;
    }
    editorRTF->plainMode = plain;
    editorRTF->setAcceptRichText(!plain);
    isplain->setChecked(plain);
    StandardToolBar->setVisible(!plain);
    insertToolBar->setVisible(!plain);
    updateEditMenu();
    return true;
}

void MessageEditor::setDefaultFont() {
    QFont font(ctx_.options.DHTMLFName);
    // An unusable size in the options is pulled into range: 0 becomes 4 and 200 becomes 72. Qt
    // does not accept a point size of zero or less.
    font.setPointSize(std::clamp(ctx_.options.DHTMLFSize, 4, 72));
    editorRTF->document()->setDefaultFont(font);
    QTextCharFormat f;
    f.setFont(font);
    editorRTF->setCurrentCharFormat(f);
    // Setting the boxes and buttons must not be taken for a format command; mergeFormat() does
    // nothing while this is set.
    updating_ = true;
    // A configured font that the list lacks is added, so that the box can show it even where it is
    // not installed.
    const int at = FontName->findText(ctx_.options.DHTMLFName);
    if (at < 0)
        FontName->insertItem(0, ctx_.options.DHTMLFName);
    FontName->setCurrentText(ctx_.options.DHTMLFName);
    FontSize->setCurrentText(QString::number(font.pointSize()));
    for (const QString& key : {u"bold"_s, u"italic"_s, u"underline"_s, u"bullets"_s})
        actions[key]->setChecked(false);
    actions[u"alignLeft"_s]->setChecked(true);
    updating_ = false;
}

void MessageEditor::syncToolbarWithCaret() {
    updating_ = true;
    const QTextCharFormat f = editorRTF->currentCharFormat();
    // The families set on the text itself win; failing those, the family of the resolved font is
    // shown.
    const QString family = f.fontFamilies().toStringList().value(0, f.font().family());
    if (!family.isEmpty()) {
        if (FontName->findText(family) < 0)
            FontName->insertItem(0, family);
        FontName->setCurrentText(family);
    }
    // A font sized in pixels has no point size and reports -1; the size box then keeps its last
    // value. Fractions are rounded for display, so 10.5 shows as 11.
    const qreal size = f.fontPointSize() > 0 ? f.fontPointSize() : f.font().pointSizeF();
    if (size > 0)
        FontSize->setCurrentText(QString::number(qRound(size)));
    actions[u"bold"_s]->setChecked(f.fontWeight() >= QFont::Bold);
    actions[u"italic"_s]->setChecked(f.fontItalic());
    actions[u"underline"_s]->setChecked(f.fontUnderline());
    const Qt::Alignment a = editorRTF->alignment();
    actions[u"alignLeft"_s]->setChecked(a & Qt::AlignLeft);
    actions[u"alignCenter"_s]->setChecked(a & Qt::AlignHCenter);
    actions[u"alignRight"_s]->setChecked(a & Qt::AlignRight);
    updating_ = false;
}

void MessageEditor::mergeFormat(const QTextCharFormat& format) {
    // While syncToolbarWithCaret() sets the controls, the change comes from the caret. Applied to
    // the text, it would reformat it and mark the message as changed merely because the caret
    // moved.
    if (updating_)
        return;
    // Selected text takes the format at once; the current format is merged too, so that text typed
    // next has it even without a selection.
    QTextCursor cursor = editorRTF->textCursor();
    cursor.mergeCharFormat(format);
    editorRTF->mergeCurrentCharFormat(format);
    changed();
}

void MessageEditor::updateEditMenu() {
    // Before buildMenus() has filled the map there is nothing to enable, and looking up a missing
    // key would give a null action.
    if (actions.isEmpty())
        return;
    const bool selected = editorRTF->textCursor().hasSelection();
    actions[u"undo"_s]->setEnabled(editorRTF->document()->isUndoAvailable());
    actions[u"redo"_s]->setEnabled(editorRTF->document()->isRedoAvailable());
    for (const QString& key : {u"cut"_s, u"delete"_s})
        actions[key]->setEnabled(selected);
    actions[u"clearFormat"_s]->setEnabled(selected && !plainMode());
    actions[u"link"_s]->setEnabled(!plainMode());
    actions[u"removeAll"_s]->setEnabled(!attachments_.isEmpty());
    actions[u"removeSelected"_s]->setEnabled(lvFiles && !lvFiles->selectedItems().isEmpty());
    const int account = accountIndexOfEntry();
    actions[u"signature"_s]->setEnabled(account >= 0 &&
                                        !ctx_.accounts[size_t(account)].signature.isEmpty());
}

// --- Address completion ---

void MessageEditor::showCompletions(QLineEdit* field) {
    direcciones->hide();
    // One list serves both To and CC, so the field it was opened for is remembered;
    // chooseCompletion() and the Escape key go back to it.
    completing_ = field;
    const QStringList suggestions = keys::completionSuggestions(completion_, field->text());
    if (suggestions.isEmpty())
        return;
    direcciones->clear();
    direcciones->addItems(suggestions);
    // The list opens two pixels below the field and is as wide. Five rows of 18 pixels give a
    // height of 94; twenty would give 364 and are cut to 200, the rest being reached by scrolling.
    const QPoint below = field->mapToGlobal(QPoint(0, field->height() + 2));
    direcciones->setGeometry(
        below.x(), below.y(), field->width(),
        std::min<int>(200, direcciones->sizeHintForRow(0) * int(suggestions.size()) + 4));
    direcciones->show();
}

// The suggestion replaces the field's whole text. setText() does not fire textEdited, so the list
// is not opened again by the choice, and changed() has to be called by hand. A row of -1, meaning
// no current item, is ignored.
void MessageEditor::chooseCompletion(int row) {
    if (!completing_ || row < 0 || row >= direcciones->count())
        return;
    completing_->setText(direcciones->item(row)->text());
    completing_->selectAll();
    completing_->setFocus();
    direcciones->hide();
    changed();
}

void MessageEditor::chooseAddressFromBook(QLineEdit* field) {
    keys::ui::AddressBookDialog book(ctx_, this);
    book.choosing = true;
    book.exec();
    field->clear();
    if (!book.chosen.email.isEmpty())
        field->setText(
            keys::addressFieldText(keys::reorderedName(book.chosen.name), book.chosen.email));
    // Entries may have been added or altered while the book was open, so the completion list is
    // read again.
    completion_ = keys::loadCompletionList(ctx_);
    changed();
}

// Moves the keyboard between an address field and its list: Down enters the list, Enter takes the
// current row, and Escape closes the list from either side. Returning true keeps the key from the
// widget; anything else goes on to the base class.
bool MessageEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == direcciones) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                chooseCompletion(direcciones->currentRow());
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                direcciones->hide();
                if (completing_)
                    completing_->setFocus();
                return true;
            }
        } else if ((watched == edtTo || watched == edtCC) && direcciones->isVisible()) {
            if (key->key() == Qt::Key_Down) {
                direcciones->setCurrentRow(0);
                direcciones->setFocus();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                direcciones->hide();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && (watched == edtTo || watched == edtCC)) {
        // Focus may be on its way to the list, which does not have it yet while this event is
        // handled. The second test runs from the event loop, when the move is complete; hiding at
        // once would close the list under the user.
        if (!direcciones->hasFocus())
            QTimer::singleShot(0, this, [this] {
                if (!direcciones->hasFocus())
                    direcciones->hide();
            });
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Attachments ---

bool MessageEditor::attachFiles(const QStringList& files) {
    bool skipped = false;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        // Names are compared exactly and without their folders. Files already added in this same
        // call count too, so of "/a/x.pdf" and "/b/x.pdf" chosen together only the first is
        // attached.
        const bool present =
            std::any_of(attachments_.cbegin(), attachments_.cend(),
                        [&](const compose::OutgoingAttachment& a) { return a.fileName == name; });
        if (present) {
            skipped = true;
            continue;
        }
        // Only the path is stored, not the content, which is read when the message is built. The
        // path is made absolute so that a later change of the working directory does not matter.
        attachments_.append({name, {}, QFileInfo(path).absoluteFilePath()});
    }
    resetAttachmentList();
    changed();
    if (skipped)
        ctx_.prompter().information(
            u"One or more of the selected files were not attached because other files with the "
            "same name were already attached."_s);
    return !skipped;
}

// Rebuilds the list in the order of attachments_. Row n must remain entry n, because
// removeAttachments() uses the row numbers as indexes.
void MessageEditor::resetAttachmentList() {
    lvFiles->clear();
    for (const compose::OutgoingAttachment& a : attachments_) {
        const QFileInfo file(a.sourcePath);
        // A file on disk shows its present size. Attachments without a path, or whose file is
        // gone, show the size of the bytes held in memory.
        const qint64 size = !a.sourcePath.isEmpty() && file.exists() ? file.size() : a.data.size();
        // As file managers show sizes: bytes, kB, MB or GB, whichever reads best.
        auto* item = new QTreeWidgetItem(
            {a.fileName, QLocale().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        lvFiles->addTopLevelItem(item);
    }
    updateEditMenu();
}

void MessageEditor::removeAttachments(bool all) {
    if (all)
        lvFiles->selectAll();
    const QList<QTreeWidgetItem*> chosen = lvFiles->selectedItems();
    if (chosen.isEmpty())
        return;
    if (!ctx_.prompter().confirmYesNo(all ? u"Do you want to remove ALL the attachments?"_s
                                          : u"Do you want to remove the selected attachments?"_s))
        return;
    // The rows are noted before anything changes: resetAttachmentList() destroys the items that
    // chosen points to.
    QList<int> rows;
    for (QTreeWidgetItem* item : chosen)
        rows.append(lvFiles->indexOfTopLevelItem(item));
    // Highest row first. With rows 1 and 3 chosen, removing 1 first would shift the old 3 to 2 and
    // the wrong attachment would go.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows)
        attachments_.removeAt(row);
    resetAttachmentList();
    changed();
}

// --- Signature and inserts ---

void MessageEditor::insertSignature() {
    const int account = accountIndexOfEntry();
    if (account < 0)
        return;
    const QString signature = ctx_.accounts[size_t(account)].signature;
    if (signature.isEmpty())
        return;
    const bool html = signature.contains(u'<') || signature.contains(u'>');
    // The signature goes to the end of the document, wherever the caret was.
    QTextCursor end(editorRTF->document());
    end.movePosition(QTextCursor::End);
    editorRTF->setTextCursor(end);
    // The signature is fitted to the mode: in plain text an HTML signature is reduced to its text,
    // and in rich text a plain one is escaped, with its line breaks turned into HTML breaks, so
    // that "A & B" shows as written.
    if (plainMode()) {
        const QString text =
            html ? QTextDocumentFragment::fromHtml(signature).toPlainText() : signature;
        editorRTF->append(u"\n"_s + text);
    } else {
        QString body = signature;
        if (!html)
            body = signature.toHtmlEscaped().split(u'\n').join(u"<br>\n"_s);
        editorRTF->loadHtml(u"<p>&nbsp;<p>"_s + body, false);
    }
    QTextCursor clear = editorRTF->textCursor();
    clear.clearSelection();
    editorRTF->setTextCursor(clear);
    changed();
}

bool MessageEditor::insertLink(const QString& url, const QString& text) {
    const QString u = url.trimmed();
    const QString t = text.trimmed();
    if (u.isEmpty() || t.isEmpty() || !u.startsWith(u"http"_s)) {
        ctx_.prompter().warning(
            u"The link is invalid!\nThe URL should begin with 'http', and neither the URL nor "
            "the Text can be blank."_s);
        return false;
    }
    // The format from before the link is kept and put back after it. Otherwise the next typed
    // characters would inherit the anchor and become part of the link.
    QTextCharFormat f = editorRTF->currentCharFormat();
    QTextCharFormat link = f;
    link.setAnchor(true);
    link.setAnchorHref(u);
    link.setForeground(QColor(0, 0, 238));
    link.setFontUnderline(true);
    QTextCursor c = editorRTF->textCursor();
    c.insertText(t, link);
    c.setCharFormat(f);
    editorRTF->setCurrentCharFormat(f);
    changed();
    return true;
}

void MessageEditor::insertTable(int columns, int rows, bool border) {
    QTextTableFormat f;
    f.setBorder(border ? 1 : 0);
    f.setBorderStyle(border ? QTextFrameFormat::BorderStyle_Solid
                            : QTextFrameFormat::BorderStyle_None);
    // 50 twips are 50 / 20 = 2.5 points, and at 96 pixels to 72 points that is about 3.33 pixels.
    f.setCellPadding(50.0 / 20.0 * 96.0 / 72.0); // 50 twips as pixels
    f.setCellSpacing(0);
    // Both counts are held between 1 and 99, so a request for 0 rows still gives a table with one.
    editorRTF->textCursor().insertTable(std::clamp(rows, 1, 99), std::clamp(columns, 1, 99), f);
    changed();
}

void MessageEditor::insertHorizontalLine(int size) {
    editorRTF->textCursor().insertHtml(u"<hr size=%1>"_s.arg(size));
    changed();
}

// Zooms by the difference from the last value, two points for each 25 percent: from 100 to 150 is
// two steps, so four points larger, and from 100 to 75 is two points smaller. The division drops
// remainders, so callers should pass multiples of 25 apart.
void MessageEditor::setZoom(int percent) {
    const int steps = (percent - zoom_) / 25;
    if (steps > 0)
        editorRTF->zoomIn(steps * 2);
    else if (steps < 0)
        editorRTF->zoomOut(-steps * 2);
    zoom_ = percent;
}

// --- Loading and saving ---

void MessageEditor::fillFrom(const mime::MailMessage& m) {
    const QString from = m.from();
    int at = accounts->findText(from);
    // A sender who matches no entry is added to the box, so the message keeps the From it was
    // stored with. Such an entry can be saved, but send() refuses it unless its address belongs to
    // an account.
    if (at < 0) {
        accounts->addItem(from);
        at = accounts->count() - 1;
    }
    accounts->setCurrentIndex(at);
    edtTo->setText(mime::MailMessage::joinRecipients(m.to()));
    edtCC->setText(mime::MailMessage::joinRecipients(m.cc()));
    edtSubject->setText(m.subject());
    // Emptied first, because bodyAndAttachments() appends.
    attachments_.clear();
    const QString body = bodyAndAttachments(m, attachments_);
    // Filling the editor is not an edit, so the textChanged handler is kept quiet until the body
    // is in place.
    updating_ = true;
    if (mime::looksLikeHtml(body.split(u'\n'))) {
        setPlainMode(false);
        editorRTF->loadHtml(body, true);
    } else {
        // The stored text is plain already: no question, nothing converted.
        editorRTF->plainMode = true;
        isplain->setChecked(true);
        StandardToolBar->setVisible(false);
        insertToolBar->setVisible(false);
        editorRTF->setPlainText(body);
    }
    updating_ = false;
    resetAttachmentList();
}

bool MessageEditor::loadMessage(const QString& file) {
    mime::MailMessage m;
    if (!store::loadMessageFile(ctx_, file, m))
        return false;
    // From here on the editor works on this file: saveMessage() derives its name from it, and
    // removeWorkingFile() deletes it once the message has been sent or queued elsewhere. A file
    // that cannot be loaded leaves the editor as it was.
    msgfname = file;
    fillFrom(m);
    // A queued message whose last send may have reached the server: the editor asks too.
    mayHaveBeenSent_ = m.hasHeader(QString::fromUtf16(retrieval::kMayHaveBeenSentHeader));
    messageLoaded = true;
    // Reset last, as the message now matches its file.
    notsaved = false;
    return true;
}

void MessageEditor::applyMailto(const QString& link) {
    const Mailto m = parseMailto(link);
    edtTo->setText(m.to);
    edtCC->setText(m.cc);
    edtSubject->setText(m.subject);
    if (!m.body.isEmpty())
        editorRTF->setPlainText(m.body);
    // A link that gives only addresses leaves nothing worth saving, so the editor can be closed
    // without a question and no recovery copy is written. A subject or a body counts as unsaved
    // content.
    notsaved = !m.body.isEmpty() || !m.subject.isEmpty();
}

// Takes everything a message is built from out of the widgets, so it must run on the UI thread.
// The HTML is exported only in rich mode, while the plain text is always included. The sender
// entries include one that fillFrom() may have added.
compose::EditorFields MessageEditor::fields() const {
    compose::EditorFields f;
    f.accountEntry = accounts->currentText();
    for (int i = 0; i < accounts->count(); ++i)
        f.accountEntries.append(accounts->itemText(i));
    f.to = edtTo->text().trimmed();
    f.cc = edtCC->text().trimmed();
    f.subject = edtSubject->text();
    f.usePlainText = plainMode();
    f.plainText = editorRTF->toPlainText();
    if (!f.usePlainText)
        f.html = editorRTF->exportHtml();
    f.attachments = attachments_;
    return f;
}

// Returns true when the message must not go on, after telling the user why. The verb completes the
// sentence, as in "saved" or "sent". An empty CC is allowed, but To and Subject must hold more
// than blanks.
bool MessageEditor::refuseBadFields(const QString& verb) {
    if (edtTo->text().trimmed().isEmpty() || edtSubject->text().trimmed().isEmpty()) {
        ctx_.prompter().warning(u"The email cannot be %1 because either its Subject or its "
                                "Recipients are blank."_s.arg(verb));
        return true;
    }
    for (const QLineEdit* e : {edtTo, edtCC, edtSubject}) {
        if (hasLineBreak(e->text())) {
            ctx_.prompter().warning(
                u"The email cannot be %1: a field holds a line break."_s.arg(verb));
            return true;
        }
    }
    if (hasLineBreak(accounts->currentText())) {
        ctx_.prompter().warning(
            u"The email cannot be %1: the sender holds a line break."_s.arg(verb));
        return true;
    }
    return false;
}

// Returns the path of the saved message, or empty text if nothing was saved; closeEvent() stays
// open on the latter. A where of 2 means the Queue, any other value Drafts. With show set, the
// folder that received the message is reported through folderSaved, if that is set.
QString MessageEditor::saveMessage(bool show, int where) {
    if (refuseBadFields(u"saved"_s))
        return {};
    // A recipient who takes encrypted mail gets a copy encrypted now, which waits in the
    // Queue beside the readable message.
    if (where == 2 && recipientsNeedPlan()) {
        // The plan may put questions to the user. If they decide not to proceed, nothing has been
        // written yet and the editor's file is untouched.
        const compose::EncryptionPlan plan = compose::planEncryption(
            ctx_, compose::recipientStatuses(ctx_, edtTo->text(), edtCC->text()));
        if (!plan.proceed)
            return {};
        store::ensureSpecialFolders(ctx_);
        const QString stored = storePlanned(plan, {});
        if (stored.isEmpty())
            return {};
        // The old file goes only after the whole new group is on disk, so a failure above leaves
        // the earlier version in place.
        removeWorkingFile();
        keepDoubt(stored);
        if (show && folderSaved)
            folderSaved(store::getLocalSpecialFolder(ctx_, u"Queue"_s));
        msgfname = stored;
        notsaved = false;
        removeRecoveryCopy();
        return msgfname;
    }
    store::ensureSpecialFolders(ctx_);
    const QString folder =
        store::getLocalSpecialFolder(ctx_, where == 2 ? u"Queue"_s : u"Drafts"_s);
    QString base;
    // A message that already has a file keeps its name: the suffix and its dot are cut off, four
    // characters for ".msg". A new message gets a fresh name in the target folder.
    if (!msgfname.isEmpty()) {
        base = msgfname;
        base.chop(QFileInfo(msgfname).suffix().size() + 1);
    } else {
        base = store::newMessageBaseName(folder);
    }
    mime::MailMessage m;
    // Built before the old file is deleted further down, so a message that cannot be built does
    // not cost the user the stored version.
    if (!compose::loadMessageFields(ctx_, fields(), m)) {
        ctx_.prompter().warning(u"The message could not be built, so it was not saved."_s);
        return {};
    }
    // The "S" is added once only. A file "xS.msg" opened and saved again stays "xS.msg" and does
    // not become "xSS.msg".
    if (!base.endsWith(u'S'))
        base += u'S';
    const QString path = base + u".msg"_s;
    if (QFileInfo::exists(path)) {
        store::deleteMessage(ctx_, path, true, 0, true, 1);
        retrieval::removeQueuedCopies(path);
    }
    store::StoreOptions o;
    o.baseName = QFileInfo(base).fileName();
    o.defaultRecipients = edtTo->text().trimmed();
    o.skipDuplicateCheck = true;
    o.read = true;
    QString stored;
    o.storedPath = &stored;
    const QString target = QFileInfo(base).absolutePath() + u'/';
    if (store::storeMessage(ctx_, target, m, o) != store::StoreResult::Stored) {
        ctx_.prompter().warning(u"The message could not be written to the disk."_s);
        return {};
    }
    keepDoubt(stored);
    // The callback is optional, and calling an empty std::function would throw.
    if (show && folderSaved)
        folderSaved(target);
    msgfname = path;
    notsaved = false;
    removeRecoveryCopy();
    return msgfname;
}

void MessageEditor::keepDoubt(const QString& file) {
    // Saved or queued after a send that may have gone: the mark goes with it, so that the
    // Queue, or this editor when the file is opened again, asks before it is sent again.
    if (mayHaveBeenSent_ && !file.isEmpty())
        retrieval::MailSender::markMayHaveBeenSent(ctx_, file, true);
}

// Writes a copy outside the store. msgfname and notsaved stay as they are, so the editor still
// asks to save on closing.
void MessageEditor::saveUnencryptedCopy() {
    mime::MailMessage m;
    if (!compose::loadMessageFields(ctx_, fields(), m))
        return;
    const QString name = ctx_.prompter().chooseSaveFile(u"Save Message As Unencrypted File"_s,
                                                        u"Email messages (*.eml);;All files (*)"_s,
                                                        edtSubject->text().trimmed() + u".eml"_s);
    if (name.isEmpty())
        return;
    if (!platform::writeOwnerOnlyFile(name, m.saveToBytes()))
        ctx_.prompter().warning(u"The message could not be written to %1."_s.arg(name));
}

// --- Sending ---

bool MessageEditor::send() {
    // Returns true only if the message was sent. The checks from here to the doubt question come
    // before anything is stored, so each refusal leaves the editor open and the Queue untouched.
    if (refuseBadFields(u"sent"_s))
        return false;
    for (const QLineEdit* field : {edtTo, edtCC}) {
        if (const QString bad = badAddressIn(field->text()); !bad.isEmpty()) {
            ctx_.prompter().warning(u"\"%1\" is not a valid email address."_s.arg(bad));
            return false;
        }
    }
    // The address of the chosen sender has to belong to an account, because the sending code is
    // given that account's index.
    const int account = accountIndexOfEntry();
    if (account < 0) {
        ctx_.prompter().warning(u"Cannot find the email in the accounts list!"_s);
        return false;
    }
    // The last send was cut after the whole message went: it may have arrived, and only the
    // user can tell (the Queue asks the same). The doubt stays until a send is tried.
    if (mayHaveBeenSent_ &&
        !ctx_.prompter().confirmYesNo(retrieval::sendAgainQuestion(edtSubject->text())))
        return false;
    // With at least one recipient who is not plain, the message goes out as separate copies. The
    // rest of this method handles one readable message for all.
    if (recipientsNeedPlan())
        return sendPlanned(account);
    const compose::EditorFields f = fields();
    mime::MailMessage outgoing;
    if (!compose::loadMessageFields(ctx_, f, outgoing))
        return false;
    // Done before storing, so that the queued file and the message handed to the server come from
    // the same prepared message.
    retrieval::MailSender::prepareOutgoing(outgoing);

    // The message waits in the Queue while it is sent: a crash leaves it there to be sent
    // again; a failure takes it out unless the user keeps it there.
    store::ensureSpecialFolders(ctx_);
    const QString queue = store::getLocalSpecialFolder(ctx_, u"Queue"_s);
    store::StoreOptions o;
    o.baseName = QFileInfo(store::newMessageBaseName(queue)).fileName() + u'S';
    o.skipDuplicateCheck = true;
    o.read = true;
    QString pending;
    o.storedPath = &pending;
    if (store::storeMessage(ctx_, queue, outgoing, o) != store::StoreResult::Stored) {
        ctx_.prompter().warning(u"The message could not be written to the Queue folder, so it "
                                "was not sent."_s);
        return false;
    }
    ctx_.crashPoint("editor-send-queued");

    retrieval::ui::SendingWindow window(this);
    retrieval::MailSender sender(ctx_, transport_, &window);
    window.show();
    // Passed on before sending starts, since the sender is a local object that lives for this
    // attempt only.
    sender.replyOriginFolder = replay_folder;
    QString error;
    const int sent =
        sender.sendSMTP(account, retrieval::MailSender::Kind::Send, outgoing, error, true);
    const bool cancelled = sender.cancelled();
    window.close();
    if (sent != 1) {
        // Cut after the whole message went: the queued copy says so, and the Queue asks before
        // it goes again; kept there also after Cancel unless the user says otherwise.
        const bool doubt = sender.mayHaveBeenSent();
        // The result of this attempt replaces the earlier doubt, in either direction. If the
        // message stays in the editor, the next send() asks only when this one was cut off at the
        // end.
        mayHaveBeenSent_ = doubt;
        if (doubt)
            retrieval::MailSender::markMayHaveBeenSent(ctx_, pending, true);
        // A plain failure asks whether to keep the message queued. A cancelled send does not ask,
        // unless the message may already have arrived. The result is false even when the message
        // is kept and the editor closes, so false does not mean that the window is still open.
        if ((!cancelled || doubt) && keepInQueueAfter(error)) {
            finishSent(queue);
            return false;
        }
        // The message stays in the editor, so the queued copy has to go; otherwise it could be
        // sent once from here and again from the Queue.
        store::deleteMessage(ctx_, pending, true, 0, true, 1);
        if (folderSaved)
            folderSaved(queue);
        return false;
    }
    ctx_.crashPoint("editor-send-accepted");
    // Filed only now that the server took it.
    sender.fileSentMessage(outgoing, pending, account);
    keys::collectRecipient(ctx_, edtTo->text());
    keys::saveAddressBooks(ctx_, 2);
    finishSent(queue);
    return true;
}

// True means that the queued copy stays and the editor may close; false hands the message back to
// the editor, and the caller then deletes that copy.
bool MessageEditor::keepInQueueAfter(const QString& error) {
    return ctx_.prompter().confirmYesNo(
        u"The message failed to be sent and returned the following error: "_s + error +
        u"\n\nKeep it in the Queue and send it later? (No: the message stays here in the "
        "editor.)"_s);
}

void MessageEditor::finishSent(const QString& queue) {
    // The draft (or queued message) this editor was working on has now left or waits in the
    // Queue.
    removeWorkingFile();
    // Told after the working file is gone, so a listener that reads the folders again does not
    // find the old draft.
    if (folderSaved) {
        folderSaved(queue);
        folderSaved(store::getLocalSpecialFolder(ctx_, u"Sent"_s));
    }
    removeRecoveryCopy();
    notsaved = false;
    // Makes closeEvent() accept at once. That path also skips its own clean-up, which is why the
    // recovery copy is removed here beforehand.
    closeConfirmed_ = true;
    // With WA_DeleteOnClose, close() leaves the deletion to the event loop. The callers can still
    // return through their own code, but must not keep the editor beyond that.
    close();
}

// Deletes the file the editor was opened from or last saved to, together with any encrypted copies
// queued beside it. The copies are removed even if the message file itself has already gone. With
// msgfname cleared, a later save starts under a new name.
void MessageEditor::removeWorkingFile() {
    if (msgfname.isEmpty())
        return;
    if (QFileInfo::exists(msgfname))
        store::deleteMessage(ctx_, msgfname, true, 0, true, 1);
    retrieval::removeQueuedCopies(msgfname);
    msgfname.clear();
}

// True as soon as one recipient is encrypted, to be asked about or lacking a wanted key. If all
// are plain, or there are none, the ordinary path is used.
bool MessageEditor::recipientsNeedPlan() const {
    for (const compose::RecipientStatus& r :
         compose::recipientStatuses(ctx_, edtTo->text(), edtCC->text())) {
        if (r.kind != compose::RecipientStatus::Kind::Plain)
            return true;
    }
    return false;
}

// Stores one readable message in the Queue with the copies that go to the recipients, and returns
// its path, or empty text on failure. Three encrypted and two plain recipients give four copies:
// one for each key holder, and a single readable one whose envelope holds the other two addresses.
QString MessageEditor::storePlanned(const compose::EncryptionPlan& plan, const QString& baseName) {
    const compose::EditorFields f = fields();
    QList<compose::OutgoingCopy> copies;
    if (plan.encrypts()) {
        compose::EncryptedDraft draft;
        // The draft is prepared once, with any dialogs, and then encrypted anew for each
        // recipient's key in the loop below. Nothing is on disk yet, so giving up here leaves no
        // trace in the Queue.
        if (!compose::prepareEncryptedMessage(ctx_, *dialogs_, f, draft))
            return {};
        for (const compose::EncryptionPlan::Copy& c : plan.encrypted) {
            compose::OutgoingCopy copy;
            {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                const bool built = compose::encryptDraft(ctx_, draft, c.keyFile, copy.message);
                // Restored before the result is tested, because the override cursor would
                // otherwise stay after a failed encryption.
                QApplication::restoreOverrideCursor();
                if (!built)
                    return {};
            }
            retrieval::MailSender::prepareOutgoing(copy.message);
            // The envelope names one address only, as this copy is encrypted with that recipient's
            // key file.
            copy.envelope = {c.address};
            copy.keyFile = c.keyFile;
            copies.append(std::move(copy));
        }
    }
    if (!plan.plain.isEmpty()) {
        compose::OutgoingCopy plainCopy;
        plainCopy.envelope = plan.plain;
        copies.append(std::move(plainCopy)); // the readable message itself goes to them
    }
    // Made once the encrypted copies are on disk: a large message is not held as both.
    bool built = true;
    // storeQueuedGroup() gets a function instead of a finished message. It reports a failed build
    // through the captured flag, so that the warning below can tell a message that could not be
    // built from one that could not be written.
    const auto readable = [&](mime::MailMessage& out) {
        built = compose::loadMessageFields(ctx_, f, out);
        if (!built)
            return false;
        retrieval::MailSender::prepareOutgoing(out);
        // The readable copy is what Sent keeps: it says who got what.
        if (plan.encrypts())
            out.setHeader(QString::fromUtf16(mime::kHeaderEncryption),
                          QString::fromUtf16(mime::kLocalHeaderValue));
        // Set after the message is prepared, so the record of who gets which kind of copy is
        // stored with the readable message.
        out.setHeader(QString::fromUtf16(compose::kDeliveryHeader), plan.deliveryRecord());
        return true;
    };
    const QString stored = retrieval::storeQueuedGroup(
        ctx_, store::getLocalSpecialFolder(ctx_, u"Queue"_s), readable, copies, baseName);
    if (!built)
        ctx_.prompter().warning(u"The message could not be built, so it was not sent."_s);
    else if (stored.isEmpty())
        ctx_.prompter().warning(u"The message could not be written to the Queue folder."_s);
    return stored;
}

// The counterpart of send() for encrypted copies. It stores the group first and then lets
// sendMultiple() work from the Queue. Its result has the same sense: true only if everything was
// sent, while false can also come with a closed editor.
bool MessageEditor::sendPlanned(int account) {
    const compose::EncryptionPlan plan = compose::planEncryption(
        ctx_, compose::recipientStatuses(ctx_, edtTo->text(), edtCC->text()));
    if (!plan.proceed)
        return false;
    store::ensureSpecialFolders(ctx_);
    const QString queue = store::getLocalSpecialFolder(ctx_, u"Queue"_s);
    // Every copy waits in the Queue while it is sent: a crash leaves what did not go there, to
    // be sent later, still encrypted.
    const QString pending = storePlanned(plan, {});
    if (pending.isEmpty())
        return false;
    ctx_.crashPoint("editor-send-queued");

    retrieval::ui::SendingWindow window(this);
    retrieval::MailSender sender(ctx_, transport_, &window);
    window.show();
    sender.replyOriginFolder = replay_folder;
    const int sent = sender.sendMultiple({pending}, account);
    const bool cancelled = sender.cancelled();
    // A copy cut after its final dot is marked in the Queue (MailSender::sendMultiple).
    const bool doubt = sender.mayHaveBeenSent();
    window.close();
    if (sent == 1) {
        keys::collectRecipient(ctx_, edtTo->text());
        keys::saveAddressBooks(ctx_, 2);
        finishSent(queue);
        return true;
    }
    // Outcomes are kept by file, so the error is looked up under the path that was passed to
    // sendMultiple().
    const QString error = sender.outcomes().value(pending);
    // Once any copy went, the rest must go from the Queue: sending the message again from
    // here would reach those recipients twice.
    bool partly = false;
    // There can be one copy more than there are encrypted ones, the readable one, hence the "<=".
    // With three encrypted copies the marks 0 to 3 are tried; a mark that does not exist counts as
    // not sent.
    for (int i = 0; i <= int(plan.encrypted.size()) && !partly; ++i)
        partly = QFileInfo::exists(retrieval::queuedCopySentMark(pending, i));
    if (partly) {
        ctx_.prompter().warning(
            u"The message was sent to some of its recipients only: "_s + error +
            u"\n\nThe rest waits in the Queue folder, encrypted as it was; \"Send Queued "
            "Messages\" sends it."_s);
        // The editor closes even though the sending failed, so that the whole message cannot be
        // sent from here again.
        finishSent(queue);
        return false;
    }
    mayHaveBeenSent_ = doubt;
    // The same rule as in send(): a cancelled attempt is not asked about unless a copy may have
    // arrived.
    if ((!cancelled || doubt) && keepInQueueAfter(error)) {
        finishSent(queue);
        return false;
    }
    // No copy is known to have gone and the user keeps the message in the editor, so the readable
    // message and its encrypted copies leave the Queue together.
    store::deleteMessage(ctx_, pending, true, 0, true, 1);
    retrieval::removeQueuedCopies(pending);
    if (folderSaved)
        folderSaved(queue);
    return false;
}

// Shows the recipients' state from the same statuses that planning a send starts from, grouped by
// kind. The line is hidden while there are no recipients.
void MessageEditor::updateEncryptionLine() {
    QStringList encrypted, asked, noKey, plain;
    const QList<compose::RecipientStatus> statuses =
        compose::recipientStatuses(ctx_, edtTo->text(), edtCC->text());
    for (const compose::RecipientStatus& r : statuses) {
        // The label shows rich text, so an address typed with "<" or "&" has to be escaped before
        // it goes in.
        const QString a = r.address.toHtmlEscaped();
        switch (r.kind) {
        case compose::RecipientStatus::Kind::Encrypted:
            encrypted.append(a);
            break;
        case compose::RecipientStatus::Kind::Ask:
            asked.append(a);
            break;
        case compose::RecipientStatus::Kind::MissingKey:
            noKey.append(a);
            break;
        case compose::RecipientStatus::Kind::Plain:
            plain.append(a);
            break;
        }
    }
    QStringList pieces;
    if (!encrypted.isEmpty())
        pieces.append(u"<span style=\"color:#1a7f37\"><b>Encrypted for</b> "_s +
                      encrypted.join(u", "_s) + u"</span>"_s);
    if (!asked.isEmpty())
        pieces.append(u"<b>Encrypted if you say so when sending:</b> "_s + asked.join(u", "_s));
    if (!noKey.isEmpty())
        pieces.append(u"<span style=\"color:#b35900\"><b>Wants encryption, but no key:</b> "_s +
                      noKey.join(u", "_s) + u"</span>"_s);
    // Plain recipients are named only beside others that are not plain. If every recipient is
    // plain, no question about encryption arises and one short remark is enough.
    if (!plain.isEmpty() && (!encrypted.isEmpty() || !asked.isEmpty() || !noKey.isEmpty()))
        pieces.append(u"<b>No key (asked before an unencrypted copy goes):</b> "_s +
                      plain.join(u", "_s));
    else if (!plain.isEmpty())
        pieces.append(u"Not encrypted: no recipient has a key"_s);
    encryptionLine->setText(pieces.join(u"<br>"_s));
    encryptionLine->setVisible(!pieces.isEmpty());
}

void MessageEditor::attachPublicKey() {
    // The call works on attachments_ itself, so the visible list has to be rebuilt when it reports
    // success. The function passed in opens the key generator: the showKeyGenerator hook if one is
    // set, else the dialog.
    if (compose::attachPublicKey(ctx_, *dialogs_, attachments_, [this] {
            if (showKeyGenerator) {
                showKeyGenerator();
            } else {
                keys::ui::KeyPairDialog generator(ctx_, this);
                generator.exec();
            }
        })) {
        resetAttachmentList();
        changed();
    }
}

// --- Recovery copy ---

namespace {

// What a recovery write needs, taken on the UI thread: the fields and text, the attachments
// that have no file yet (their bytes shared, or only their path), the files of attachments
// that left the list.
struct RecoveryJob {
    // Not owned. The context must outlive the job, which may still be running when the editor has
    // given up the copy.
    const keys::KeysContext* ctx = nullptr;
    QString bodyFile;
    compose::EditorFields fields;                                       // without attachments
    QList<std::pair<QString, compose::OutgoingAttachment>> attachments; // file, attachment
    QStringList removals;
    // Wiped by runRecoveryJob() when it has finished with the files.
    QString password;
    // Shared with the editor, which sets it from the UI thread while the worker reads it; hence
    // the atomic.
    std::shared_ptr<std::atomic_bool> cancel;
};

// One attachment as a small message of its own, so that it is read back with its name.
QByteArray recoveryAttachmentBytes(const compose::OutgoingAttachment& a) {
    QByteArray data = a.data;
    // As when the message is built: the file's content now, else what the editor holds.
    if (!a.sourcePath.isEmpty() && QFileInfo::exists(a.sourcePath))
        data = platform::readWholeFile(a.sourcePath).value_or(data);
    const QByteArray part = compose::assembly::attachmentPart(a.fileName, data);
    crypto::wipe(data);
    // The boundary and parts come from the same assembly code as outgoing mail, so the file can be
    // loaded as a MailMessage and taken apart by bodyAndAttachments().
    return "MIME-Version: 1.0\r\n" + compose::assembly::multipart(u"mixed"_s, {part});
}

// The worker part: encrypts and writes the body, then each new attachment once. Returns the
// attachment files written. The body goes first, so an attachment file never exists without
// its message (a crash in between loses the attachment, never leaves it unowned).
QStringList runRecoveryJob(RecoveryJob& job) {
    QStringList written;
    mime::MailMessage m;
    if (compose::loadMessageFields(*job.ctx, job.fields, m)) {
        QByteArray body = m.saveToBytes();
        crypto::writeEncryptedFile(job.bodyFile, body, job.password);
        crypto::wipe(body);
    }
    for (const QString& file : job.removals)
        platform::secureRemoveFile(file);
    for (const auto& [file, attachment] : job.attachments) {
        // Looked at between files only: an attachment already being written is finished, and the
        // rest are left out.
        if (*job.cancel)
            break;
        QByteArray plain = recoveryAttachmentBytes(attachment);
        // A file that could not be written is missing from the result, so collectRecoveryWrite()
        // leaves it unmarked and the next copy tries again.
        if (crypto::writeEncryptedFile(file, plain, job.password))
            written.append(file);
        crypto::wipe(plain);
    }
    crypto::wipe(job.password);
    return written;
}

// The body first: without it nothing is offered again, and an attachment file left by a
// crash here is removed at the next start.
void removeRecoveryFiles(const QString& bodyFile, bool withBody) {
    // withBody is false when the caller has removed the body already.
    if (withBody)
        platform::secureRemoveFile(bodyFile);
    for (const QString& file : MessageEditor::recoveryAttachmentFiles(bodyFile))
        platform::secureRemoveFile(file);
}

// Comparing buffer addresses is cheap even for large attachments. A wrong "different" would only
// cost another write. For attached files that were never loaded, the name and path decide.
bool sameAttachment(const compose::OutgoingAttachment& a, const compose::OutgoingAttachment& b) {
    // The bytes are shared, not compared: the list keeps an attachment's buffer as it was.
    return a.fileName == b.fileName && a.sourcePath == b.sourcePath &&
           a.data.size() == b.data.size() && a.data.constData() == b.data.constData();
}

} // namespace

// The result ends in a slash, so file names are simply appended to it.
QString MessageEditor::recoveryFolder(const Context& ctx) {
    return ctx.configPath() + u"Recovery/"_s;
}

// Finds the attachment files that belong to a recovery body: for "id.msg" these are "id.0.att",
// "id.1.att" and so on. Files without a number in that place are ignored.
QStringList MessageEditor::recoveryAttachmentFiles(const QString& recoveryFile) {
    const QFileInfo body(recoveryFile);
    const QString prefix = body.completeBaseName() + u'.';
    const QDir folder = body.absoluteDir();
    std::vector<std::pair<int, QString>> numbered;
    for (const QString& name : folder.entryList({prefix + u"*.att"_s}, QDir::Files)) {
        bool ok = false;
        const int n = name.mid(prefix.size()).chopped(4).toInt(&ok);
        if (ok)
            numbered.emplace_back(n, folder.filePath(name));
    }
    // Sorted by number and not by name, which would put 10 before 2. The attachments thus come
    // back in the order in which their files were numbered.
    std::sort(numbered.begin(), numbered.end());
    QStringList files;
    for (const auto& entry : numbered)
        files.append(entry.second);
    return files;
}

// Takes in the result of a finished write, once for each write, and marks the attachments that are
// now on disk. It does not wait; while a write is running it does nothing.
void MessageEditor::collectRecoveryWrite() {
    if (recoveryCollected_ || !recoveryWrite_.isFinished())
        return;
    recoveryCollected_ = true;
    // A future that never held a result, such as a default one, counts as finished, and result()
    // must not be called on it.
    if (recoveryWrite_.resultCount() == 0)
        return;
    const QStringList written = recoveryWrite_.result();
    recoveryAttachmentWrites_ += int(written.size());
    for (RecoveryAttachment& a : recoveryAttachments_) {
        if (written.contains(a.file))
            a.written = true;
    }
}

// Blocks until the current write has ended and its result is recorded. Under a recoveryWorker that
// delays the job, the job has to be run elsewhere or this never returns.
void MessageEditor::waitForRecoveryCopy() {
    recoveryWrite_.waitForFinished();
    collectRecoveryWrite();
}

// Takes a snapshot on the UI thread and leaves encryption and disk work to a worker. It returns
// false if nothing was started: either there is nothing unsaved or the last write is still
// running, and then a later tick tries again. The body is written anew each time, each attachment
// only until it is on disk.
bool MessageEditor::writeRecoveryCopy() {
    if (!notsaved || !recoveryWrite_.isFinished())
        return false;
    // Before the attachments are compared below, the last write's results have to be in, or files
    // already on disk would be written again.
    collectRecoveryWrite();
    // The name is chosen at the first write and kept until the copy is removed. The random id
    // keeps several open editors apart.
    if (recoveryFile_.isEmpty()) {
        QDir().mkpath(recoveryFolder(ctx_));
        recoveryFile_ =
            recoveryFolder(ctx_) + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".msg"_s;
    }
    RecoveryJob job;
    job.ctx = &ctx_;
    job.bodyFile = recoveryFile_;
    job.fields = fields();
    // The attachments have files of their own, so the body stays small however large they are.
    job.fields.attachments.clear();
    job.password = ctx_.mainPassword();
    // A new flag for each write: cancelling an abandoned write must not stop a later one.
    recoveryCancel_ = std::make_shared<std::atomic_bool>(false);
    job.cancel = recoveryCancel_;
    // Each attachment keeps the file it was given; only those without one are written.
    std::vector<RecoveryAttachment> kept;
    for (const compose::OutgoingAttachment& a : attachments_) {
        const auto known =
            std::find_if(recoveryAttachments_.begin(), recoveryAttachments_.end(),
                         [&](const RecoveryAttachment& r) { return sameAttachment(r.source, a); });
        // A match moves from the old list to the new one. Each old entry can therefore serve only
        // one attachment, and whatever is left in the old list afterwards has been removed by the
        // user.
        if (known != recoveryAttachments_.end()) {
            kept.push_back(std::move(*known));
            recoveryAttachments_.erase(known);
        } else {
            QString base = recoveryFile_;
            // Cuts off ".msg", so "id.msg" gives "id.7.att" when the counter stands at 7. The
            // counter only goes up, so a new attachment never gets the name of one that is about
            // to be removed.
            base.chop(4);
            kept.push_back(
                {a, base + u'.' + QString::number(nextRecoveryAttachment_++) + u".att"_s, false});
        }
        // This covers new attachments as well as those whose earlier write failed or was not
        // reached.
        if (!kept.back().written)
            job.attachments.append({kept.back().file, a});
    }
    for (const RecoveryAttachment& gone : recoveryAttachments_) {
        if (gone.written)
            job.removals.append(gone.file);
    }
    recoveryAttachments_ = std::move(kept);

    // std::function needs something it can copy and QPromise can only be moved, so the promise is
    // held through a shared pointer.
    auto promise = std::make_shared<QPromise<QStringList>>();
    recoveryWrite_ = promise->future();
    recoveryCollected_ = false;
    // Started here and not in the worker: the future counts as running from now on, so no second
    // write can begin and waiting for it works even before the worker picks the job up.
    promise->start();
    std::function<void()> work = [promise, job = std::move(job)]() mutable {
        promise->addResult(runRecoveryJob(job));
        promise->finish();
    };
    if (recoveryWorker)
        recoveryWorker(std::move(work));
    else
        QThreadPool::globalInstance()->start(std::move(work));
    return true;
}

// Ends the current recovery copy once the message is saved, sent or given up. Calling it again, or
// before anything was written, does nothing.
void MessageEditor::removeRecoveryCopy() {
    if (recoveryFile_.isEmpty())
        return;
    // Spares the worker the attachments it has not begun; they would only be removed again.
    if (recoveryCancel_)
        *recoveryCancel_ = true;
    const QString file = recoveryFile_;
    // Overwriting a large attachment takes a while: it happens off this thread, after any
    // write still running, so no write of these files can follow their removal.
    const bool idle = recoveryWrite_.isFinished();
    // With no write running, the body goes at once on this thread. Even if the program ends before
    // the pool has done its work, the message is not offered again at the next start.
    if (idle)
        platform::secureRemoveFile(file);
    // The task holds copies of the path and the future and nothing of the editor, which may be
    // deleted before it runs. If a write was still going, the body is removed here too, after that
    // write has ended.
    QThreadPool::globalInstance()->start([file, idle, running = recoveryWrite_]() mutable {
        running.waitForFinished();
        removeRecoveryFiles(file, !idle);
    });
    // Done while the future is still held, so that the files of a finished write are counted. For
    // a write still running this does nothing, and its result is dropped.
    collectRecoveryWrite();
    // A later copy of this editor starts afresh under another name.
    recoveryFile_.clear();
    recoveryAttachments_.clear();
    recoveryCollected_ = true;
    // An empty future counts as finished, so the next copy may start at once. It cannot collide
    // with the pending removal, as it gets a new name.
    recoveryWrite_ = {};
}

// Offers the recovery copies left from the last run and opens an editor for each one that can be
// read. Returns the number opened, which can be smaller than the number found.
int MessageEditor::reopenRecoveredMessages(Context& ctx, retrieval::MailTransport& transport,
                                           QWidget* parent) {
    const QDir folder(recoveryFolder(ctx));
    const QStringList files = folder.entryList({u"*.msg"_s}, QDir::Files, QDir::Time);
    // Attachment files whose message is gone (a crash while the copy was being removed).
    for (const QString& name : folder.entryList({u"*.att"_s}, QDir::Files)) {
        // The part before the first dot names the owner: "id.3.att" belongs to "id.msg".
        if (!files.contains(name.section(u'.', 0, 0) + u".msg"_s))
            platform::secureRemoveFile(folder.filePath(name));
    }
    if (files.isEmpty())
        return 0;
    if (!ctx.prompter().confirmYesNo(
            u"%1 message(s) being written when Vextral Quillpost last closed were not saved. "
            "Do you want to open them again?\n(No discards them.)"_s.arg(files.size()))) {
        for (const QString& f : files)
            removeRecoveryFiles(folder.filePath(f), true);
        return 0;
    }
    int opened = 0;
    for (const QString& name : files) {
        const QString path = folder.filePath(name);
        const auto bytes = crypto::readEncryptedFile(path, ctx.mainPassword());
        mime::MailMessage m;
        // A copy that cannot be decrypted or parsed is passed over but stays on disk, so it is
        // offered again at the next start.
        if (!bytes || !m.loadFromBytes(*bytes))
            continue;
        auto* editor = new MessageEditor(ctx, transport, parent);
        // The new editor adopts the file: its next recovery copy overwrites this one, and saving,
        // sending or closing removes it.
        editor->recoveryFile_ = path;
        // Has to come before the attachments are read, because fillFrom() empties attachments_.
        editor->fillFrom(m);
        for (const QString& file : recoveryAttachmentFiles(path)) {
            const auto attachment = crypto::readEncryptedFile(file, ctx.mainPassword());
            mime::MailMessage held;
            QList<compose::OutgoingAttachment> found;
            if (!attachment || !held.loadFromBytes(*attachment))
                continue;
            bodyAndAttachments(held, found);
            for (const compose::OutgoingAttachment& a : found) {
                editor->attachments_.append(a);
                // Already on disk: not written again.
                editor->recoveryAttachments_.push_back({a, file, true});
            }
            // Numbering continues after the highest number in use, so a new attachment does not
            // overwrite a recovered one: "id.3.att" moves the counter to at least 4.
            editor->nextRecoveryAttachment_ =
                std::max(editor->nextRecoveryAttachment_,
                         QFileInfo(file).completeSuffix().section(u'.', 0, 0).toInt() + 1);
        }
        editor->resetAttachmentList();
        // The text exists nowhere but in the recovery copy, so it counts as unsaved. msgfname is
        // empty, and saving makes a new draft.
        editor->notsaved = true;
        editor->show();
        ++opened;
    }
    return opened;
}

// --- Closing ---

void MessageEditor::closeEvent(QCloseEvent* event) {
    direcciones->hide();
    // Set by finishSent(), after the message has been sent or left in the Queue; there is nothing
    // more to ask or to clean up.
    if (closeConfirmed_) {
        event->accept();
        return;
    }
    // A message opened from the Queue is saved back there and not moved to Drafts; the question
    // and the save below both follow this.
    const bool toQueue =
        !msgfname.isEmpty() && QFileInfo::exists(msgfname) && msgfname.contains(u"Queue"_s);
    // Addresses and a subject alone do not count as content, so an editor without text or
    // attachments closes without a question.
    const bool content = !editorRTF->document()->isEmpty() || !attachments_.isEmpty();
    if (content && notsaved) {
        const auto answer = ctx_.prompter().confirmYesNoCancel(
            toQueue ? u"This message has not been sent. Do you want to save it?"_s
                    : u"This message has not been sent. Do you want to save it in the Drafts "
                      "folder?"_s);
        if (answer == platform::Prompter::Answer::Cancel) {
            event->ignore();
            return;
        }
        // If the save fails or is refused, the window stays open, since closing would lose the
        // text. saveMessage() has already told the user about a refused field or a failed write.
        if (answer == platform::Prompter::Answer::Yes &&
            saveMessage(true, toQueue ? 2 : 0).isEmpty()) {
            event->ignore();
            return;
        }
    }
    // Reached when the message was saved, when the user chose not to save it, or when there was
    // nothing to ask about. The copy must go in each case, or the next start would offer the
    // message again.
    removeRecoveryCopy();
    event->accept();
}

} // namespace qp::app::ui
