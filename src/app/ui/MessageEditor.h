// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "compose/MessageBuilders.h"
#include "compose/RecipientPlan.h"
#include "keys/AddressCompletion.h"

#include <QFuture>
#include <QMainWindow>
#include <QMap>
#include <QTextEdit>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QTimer;
class QToolBar;
class QTreeWidget;

namespace qp::app {
class Context;
}
namespace qp::retrieval {
class MailTransport;
}
namespace qp::compose {
class EncryptionDialogs;
}

namespace qp::app::ui {

// The message body. Pasted HTML keeps its formatting but no remote reference (an image or a
// background that would load from the network when the message is read) and no link other
// than http(s) and mailto; Qt's reader drops scripts and event attributes itself. Pictures
// travel inside the document (resources named "qpimg:N") and leave it as data: addresses.
class EditorTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit EditorTextEdit(QWidget* parent = nullptr);

    // Adds a picture (file bytes) at the caret; false when it is no picture.
    bool insertPicture(const QByteArray& bytes);
    // The document as the HTML that is sent: pictures as data: addresses.
    QString exportHtml() const;
    // Loads HTML whose data: pictures become the document's own.
    void loadHtml(const QString& html, bool replace);
    // Called when a picture is pasted in plain mode (the editor switches to HTML).
    std::function<void()> pictureInPlainMode;
    bool plainMode = false;

    // HTML from outside, made safe to keep and send.
    static QString sanitizedFragmentHtml(const QString& html);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QString addPicture(const QByteArray& bytes, const QString& mime);
    QMap<QString, std::pair<QByteArray, QString>> pictures_; // name -> bytes, MIME type
    int nextPicture_ = 1;
};

// "Message Editor": a new message, a draft, or a reply prepared elsewhere; saves to Drafts or
// the Queue and sends. Form TfrmMessageEditor.
class MessageEditor : public QMainWindow {
    Q_OBJECT
public:
    MessageEditor(Context& ctx, retrieval::MailTransport& transport, QWidget* parent = nullptr);
    ~MessageEditor() override;

    // The account list's entry for an account: "Name <address>", or the address alone.
    static QString accountEntry(const QString& userName, const QString& email);
    // The To text of a mailto: link: after its first ":", without its first "/"; the
    // subject and body of the link when it has them (RFC 6068).
    struct Mailto {
        QString to, cc, subject, body;
    };
    static Mailto parseMailto(const QString& link);
    // The message as written, with its From, To, CC and Subject above it, for printing.
    std::unique_ptr<QTextDocument> printableMessage() const;

    // loadMessage: fills the editor from a stored message file; false when it cannot be read.
    bool loadMessage(const QString& file);
    void applyMailto(const QString& link);
    // InsertSignature1Click.
    void insertSignature();
    // SaveMesageDT: where 0 Drafts, 2 Queue; the saved file's path, or empty.
    QString saveMessage(bool show, int where);
    // sendClick: true when the message left (the editor then closes). After a send of this
    // message that may have reached the server, asks before it goes again.
    bool send();
    // The last send of this message (or of the queued message it was opened from) ended after
    // the whole message went but before the server answered.
    bool mayHaveBeenSent() const { return mayHaveBeenSent_; }
    // attachPublicKey: after the notice, the active public key joins the attachments.
    void attachPublicKey();
    // btnAttachmentClick after the file dialog; false when a name was already attached.
    bool attachFiles(const QStringList& files);
    // Remove1Click / RemoveAttachments (all rows); asks first.
    void removeAttachments(bool all);
    // isplainClick: false when the user kept the HTML mode.
    bool setPlainMode(bool plain);
    bool plainMode() const;
    // The fields the builders work from.
    compose::EditorFields fields() const;
    // InsertLink with the values of the dialog; false (and the message) when invalid.
    bool insertLink(const QString& url, const QString& text);
    void insertTable(int columns, int rows, bool border);
    void insertHorizontalLine(int size);
    void setZoom(int percent);
    int zoom() const { return zoom_; }
    // The suggestions shown for the field's text (ProcessKeyPunch).
    void showCompletions(QLineEdit* field);
    void chooseCompletion(int row);

