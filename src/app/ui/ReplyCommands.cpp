// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/ReplyCommands.h"

#include "app/Context.h"
#include "app/ui/MessageEditor.h"
#include "app/ui/SelectAccountDialog.h"
#include "compose/ReplyForward.h"
#include "compose/ui/QtEncryptionDialogs.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessageViewer.h"
#include "retrieval/MailSending.h"
#include "retrieval/ui/SendingWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTextCursor>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// Turns the message shown in a pane into a reply or a forward. A reply picks the text to quote,
// has compose::buildReply make the content, and hands back a filled editor already on screen, so
// sending is left to the user. A forward settles account and destination, builds one or more
// copies, and sends and files them before it returns. Both give up at once when the pane has no
// message, so callers must expect a null editor or false.
MessageEditor* replyToShownMessage(Context& ctx, retrieval::MailTransport& transport,
                                   display::ui::MessagePane& pane, const QString& folder,
                                   QWidget* parent) {
    if (!pane.hasMessage())
        return nullptr;
    const QString view = pane.viewCombo()->currentText();
    // In the source view the view itself says nothing about the wanted format, so the option
    // decides; elsewhere just "Plain Text" counts as plain.
    const bool plainChosen =
        view == u"Source Code"_s ? ctx.options.plainformat : view == u"Plain Text"_s;
    // The selection (or, without plain lines, the text the viewer shows) is what a plain
    // reply quotes; it is read from the viewer itself, the clipboard is left alone.
    const QString selected = pane.viewer()->textCursor().selectedText();
    const display::DisplayContent& content = pane.content();
    const bool fromViewer = !selected.isEmpty() || content.plain.isEmpty();
    QString quote;
    // selectedText() marks line ends with U+2029 instead of a newline, so they are turned into
    // CRLF, the ending the other quote built from content.plain uses.
    if (!selected.isEmpty())
        quote = QString(selected).replace(QChar::ParagraphSeparator, u"\r\n"_s);
    else if (content.plain.isEmpty())
        quote = pane.viewer()->toPlainText();
    else
        quote = content.plain.join(u"\r\n"_s) + u"\r\n"_s;
    // Text taken from the viewer has no markup, so a selection forces a plain reply even when the
    // message has HTML and the HTML view is open.
    const bool plain = plainChosen || fromViewer || content.html.isEmpty();
    const compose::ReplyContent reply =
        compose::buildReply(ctx, pane.message(), quote, content.html, plain);

    // The editor takes its mode from the option while it is made; the option is put back.
    const bool kept = ctx.options.plainformat;
    ctx.options.plainformat = plainChosen;
    auto* editor = new MessageEditor(ctx, transport, parent);
    ctx.options.plainformat = kept;
    if (!folder.contains(u'@'))
        editor->replay_folder = folder;
    editor->edtTo->setText(reply.to);
    editor->edtSubject->setText(reply.subject);
    // An index outside the combo box leaves the account the editor chose itself.
    if (reply.account >= 0 && reply.account < editor->accounts->count())
        editor->accounts->setCurrentIndex(reply.account);
    if (reply.plain)
        editor->editorRTF->setPlainText(reply.document);
    else
        editor->editorRTF->loadHtml(reply.document, true);
    // Filling the document says nothing about where typing begins, so the cursor is put at the
    // very start.
    QTextCursor start = editor->editorRTF->textCursor();
    start.movePosition(QTextCursor::Start);
    editor->editorRTF->setTextCursor(start);
    editor->notsaved = true;
    editor->show();
    return editor;
}

bool forwardShownMessage(Context& ctx, retrieval::MailTransport& transport,
                         display::ui::MessagePane& pane, bool checkEncrypted, QWidget* parent,
                         const QString& givenDestination, int givenAccount) {
    if (!pane.hasMessage())
        return false;
    if (checkEncrypted && pane.content().encrypted) {
        ctx.prompter().information(u"You should decrypt this message before forwarding it!"_s);
        return false;
    }
    // The account found here only preselects a row in the dialog; it is not used when the caller
    // names an account.
    const int found =
        compose::accountOfRecipients(ctx, mime::MailMessage::joinRecipients(pane.message().to()));
    int account = givenAccount;
    QString destination = givenDestination.trimmed();
    // A negative account, the default, brings up the dialog, and its answer then replaces
    // givenDestination too.
    if (account < 0) {
        SelectAccountDialog choose(ctx, parent);
        if (found >= 0)
            choose.accounts->setCurrentRow(found);
        if (choose.exec() != QDialog::Accepted)
            return false;
        account = choose.selectedAccount();
        destination = choose.destino->text().trimmed();
    }
    if (account < 0 || destination.isEmpty())
        return false;
    // Nothing between here and the restore returns early, which keeps the override cursor
    // balanced; a new exit in between has to restore it as well.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    compose::ui::QtEncryptionDialogs dialogs(ctx, parent);
    QList<compose::OutgoingCopy> copies;
    mime::MailMessage readable;
    const bool built = compose::buildForwardCopies(ctx, dialogs, pane.message(), account,
                                                   destination, copies, readable);
    QString error;
    bool sent = false;
    bool cancelled = false;
    bool doubt = false;
    if (built) {
        retrieval::ui::SendingWindow window(parent);
        retrieval::MailSender sender(ctx, transport, &window);
        window.show();
        const int count = sender.sendCopies(account, copies, error);
        // Success means that all copies went out; after 2 of 3, sent is false although two
        // recipients were served.
        sent = count == int(copies.size());
        cancelled = sender.cancelled();
        // The copy that failed may have reached its recipient: the user is told also after
        // Cancel.
        doubt = sender.mayHaveBeenSent();
        window.close();
        // What went is filed, readable, saying who got it.
        if (count > 0 && sender.fileSentMessage(readable, {}, account).isEmpty())
            ctx.prompter().warning(u"The message was sent, but its copy could not be filed."_s);
        // The first arg() fills both %1 marks and the second fills %2, so 2 of 3 reads "Only 2 of
        // 3 copies went out (the first 2 ...", followed by the sender's own error.
        if (count > 0 && !sent)
            error = u"Only %1 of %2 copies went out (the first %1 in the order of the "
                    "recipients). "_s.arg(count)
                        .arg(copies.size()) +
                    error;
    }
    QApplication::restoreOverrideCursor();
    // A plain Cancel stays silent, and so does a failed build, for which no error text was set
    // here.
    if (built && !sent && (!cancelled || doubt) && !error.isEmpty())
        ctx.prompter().warning(
            u"The message failed to be sent and returned the following error: "_s + error);
    return sent;
}

} // namespace qp::app::ui
