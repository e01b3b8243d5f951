// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageBody.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QAction;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace qp::keys {
class KeysContext;
}

namespace qp::display::ui {

class MessageViewer;

// One message on screen: the header bars, the encryption status, the view choice ("Plain Text",
// "HTML Text", "Source Code", "Info"), the image policy, zoom, find, the attachments and the
// viewer. The main window has one below its list; every separate message window has its own.
// Frame TMessagePane.
class MessagePane : public QWidget {
    Q_OBJECT
public:
    MessagePane(keys::KeysContext& ctx, bool separateWindow, QWidget* parent = nullptr);

    // Empties the pane and disables its commands.
    void clearMessageView();
    void showMessageBar(const QString& from, const QString& subject, const QString& dest,
                        const QString& cc, const QString& date);
    // Shows a loaded message: header bars from the message, lists from the loader, then the
    // initial view. localPath or onlinePath names the file (the image policy uses it).
    void showMessage(MailMessage message, DisplayContent content, const QString& localPath,
                     const QString& onlinePath, const QString& encstatus);
    void showBody(int kind, bool configure);
    void reshowBody();
    void showsource();
    void showinfo();
    void toggleImages();
    // Zoom: one of the six levels; steps beep at the ends.
    void setZoom(int percent);
    void zoomIn();
    void zoomOut();
    void findInMessage();
    bool findText(bool backward);
    // Image policy commands (items showI0..ShowI5).
    void imageCommand(int item);
    // Attachment commands on entry k of the attachment list (after "Save All..." when shown).
    void chooseAttachment(int entry);
    void saveAttachmentAs(int part);
    void openAttachment(int part);
    void showImageAttachment(int part);
    void saveAllAttachments();
    QString copyAllHeaders() const;

    bool hasMessage() const { return shown_; }
    const MailMessage& message() const { return message_; }
    const DisplayContent& content() const { return content_; }
    QString messageFile() const { return localPath_.isEmpty() ? onlinePath_ : localPath_; }
    // The message file on display now has this name (its folder was renamed).
    void followMovedFile(const QString& path) {
        (localPath_.isEmpty() ? onlinePath_ : localPath_) = path;
    }
    const QString& lastPageHtml() const { return lastPage_; }
    int lastzoom = 100;

    MessageViewer* viewer() const { return FrameBrowser1; }
    QComboBox* viewCombo() const { return viewm1; }
    QComboBox* attachmentCombo() const { return attachments; }
    QPushButton* attachmentButton() const { return attachment; }
    QLabel* encstatus() const { return encstatus_; }
    QLabel* valuePanel(int i) const { return values_[i]; } // From, Subject, To, CC, Date
    // The header bar's signature line (hidden when empty).
    QLabel* signaturePanel() const { return signatureLine_; }
    QLabel* linkPanel() const { return actuallink; }
    QWidget* findPanel() const { return findpanel; }
    QLabel* notFoundLabel() const { return notFound_; }
    QToolButton* imagesButton() const { return ViewImages; }

    // A button at the end of the second header bar that runs the action and follows its state
    // ("Open Message", "Reply", "Forward" and "Delete" in the main window).
    QToolButton* addHeaderButton(QAction* action);

    // A link of the page was followed.
    void linkClicked(const QUrl& url);
    // A mailto: link was clicked (the main window opens the editor on it).
    std::function<void(const QString& link)> onMailto;

Q_SIGNALS:
    // "Open Message", "Delete", "Reply" and "Forward" follow whether a message is shown.
    void messageShown(bool shown);
    // A received public key attachment was chosen (its part index).
    void importPublicKey(int part);
    // The image allow list or the all-images option changed.
    void imagePolicyChanged();

private:
    QLabel* makeLabelPanel(const QString& text);
    void showSignatureLine(const QString& text);
    void layoutAttachments();
    // The whole plain text or source of the message shown, in the user's text viewer.
    void showWholeText(const QString& which);
    void viewerPopup(const QPoint& pos);
    void barPopup(const QPoint& pos);
    void setCommandsEnabled(bool on);
    int partOfEntry(int entry) const;

    keys::KeysContext& ctx_;
    bool separate_;
    bool shown_ = false;
    MailMessage message_;
    DisplayContent content_;
    QString localPath_;
    QString onlinePath_;
    QString lastPage_;
    QLabel* values_[5] = {};
    QWidget* signatureBar_ = nullptr;
    QLabel* signatureLine_ = nullptr;
    QLabel* encstatus_ = nullptr;
    QComboBox* viewm1 = nullptr;
    QToolButton* ViewImages = nullptr;
    QToolButton* btzoom = nullptr;
    QLabel* attachmentsLabel_ = nullptr;
    QPushButton* attachment = nullptr;
    QComboBox* attachments = nullptr;
    MessageViewer* FrameBrowser1 = nullptr;
    QWidget* findpanel = nullptr;
    QLineEdit* findtext = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QLabel* notFound_ = nullptr;
    QLabel* actuallink = nullptr;
    QHBoxLayout* headerButtons_ = nullptr;
};

} // namespace qp::display::ui