    // The recovery copy of an unsaved message, encrypted under the main password; it goes
    // (securely removed) when the message is sent, saved or discarded. The fields and body are
    // "<id>.msg"; each attachment is written once, as "<id>.<n>.att", not with every body.
    static QString recoveryFolder(const Context& ctx);
    // Takes the fields and text on this thread and leaves reading the attachments, encrypting
    // and writing to a worker, so typing never waits for a large attachment. False when nothing
    // was started: the message is unchanged, or the last write still runs (never two at once).
    bool writeRecoveryCopy();
    QString recoveryFile() const { return recoveryFile_; }
    // The attachment files of a recovery copy, in the order of the attachment list.
    static QStringList recoveryAttachmentFiles(const QString& recoveryFile);
    // Blocks until the write in progress is done and takes in its outcome.
    void waitForRecoveryCopy();
    // Attachment files written so far by this editor's recovery copies.
    int recoveryAttachmentWrites() const { return recoveryAttachmentWrites_; }
    // Runs the worker part of a recovery write; the thread pool when empty. Tests hold the work
    // back here to see what the part on this thread left behind.
    std::function<void(std::function<void()>)> recoveryWorker;
    // Opens the copies left by a run that ended without closing its editors.
    static int reopenRecoveredMessages(Context& ctx, retrieval::MailTransport& transport,
                                       QWidget* parent);

    // The windows that building an encrypted message may show (tests script them).
    void setEncryptionDialogs(std::unique_ptr<compose::EncryptionDialogs> dialogs);

    // The main window lists the Drafts or Queue folder again when it shows it.
    std::function<void(const QString& folder)> folderSaved;
    std::function<void()> showKeyGenerator;

    // State (names of the form).
    bool notsaved = false;
    bool messageLoaded = false;
    QString msgfname;
    QString replay_folder;

    QComboBox* accounts = nullptr;
    QLineEdit* edtTo = nullptr;
    QLineEdit* edtCC = nullptr;
    QLineEdit* edtSubject = nullptr;
    // Who will get the message encrypted, as the recipients are typed.
    QLabel* encryptionLine = nullptr;
    QTreeWidget* lvFiles = nullptr;
    EditorTextEdit* editorRTF = nullptr;
    QAction* isplain = nullptr;
    QToolBar* StandardToolBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QToolBar* insertToolBar = nullptr; // shown with the formatting toolbar
    QComboBox* FontName = nullptr;
    QComboBox* FontSize = nullptr;
    QListWidget* direcciones = nullptr;
    QMap<QString, QAction*> actions;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbars();
    QWidget* buildFields();
    void fillAccounts();
    // The fields, body and attachments of a stored message.
    void fillFrom(const mime::MailMessage& m);
    void resetAttachmentList();
    void setDefaultFont();
    void syncToolbarWithCaret();
    void mergeFormat(const QTextCharFormat& format);
    void changed();
    void updateEditMenu();
    bool refuseBadFields(const QString& verb);
    int accountIndexOfEntry() const;
    void chooseAddressFromBook(QLineEdit* field);
    void askLink();
    void askTable();
    void askImage();
    void askEmoticon();
    void findText();
    void print();
    void printPreview();
    void saveUnencryptedCopy();
    void removeRecoveryCopy();
    void updateEncryptionLine();
    // Any recipient whose contact speaks of encryption: the send then follows the plan of
    // every recipient (sendPlanned) instead of one plain message.
    bool recipientsNeedPlan() const;
    bool sendPlanned(int account);
    // The readable message and the recipients' copies for a plan; empty path when cancelled.
    QString storePlanned(const compose::EncryptionPlan& plan, const QString& baseName);
    // The message this editor was working on (a draft or queued message) and its copies.
    void removeWorkingFile();
    // After a failed send: true when the user keeps the message in the Queue.
    bool keepInQueueAfter(const QString& error);
    // Marks a file the editor saved when the last send may have reached the server.
    void keepDoubt(const QString& file);
    // The editor's message has left (or waits in the Queue): close without asking.
    void finishSent(const QString& queue);

    Context& ctx_;
    retrieval::MailTransport& transport_;
    std::unique_ptr<compose::EncryptionDialogs> dialogs_;
    QList<compose::OutgoingAttachment> attachments_;
    std::vector<keys::CompletionEntry> completion_;
    QLineEdit* completing_ = nullptr;
    bool updating_ = false; // FUpdating
    bool closeConfirmed_ = false;
    bool mayHaveBeenSent_ = false;
    int zoom_ = 100;
    QTimer* recoveryTimer_ = nullptr;
    QString recoveryFile_;
    // An attachment of the list and the recovery file that holds (or will hold) it.
    struct RecoveryAttachment {
        compose::OutgoingAttachment source;
        QString file;
        bool written = false;
    };
    void collectRecoveryWrite();
    std::vector<RecoveryAttachment> recoveryAttachments_;
    QFuture<QStringList> recoveryWrite_; // the attachment files it wrote
    bool recoveryCollected_ = true;
    std::shared_ptr<std::atomic_bool> recoveryCancel_;
    int recoveryAttachmentWrites_ = 0;
    int nextRecoveryAttachment_ = 1;
    QString lastFindText_;
};

} // namespace qp::app::ui
