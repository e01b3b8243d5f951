// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/MessageWindow.h"

#include "compose/PublicKeyExchange.h"
#include "compose/ReceivedDecryption.h"
#include "compose/ui/QtEncryptionDialogs.h"
#include "display/Attachments.h"
#include "display/MessageReading.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessagePrinting.h"
#include "display/ui/MessageViewer.h"
#include "keys/KeysContext.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "store/FolderOperations.h"
#include "store/MessageStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace qp::display::ui {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

// Shows one message in a window of its own. The constructor builds the menus around a pane, open()
// records how the file is to be read and starts the read, and the read's callback fills Msg and
// passes the body lists to loadmessage(), which decrypts if needed and gives the result to the
// pane. The callback may run inside open() or after it has returned, and the starting and
// readFailed_ flags tell the two cases apart. Deleting works on the file or its server, while
// exporting writes the message held in memory.
MessageWindow::MessageWindow(keys::KeysContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), ctx_(ctx) {
    // Closing the window also destroys it, so an instance has to be created with new, and its
    // owner must not keep using the pointer after close().
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar;
    QMenu* file = bar->addMenu(u"File"_s);
    file->addAction(u"Export Message as an Unencrypted file..."_s, this,
                    [this] { exportUnencrypted(); });
    file->addAction(u"Print Preview..."_s, QKeySequence(u"Ctrl+P"_s), this,
                    [this] { previewMessage(*pane_, ctx_.prompter(), this); });
    file->addAction(u"Close"_s, this, &QWidget::close);
    // Qt::Window makes a message window top-level even when it has a parent, so this list includes
    // them all, this window too. The cast leaves the program's other windows open.
    file->addAction(u"Close All Message Windows"_s, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<MessageWindow*>(w))
                w->close();
        }
    });
    QMenu* message = bar->addMenu(u"Message"_s);
    message->addAction(u"Reply"_s, QKeySequence(u"Ctrl+R"_s), this,
                       [this] { Q_EMIT replyRequested(); });
    message->addAction(u"Forward"_s, this, [this] { Q_EMIT forwardRequested(); });
    message->addAction(u"Delete"_s, this, [this] { deleteMessage(); });
    QMenu* edit = bar->addMenu(u"Edit"_s);
    layout->setMenuBar(bar);
    // The pane has to exist before the Edit actions below, which connect straight to it and its
    // viewer. The File actions above may come earlier because their lambdas read pane_ only when
    // triggered.
    pane_ = new MessagePane(ctx_, true, this);
    layout->addWidget(pane_);
    connect(pane_, &MessagePane::importPublicKey, this, [this](int part) {
        compose::ui::QtEncryptionDialogs dialogs(ctx_, this);
        compose::importPublicKey(ctx_, pane_->message(), part, pane_->content().encrypted, dialogs);
    });
    edit->addAction(u"Copy"_s, QKeySequence::Copy, pane_->viewer(), &QTextBrowser::copy);
    edit->addAction(u"Find"_s, QKeySequence::Find, pane_, &MessagePane::findInMessage);
    resize(760, 560);
}

bool MessageWindow::open(const QString& file, bool isOnline, int kind, bool images, bool inTrash,
                         const QString& folderText) {
    if (!QFileInfo::exists(file)) {
        ctx_.prompter().warning(formatMessage(resources::MsgMessageFileNotFound, {file}));
        return false;
    }
    // These members are set before the read starts, since the callback uses them and may run
    // before readMessageInBackground() returns.
    filename = file;
    online = isOnline;
    plainOrHTML = kind;
    istrash = inTrash;
    pane_->viewer()->setImagesOn(images);
    // A folder "Inbox" read online becomes "Inbox - Online" here, and the callback turns it into
    // "Hello - Inbox - Online" for the subject "Hello".
    title_ = folderText;
    if (online)
        title_ += u" - Online"_s;
    readFailed_ = false;
    // A true result means that the callback is still to come; false means that it has already run
    // and readFailed_ holds the outcome.
    const bool background = readMessageInBackground(
        this, file, ctx_.mainPassword(), plainOrHTML, [this](ReadMessage&& read) {
            if (!read.ok) {
                ctx_.prompter().warning(loadMessage(resources::MsgErrorMessageCanotRead));
                readFailed_ = true;
                // Opened already when the reading was done in the background.
                if (!starting)
                    close();
                return;
            }
            // Msg has to be in place before loadmessage(), which decrypts it and reads its
            // headers.
            Msg = std::move(read.message);
            // "Subject - Folder": the title bar adds the client's name.
            setWindowTitle(title_.isEmpty() ? Msg.subject() : Msg.subject() + u" - "_s + title_);
            loadmessage(std::move(read.content));
        });
    // Cleared only after the read call: a failure inside that call is reported through open()'s
    // return value, while a later one has to close the window itself.
    starting = false;
    if (background) {
        // The window opens at once and says so until the message is in.
        setWindowTitle(loadMessage(resources::MsgLoadingMessagePleaseWait));
        pane_->viewer()->setPlainText(windowTitle());
        return true;
    }
    return !readFailed_;
}

