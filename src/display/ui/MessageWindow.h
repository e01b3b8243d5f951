// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageBody.h"

#include <QWidget>
#include <functional>

namespace qp::keys {
class KeysContext;
}

namespace qp::display::ui {

class MessagePane;

// A message in a window of its own: the same pane as the main window (without "Info"), with
// its own image cache. It frees itself when closed.
// Form TFNewMessageWindow.
class MessageWindow : public QWidget {
    Q_OBJECT
public:
    MessageWindow(keys::KeysContext& ctx, QWidget* parent = nullptr);

    // Reads the message file and shows it; false (with the message shown to the user) when
    // the file cannot be found or read. A big file is read on a worker thread: the window
    // then opens at once and closes itself, after the message, if the file cannot be read.
    bool open(const QString& filename, bool online, int plainOrHTML, bool images, bool inTrash,
              const QString& folderText);
    // Shows Msg with its body lists.
    void loadmessage(DisplayContent content);
    MessagePane* pane() const { return pane_; }

    QString filename;
    bool online = false;
    bool istrash = false;
    bool starting = true;
    int plainOrHTML = 2;
    bool encrypted = false;
    // Deletes the online message shown on its server, after its copy reached the local Trash;
    // false (the user told why) when it stays.
    std::function<bool()> deleteOnline;

Q_SIGNALS:
    // The message was deleted from here; the main window drops it from its list.
    void messageDeleted(const QString& filename);
    // ReplyBtnClick / ForwardBtnClick: the main window answers with its editor.
    void replyRequested();
    void forwardRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void deleteMessage();
    void exportUnencrypted();

    keys::KeysContext& ctx_;
    MessagePane* pane_ = nullptr;
    MailMessage Msg;
    QString title_; // the folder part of the window title
    bool readFailed_ = false;
};

} // namespace qp::display::ui