// Chooses the status text and, for an encrypted message, replaces the body lists with the
// decrypted text or an explanation before the pane gets them.
void MessageWindow::loadmessage(DisplayContent content) {
    encrypted = content.encrypted;
    QString status;
    if (encrypted) {
        status = loadMessage(resources::MsgEncrypted);
        if (activePrivateKeyExists(ctx_)) {
            // The window shows the decrypted form; its message is never stored back.
            const int result =
                compose::decryptReceivedMessage(ctx_, Msg, false, compose::DecryptMode::Automatic);
            if (result == compose::Decrypted) {
                // Decryption worked on Msg itself, so the lists made from the encrypted form are
                // out of date and are built again.
                content = fillBodyLists(Msg, plainOrHTML);
                if (content.plain.isEmpty() && content.html.isEmpty())
                    content.plain = QStringList{loadMessage(resources::MsgDecryptionFailed)};
            } else {
                // The encryption headers are read first, then the verification status. If that
                // status has no text, the plain list stays as it was read.
                int last = 0;
                compose::readEncryptionHeaders(Msg, last);
                const QString text =
                    compose::verificationStatusText(compose::readVerificationStatus(Msg));
                if (!text.isEmpty())
                    content.plain = QStringList{text};
            }
        } else {
            content.plain = QStringList{loadMessage(resources::MsgRsaPrivateKeyFailed)};
        }
        content.html.clear();
        if (looksLikeHtml(content.plain))
            std::swap(content.html, content.plain);
        // The lists may have been replaced or swapped since the file was read, so the view to
        // start with is chosen again from what they hold now.
        content.kind = initialViewKind(content.plain, content.html, plainOrHTML);
    } else if (Msg.hasHeader(u"QVKEncryption"_s)) {
        status = loadMessage(online ? resources::MsgEncrypted : resources::MsgEncrypted234);
    } else {
        status = loadMessage(resources::MsgEncrypted207);
    }
    // Just one of the two path arguments is filled: the first for a local message, the second for
    // an online one.
    pane_->showMessage(Msg, std::move(content), online ? QString() : filename,
                       online ? filename : QString(), status);
}

void MessageWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageWindow::deleteMessage() {
    if (!ctx_.prompter().confirmYesNo(loadMessage(resources::MsgConfirmDeleteCurrentMessage)))
        return;
    // The file can disappear while the window is open, for instance when the message is deleted
    // elsewhere, so it is checked after the user has confirmed.
    if (!QFileInfo::exists(filename)) {
        ctx_.prompter().warning(loadMessage(resources::MsgCurrentMessageAlreadyDeleted));
        return;
    }
    // An online message goes on its server (the main window knows the server); a local
    // message goes to Trash, or away for good when it already lies there.
    if (online) {
        // An unset deleteOnline counts as a refusal: the window stays open and no signal is sent.
        if (!deleteOnline || !deleteOnline())
            return; // the user was told why
        Q_EMIT messageDeleted(filename);
        close();
        return;
    }
    store::deleteLocalMessages(ctx_, {filename}, istrash);
    Q_EMIT messageDeleted(filename);
    close();
}

void MessageWindow::exportUnencrypted() {
    // An empty or ".*" option gives no usable extension, so ".eml" stands in. A file "note.dat" is
    // then proposed as "note.eml".
    QString ext = ctx_.options.MExt;
    if (ext == u".*"_s || ext.isEmpty())
        ext = u".eml"_s;
    const QString proposed =
        filename.isEmpty() ? u"Untitled"_s : QFileInfo(filename).completeBaseName() + ext;
    QString target = ctx_.prompter().chooseSaveFile(
        loadMessage(resources::MsgSaveWithoutEncryption),
        u"Email Files (*"_s + ext + u")|*"_s + ext + u"|All Files (*.*)|*.*"_s, proposed);
    if (target.isEmpty())
        return;
    // A chosen "note.txt" becomes "note.eml" in the same folder. This comes before the overwrite
    // question, which must ask about the name really written.
    if (!target.endsWith(ext, Qt::CaseInsensitive))
        target = QFileInfo(target).path() + u'/' + QFileInfo(target).completeBaseName() + ext;
    if (QFileInfo::exists(target)) {
        if (!ctx_.prompter().confirmYesNo(
                formatMessage(resources::MsgDoWantOverwriteFile, {QFileInfo(target).fileName()})))
            return;
        platform::secureRemoveFile(target);
    }
    Msg.saveToFile(target);
}

} // namespace qp::display::ui
