// SPDX-License-Identifier: GPL-3.0-or-later
// The message editor offscreen: drafts, the close question, modes, attachments, links,
// pasted HTML, mailto: links and the recovery copy.
#include "app/ui/MessageEditor.h"
#include "AppFixtures.h"
#include "crypto/EncryptedFiles.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "retrieval/MailTransport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"
#include "transport/smtp/SmtpClient.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::EditorTextEdit;
using app::ui::MessageEditor;

namespace {

struct EditorFixture {
    test::TestContext t;
    std::unique_ptr<retrieval::MailTransport> transport;
    QPointer<MessageEditor> editor;

    EditorFixture() {
        t->setMainPassword(u"pw"_s);
        config::Account a;
        a.UserName = u"Ann Lee"_s;
        a.UserEmail = u"ann@example.org"_s;
        a.Id_Login_UserName = u"ann"_s;
        a.signature = u"Ann\nexample.org"_s;
        t->accounts = {a};
        transport = std::make_unique<retrieval::MailTransport>(*t);
        editor = open();
    }
    // Every editor goes with its context: none outlives the test.
    ~EditorFixture() { qDeleteAll(editors()); }
    static QList<MessageEditor*> editors() {
        QList<MessageEditor*> all;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* e = qobject_cast<MessageEditor*>(w))
                all.append(e);
        }
        return all;
    }
    MessageEditor* open() {
        auto* e = new MessageEditor(*t, *transport);
        e->setAttribute(Qt::WA_DeleteOnClose, false);
        return e;
    }
    QStringList folderFiles(const QString& name) {
        return QDir(store::getLocalSpecialFolder(*t, name)).entryList({u"*.msg"_s}, QDir::Files);
    }
};

void fill(MessageEditor& e, const QString& subject = u"Plans"_s) {
    e.edtTo->setText(u"Bob <bob@example.org>"_s);
    e.edtSubject->setText(subject);
    e.editorRTF->setHtml(u"<p>Hello <b>Bob</b></p>"_s);
}

// Attachment sizes read as file managers show them, not as thousands of KB.
TEST(MessageEditor, AttachmentSizesUseTheUnitThatReadsBest) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    QTemporaryDir dir;
    const struct {
        qint64 bytes;
        QString shown;
    } cases[] = {{2048, u"2.0 kB"_s}, {1572864, u"1.5 MB"_s}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::number(c.bytes) + u".bin"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(c.bytes));
        file.close();
        e.attachFiles({path});
        const int n = e.lvFiles->topLevelItemCount();
        ASSERT_GT(n, 0);
        EXPECT_EQ(e.lvFiles->topLevelItem(n - 1)->text(1), c.shown) << c.bytes;
    }
}

TEST(MessageEditor, DraftSavesReloadsAndKeepsItsName) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    EXPECT_EQ(e.accounts->currentText(), u"Ann Lee <ann@example.org>"_s);
    fill(e);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"notes.txt"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(2048, 'x'));
    out.close();
    e.attachFiles({file});
    EXPECT_EQ(e.lvFiles->topLevelItem(0)->text(1), u"2.0 kB"_s);

    const QString saved = e.saveMessage(false, 0);
    ASSERT_FALSE(saved.isEmpty()) << f.t.prompter.log.join(u"|"_s).toStdString();
    EXPECT_TRUE(saved.endsWith(u"S.msg"_s)) << saved.toStdString();
    EXPECT_FALSE(e.notsaved);
    EXPECT_EQ(f.folderFiles(u"Drafts"_s).size(), 1);
    // Saved again: the same file, not a second draft.
    e.edtSubject->setText(u"Plans, again"_s);
    EXPECT_EQ(e.saveMessage(false, 0), saved);
    EXPECT_EQ(f.folderFiles(u"Drafts"_s).size(), 1);

    MessageEditor* again = f.open();
    ASSERT_TRUE(again->loadMessage(saved));
    EXPECT_EQ(again->edtTo->text(), u"Bob <bob@example.org>"_s);
    EXPECT_EQ(again->edtSubject->text(), u"Plans, again"_s);
    EXPECT_FALSE(again->plainMode());
    EXPECT_TRUE(again->editorRTF->toPlainText().contains(u"Hello Bob"_s));
    ASSERT_EQ(again->lvFiles->topLevelItemCount(), 1);
    EXPECT_EQ(again->lvFiles->topLevelItem(0)->text(0), u"notes.txt"_s);
    EXPECT_TRUE(again->messageLoaded);
    EXPECT_FALSE(again->notsaved);
    delete again;
}

TEST(MessageEditor, BadFieldsAreRefusedAndNothingIsWritten) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    const struct {
        QString to, subject;
    } cases[] = {{u""_s, u"Subject"_s},
                 {u"bob@example.org"_s, u"  "_s},
                 {u"bob@example.org"_s, u"Hi\r\nBcc: eve@example.org"_s},
                 {u"bob@example.org\nBcc: eve@example.org"_s, u"Hi"_s}};
    for (const auto& c : cases) {
        e.edtTo->setText(c.to);
        e.edtSubject->setText(c.subject);
        EXPECT_TRUE(e.saveMessage(false, 0).isEmpty()) << c.subject.toStdString();
        EXPECT_TRUE(f.t.prompter.log.last().startsWith(u"warning: The email cannot be saved"_s))
            << f.t.prompter.log.last().toStdString();
        EXPECT_FALSE(e.send());
    }
    // Addresses are checked before anything connects.
    e.edtTo->setText(u"bob@example.org, not an address"_s);
    e.edtSubject->setText(u"Hi"_s);
    EXPECT_FALSE(e.send());
    EXPECT_TRUE(f.t.prompter.log.last().contains(u"not an address"_s));
    EXPECT_TRUE(f.folderFiles(u"Drafts"_s).isEmpty());
    EXPECT_TRUE(f.folderFiles(u"Queue"_s).isEmpty());
}

// The Queue sends what it holds as it is: a recipient who takes encrypted mail is named first.
// The Queue takes the same decision as Send: a contact who takes encrypted mail but whose key is
// missing gets the message in plain only after the question.
TEST(MessageEditor, QueueingForAnEncryptingContactAsksFirst) {
    EditorFixture f;
    keys::loadAddressBooks(*f.t, 0);
    ASSERT_TRUE(keys::linkKeyToAddress(*f.t, u"bobkey"_s, u"Bob <bob@example.org>"_s));
    MessageEditor& e = *f.editor;
    fill(e);
    EXPECT_TRUE(e.encryptionLine->text().contains(u"no key"_s));
    f.t.prompter.answer(false);
    EXPECT_TRUE(e.saveMessage(false, 2).isEmpty());
    EXPECT_TRUE(f.t.prompter.log.last().contains(u"cannot be encrypted"_s));
    EXPECT_TRUE(f.folderFiles(u"Queue"_s).isEmpty());
    f.t.prompter.answer(true);
    EXPECT_FALSE(e.saveMessage(false, 2).isEmpty());
    EXPECT_EQ(f.folderFiles(u"Queue"_s).size(), 1);
    // Drafts are not sent: no question.
    const qsizetype asked = f.t.prompter.log.size();
    MessageEditor* draft = f.open();
    fill(*draft);
    EXPECT_FALSE(draft->saveMessage(false, 0).isEmpty());
    EXPECT_EQ(f.t.prompter.log.size(), asked);
}

TEST(MessageEditor, CloseQuestion) {
    EditorFixture f;
    // Untouched: no question.
    f.editor->show();
    EXPECT_TRUE(f.editor->close());
    EXPECT_TRUE(f.t.prompter.log.isEmpty());

    MessageEditor* e = f.open();
    fill(*e);
    e->show();
    f.t.prompter.answer(platform::Prompter::Answer::Cancel);
    EXPECT_FALSE(e->close());
    EXPECT_TRUE(f.t.prompter.log.last().contains(u"save it in the Drafts folder?"_s));
    f.t.prompter.answer(platform::Prompter::Answer::Yes);
    EXPECT_TRUE(e->close());
    EXPECT_EQ(f.folderFiles(u"Drafts"_s).size(), 1);
    delete e;

    MessageEditor* discarded = f.open();
    fill(*discarded);
    discarded->show();
    f.t.prompter.answer(platform::Prompter::Answer::No);
    EXPECT_TRUE(discarded->close());
    EXPECT_EQ(f.folderFiles(u"Drafts"_s).size(), 1);
    delete discarded;
}

TEST(MessageEditor, PlainModeAttachmentsAndLinks) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    // An empty document switches without a question.
    EXPECT_TRUE(e.setPlainMode(true));
    EXPECT_TRUE(f.t.prompter.log.isEmpty());
    EXPECT_TRUE(e.setPlainMode(false));
    e.editorRTF->setHtml(u"<p><b>bold</b> text</p>"_s);
    f.t.prompter.answer(false);
    EXPECT_FALSE(e.setPlainMode(true));
    EXPECT_FALSE(e.plainMode());
    EXPECT_TRUE(e.editorRTF->toHtml().contains(u"font-weight"_s));
    f.t.prompter.answer(true);
    EXPECT_TRUE(e.setPlainMode(true));
    EXPECT_EQ(e.editorRTF->toPlainText(), u"bold text"_s);
    EXPECT_FALSE(e.editorRTF->toHtml().contains(u"font-weight:700"_s));

    // The same file name from another folder is not attached twice.
    QTemporaryDir one, two;
    for (const QTemporaryDir* d : {&one, &two}) {
        QFile file(d->filePath(u"report.pdf"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("pdf");
    }
    EXPECT_TRUE(e.attachFiles({one.filePath(u"report.pdf"_s)}));
    EXPECT_FALSE(e.attachFiles({two.filePath(u"report.pdf"_s)}));
    EXPECT_EQ(e.lvFiles->topLevelItemCount(), 1);
    EXPECT_TRUE(f.t.prompter.log.last().contains(u"were already attached"_s));
    f.t.prompter.answer(true);
    e.removeAttachments(true);
    EXPECT_EQ(e.lvFiles->topLevelItemCount(), 0);
    EXPECT_TRUE(e.fields().attachments.isEmpty());

    e.setPlainMode(false);
    EXPECT_FALSE(e.insertLink(u"ftp://example.org"_s, u"file"_s));
    EXPECT_TRUE(f.t.prompter.log.last().contains(u"The link is invalid!"_s));
    EXPECT_FALSE(e.insertLink(u"https://example.org"_s, u" "_s));
    EXPECT_TRUE(e.insertLink(u" https://example.org/a "_s, u"the site"_s));
    EXPECT_TRUE(e.fields().html.contains(u"href=\"https://example.org/a\""_s));
}

// What is pasted from elsewhere keeps its formatting, but nothing that would run or load from
// the network when the message is read.
TEST(MessageEditor, PastedHtmlLosesScriptsAndRemoteReferences) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    e.setPlainMode(false);
    auto* pasted = new QMimeData;
    pasted->setHtml(
        u"<html><body><script>alert(1)</script><p onclick=\"steal()\"><b>Kept bold</b> "
        "<img src=\"https://tracker.example/pixel.png\" width=1 height=1>"
        "<a href=\"javascript:steal()\">bad link</a> <a href=\"https://ok.example/\">good "
        "link</a></p><table background=\"http://tracker.example/bg.png\"><tr>"
        "<td background=\"http://tracker.example/cell.png\">cell</td></tr></table>"
        "<p style=\"background-image:url(http://tracker.example/p.png)\">para</p>"
        "</body></html>"_s);
    pasted->setText(u"Kept bold bad link good link cell para"_s);
    QApplication::clipboard()->setMimeData(pasted);
    e.editorRTF->paste();
    const QString html = e.fields().html;
    EXPECT_TRUE(html.contains(u"Kept bold"_s));
    EXPECT_TRUE(html.contains(u"https://ok.example/"_s));
    for (const QString& gone :
         {u"tracker.example"_s, u"javascript"_s, u"script"_s, u"onclick"_s, u"steal"_s})
        EXPECT_FALSE(html.contains(gone, Qt::CaseInsensitive)) << gone.toStdString();

    // An inserted picture travels inside the message.
    EXPECT_TRUE(e.editorRTF->insertPicture(test::redPng(4)));
    EXPECT_TRUE(e.fields().html.contains(u"src=\"data:image/png;base64,"_s));
    EXPECT_FALSE(e.fields().html.contains(u"qpimg:"_s));
}

TEST(MessageEditor, PrintedMessageHasItsFieldsAboveTheTextAndItsPictures) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    fill(e);
    e.edtCC->setText(u"carol@example.org"_s);
    ASSERT_TRUE(e.editorRTF->insertPicture(test::redPng(4)));
    const std::unique_ptr<QTextDocument> doc = e.printableMessage();
    EXPECT_TRUE(doc->toPlainText().startsWith(
        u"From: Ann Lee <ann@example.org>\nTo: Bob <bob@example.org>\nCC: carol@example.org\n"
        u"Subject: Plans"_s))
        << doc->toPlainText().toStdString();
    EXPECT_TRUE(doc->toPlainText().contains(u"Hello Bob"_s));
    // The picture is the editor's own, not an empty place.
    QString name;
    for (QTextBlock b = doc->begin(); b.isValid() && name.isEmpty(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                name = it.fragment().charFormat().toImageFormat().name();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().size(),
              QSize(4, 4));
}

TEST(MessageEditor, MailtoLinks) {
    const struct {
        QString link, to, cc, subject, body;
    } cases[] = {
        {u"mailto:bob@example.org"_s, u"bob@example.org"_s, {}, {}, {}},
        {u"mailto:/bob@example.org"_s, u"bob@example.org"_s, {}, {}, {}},
        {u"mailto:bob@example.org?subject=Hello%20there&body=Line%20one%0D%0ALine%20two"_s,
         u"bob@example.org"_s,
         {},
         u"Hello there"_s,
         u"Line one\r\nLine two"_s},
        {u"mailto:a@x.org?cc=c@x.org&to=b@x.org"_s, u"a@x.org, b@x.org"_s, u"c@x.org"_s, {}, {}},
        // A line break in a header field of a link never reaches the header.
        {u"mailto:a@x.org?subject=Hi%0D%0ABcc:%20eve@x.org"_s,
         u"a@x.org"_s,
         {},
         u"Hi  Bcc: eve@x.org"_s,
         {}},
    };
    for (const auto& c : cases) {
        const MessageEditor::Mailto m = MessageEditor::parseMailto(c.link);
        EXPECT_EQ(m.to, c.to) << c.link.toStdString();
        EXPECT_EQ(m.cc, c.cc) << c.link.toStdString();
        EXPECT_EQ(m.subject, c.subject) << c.link.toStdString();
        EXPECT_EQ(m.body, c.body) << c.link.toStdString();
    }
}

TEST(MessageEditor, SignatureInPlainAndHtml) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    e.setPlainMode(true);
    e.insertSignature();
    EXPECT_TRUE(e.editorRTF->toPlainText().endsWith(u"Ann\nexample.org"_s))
        << e.editorRTF->toPlainText().toStdString();
    MessageEditor* html = f.open();
    html->setPlainMode(false);
    html->insertSignature();
    EXPECT_TRUE(html->editorRTF->toPlainText().contains(u"Ann\nexample.org"_s))
        << html->editorRTF->toPlainText().toStdString();
    delete html;
}

// An unsaved message survives a crash: the copy is encrypted, offered at the next start, and
// gone once the message is saved.
TEST(MessageEditor, RecoveryCopyIsEncryptedAndReopened) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    fill(e, u"Secret plans"_s);
    e.notsaved = true;
    ASSERT_TRUE(e.writeRecoveryCopy());
    e.waitForRecoveryCopy(); // written on a worker thread
    const QString copy = e.recoveryFile();
    ASSERT_TRUE(QFile::exists(copy));
    QFile raw(copy);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_FALSE(bytes.contains("Secret plans"));
    EXPECT_FALSE(bytes.contains("Hello"));
    // The editor vanished without closing (as in a crash).
    e.setAttribute(Qt::WA_DeleteOnClose, false);

    const QList<MessageEditor*> before = EditorFixture::editors();
    f.t.prompter.answer(true);
    EXPECT_EQ(MessageEditor::reopenRecoveredMessages(*f.t, *f.transport, nullptr), 1);
    MessageEditor* reopened = nullptr;
    for (MessageEditor* candidate : EditorFixture::editors()) {
        if (!before.contains(candidate))
            reopened = candidate;
    }
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->edtSubject->text(), u"Secret plans"_s);
    EXPECT_TRUE(reopened->editorRTF->toPlainText().contains(u"Hello Bob"_s));
    EXPECT_TRUE(reopened->notsaved);
    EXPECT_FALSE(reopened->saveMessage(false, 0).isEmpty());
    EXPECT_FALSE(QFile::exists(copy));
}

// A large attachment and a recovery copy every tick.

QByteArray sample(qsizetype n, char seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 31 + (i >> 9) + seed) & 0xFF);
    return b;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QStringList recoveryFiles(test::TestContext& t) {
    return QDir(MessageEditor::recoveryFolder(*t)).entryList(QDir::Files, QDir::Name);
}

// The recovery worker held back: what the part on the UI thread did is all there is on disk.
struct HeldWorker {
    std::vector<std::function<void()>> work;
    void install(MessageEditor& e) {
        e.recoveryWorker = [this](std::function<void()> w) { work.push_back(std::move(w)); };
    }
    void runAll() {
        for (auto& w : std::exchange(work, {}))
            w();
    }
    ~HeldWorker() { runAll(); } // before any editor waits for it
};

MessageEditor* reopenedEditor(EditorFixture& f) {
    const QList<MessageEditor*> before = EditorFixture::editors();
    f.t.prompter.answer(true);
    if (MessageEditor::reopenRecoveredMessages(*f.t, *f.transport, nullptr) != 1)
        return nullptr;
    for (MessageEditor* candidate : EditorFixture::editors()) {
        if (!before.contains(candidate)) {
            candidate->setAttribute(Qt::WA_DeleteOnClose, false);
            return candidate;
        }
    }
    return nullptr;
}

TEST(MessageEditor, LargeAttachmentIsWrittenOnceOffTheUiThread) {
    EditorFixture f;
    HeldWorker held;
    MessageEditor& e = *f.editor;
    fill(e, u"Quarterly figures"_s);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"figures.bin"_s);
    ASSERT_TRUE(writeFile(source, sample(20 * 1024 * 1024, 1)));
    ASSERT_TRUE(e.attachFiles({source}));
    held.install(e);

    ASSERT_TRUE(e.writeRecoveryCopy());
    // Nothing read, encrypted or written on the UI thread; a tick while the write runs starts
    // no second one.
    EXPECT_TRUE(recoveryFiles(f.t).isEmpty());
    EXPECT_FALSE(e.writeRecoveryCopy());
    EXPECT_EQ(held.work.size(), 1u);
    // The worker reads the file: what it finds there now is what the copy holds.
    const QByteArray content = sample(20 * 1024 * 1024, 2);
    ASSERT_TRUE(writeFile(source, content));
    held.runAll();
    e.waitForRecoveryCopy();
    EXPECT_EQ(e.recoveryAttachmentWrites(), 1);
    const QStringList attachmentFiles = MessageEditor::recoveryAttachmentFiles(e.recoveryFile());
    ASSERT_EQ(attachmentFiles.size(), 1);
    const QByteArray stored = readFile(attachmentFiles[0]);
    EXPECT_FALSE(stored.contains(content.left(4096)));
    EXPECT_FALSE(stored.contains(content.left(3072).toBase64()));

    // Ticks with the real worker while the text changes: the body follows, the attachment
    // file is never written again (its ciphertext would change with every write).
    e.recoveryWorker = nullptr;
    for (int tick = 1; tick <= 4; ++tick) {
        e.editorRTF->append(u"Line %1"_s.arg(tick));
        ASSERT_TRUE(e.writeRecoveryCopy());
        e.waitForRecoveryCopy();
    }
    EXPECT_EQ(e.recoveryAttachmentWrites(), 1);
    EXPECT_EQ(MessageEditor::recoveryAttachmentFiles(e.recoveryFile()), attachmentFiles);
    EXPECT_EQ(readFile(attachmentFiles[0]), stored);

    // After a crash the whole message comes back, and its attachment is not written again.
    MessageEditor* reopened = reopenedEditor(f);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->edtSubject->text(), u"Quarterly figures"_s);
    EXPECT_TRUE(reopened->editorRTF->toPlainText().contains(u"Line 4"_s));
    const compose::EditorFields fields = reopened->fields();
    ASSERT_EQ(fields.attachments.size(), 1);
    EXPECT_EQ(fields.attachments[0].fileName, u"figures.bin"_s);
    EXPECT_TRUE(fields.attachments[0].data == content);
    ASSERT_TRUE(reopened->writeRecoveryCopy());
    reopened->waitForRecoveryCopy();
    EXPECT_EQ(reopened->recoveryAttachmentWrites(), 0);
    EXPECT_EQ(readFile(attachmentFiles[0]), stored);
}

// Each attachment has one file while it is in the list: a new one adds a file, a removed one
// takes its file along at the next copy; the order of the list survives a crash.
TEST(MessageEditor, RecoveryAttachmentFilesFollowTheList) {
    EditorFixture f;
    MessageEditor& e = *f.editor;
    fill(e);
    QTemporaryDir dir;
    const QStringList names = {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s};
    for (const QString& name : names)
        ASSERT_TRUE(writeFile(dir.filePath(name), name.toUtf8().repeated(100)));
    ASSERT_TRUE(e.attachFiles({dir.filePath(names[0]), dir.filePath(names[1])}));
    ASSERT_TRUE(e.writeRecoveryCopy());
    e.waitForRecoveryCopy();
    const QStringList first = MessageEditor::recoveryAttachmentFiles(e.recoveryFile());
    ASSERT_EQ(first.size(), 2);

    e.lvFiles->topLevelItem(0)->setSelected(true);
    f.t.prompter.answer(true);
    e.removeAttachments(false);
    ASSERT_TRUE(e.attachFiles({dir.filePath(names[2])}));
    ASSERT_TRUE(e.writeRecoveryCopy());
    e.waitForRecoveryCopy();
    EXPECT_EQ(e.recoveryAttachmentWrites(), 3);
    const QStringList now = MessageEditor::recoveryAttachmentFiles(e.recoveryFile());
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0], first[1]);
    EXPECT_FALSE(QFile::exists(first[0]));

    MessageEditor* reopened = reopenedEditor(f);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->lvFiles->topLevelItemCount(), 2);
    EXPECT_EQ(reopened->lvFiles->topLevelItem(0)->text(0), u"b.txt"_s);
    EXPECT_EQ(reopened->lvFiles->topLevelItem(1)->text(0), u"c.txt"_s);
    EXPECT_TRUE(reopened->fields().attachments[1].data == "c.txt"_ba.repeated(100));
}

// The copy and its attachment files go (overwritten first) whichever way the message leaves.
TEST(MessageEditor, RecoveryFilesGoWithTheMessage) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there: the send fails and the message waits in the Queue
    enum class Way { Saved, Queued, Discarded, Sent, NotReopened };
    for (const Way way : {Way::Saved, Way::Queued, Way::Discarded, Way::Sent, Way::NotReopened}) {
        SCOPED_TRACE(int(way));
        EditorFixture f;
        f.t->accounts[0].SmtpServerName = u"127.0.0.1"_s;
        f.t->accounts[0].SmtpServerPort = port;
        HeldWorker held;
        MessageEditor& e = *f.editor;
        fill(e);
        QTemporaryDir dir;
        ASSERT_TRUE(writeFile(dir.filePath(u"a.bin"_s), sample(64 * 1024, 3)));
        ASSERT_TRUE(e.attachFiles({dir.filePath(u"a.bin"_s)}));
        ASSERT_TRUE(e.writeRecoveryCopy());
        e.waitForRecoveryCopy();
        ASSERT_EQ(recoveryFiles(f.t).size(), 2);
        // A write still running when the message leaves is not followed by a lasting copy.
        e.editorRTF->append(u"more"_s);
        held.install(e);
        ASSERT_TRUE(e.writeRecoveryCopy());
        e.show();
        switch (way) {
        case Way::Saved:
            EXPECT_FALSE(e.saveMessage(false, 0).isEmpty());
            break;
        case Way::Queued:
            EXPECT_FALSE(e.saveMessage(false, 2).isEmpty());
            break;
        case Way::Discarded:
            f.t.prompter.answer(platform::Prompter::Answer::No);
            EXPECT_TRUE(e.close());
            break;
        case Way::Sent:
            f.t.prompter.answer(true); // kept in the Queue to be sent later
            e.send();
            EXPECT_FALSE(e.isVisible());
            break;
        case Way::NotReopened:
            // The run ended after the write; an attachment file whose message went is
            // removed too.
            held.runAll();
            e.waitForRecoveryCopy();
            ASSERT_TRUE(writeFile(MessageEditor::recoveryFolder(*f.t) + u"gone.1.att"_s, "x"));
            f.t.prompter.answer(false);
            EXPECT_EQ(MessageEditor::reopenRecoveredMessages(*f.t, *f.transport, nullptr), 0);
            break;
        }
        held.runAll();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(recoveryFiles(f.t), QStringList());
        EXPECT_TRUE(e.recoveryFile().isEmpty() || way == Way::NotReopened);
    }
}

// An SMTP server that takes every message, except on the first `cuts` connections: there it
// closes the connection after the message's final dot instead of answering.
class CuttingServer {
public:
    explicit CuttingServer(int cuts) : cuts_(cuts) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                serve(s, ++connections <= cuts_);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections = 0;
    int accepted = 0;

private:
    void serve(QTcpSocket* s, bool cut) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        s->write("220 fake\r\n");
        auto data = std::make_shared<QByteArray>();
        auto inData = std::make_shared<bool>(false);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, cut, data, inData] {
            while (s->canReadLine()) {
                const QByteArray line = s->readLine();
                if (*inData) {
                    if (line != ".\r\n")
                        continue;
                    *inData = false;
                    if (cut) {
                        s->abort();
                        return;
                    }
                    ++accepted;
                    s->write("250 queued\r\n");
                } else if (line.startsWith("DATA")) {
                    *inData = true;
                    s->write("354 go on\r\n");
                } else if (line.startsWith("QUIT")) {
                    s->write("221 bye\r\n");
                } else {
                    s->write("250 ok\r\n");
                }
            }
        });
    }
    QTcpServer server_;
    int cuts_;
};

// A send cut after the final dot may have reached the server. Once the user has taken the
// message out of the Queue, the editor asks before it goes again, with the Queue's words; so
// does an editor opened on a queued message in that doubt.
TEST(MessageEditor, AResendAfterASendThatMayHaveGoneAsksFirst) {
    EditorFixture f;
    CuttingServer server(1);
    f.t->accounts[0].SmtpServerName = u"127.0.0.1"_s;
    f.t->accounts[0].SmtpServerPort = server.port();
    MessageEditor& e = *f.editor;
    fill(e);
    e.show();
    const QString question = u"yesno: \"Plans\" may already have been sent. Send it again?"_s;

    f.t.prompter.answer(false); // not kept in the Queue: it stays in the editor
    EXPECT_FALSE(e.send());
    ASSERT_EQ(f.t.prompter.log.size(), 1);
    EXPECT_TRUE(f.t.prompter.log[0].startsWith(
        u"yesno: The message failed to be sent and returned the following error: "_s +
        QString::fromUtf16(transport::smtp::kMayHaveBeenSentText)))
        << f.t.prompter.log[0].toStdString();
    EXPECT_TRUE(f.folderFiles(u"Queue"_s).isEmpty());
    EXPECT_TRUE(e.isVisible());
    EXPECT_TRUE(e.mayHaveBeenSent());

    // "No": nothing goes, and the question comes again next time.
    f.t.prompter.log.clear();
    f.t.prompter.answer(false);
    EXPECT_FALSE(e.send());
    EXPECT_EQ(f.t.prompter.log, QStringList{question});
    EXPECT_EQ(server.connections, 1);
    EXPECT_TRUE(e.isVisible());

    // Saved to Drafts meanwhile: the doubt goes with the file, and an editor opened on it asks.
    const QString draft = e.saveMessage(false, 0);
    ASSERT_FALSE(draft.isEmpty());
    {
        MessageEditor* reopened = f.open();
        ASSERT_TRUE(reopened->loadMessage(draft));
        EXPECT_TRUE(reopened->mayHaveBeenSent());
        f.t.prompter.log.clear();
        f.t.prompter.answer(false);
        EXPECT_FALSE(reopened->send());
        EXPECT_EQ(f.t.prompter.log, QStringList{question});
        EXPECT_EQ(server.connections, 1);
    }

    // "Yes": it goes.
    f.t.prompter.log.clear();
    f.t.prompter.answer(true);
    EXPECT_TRUE(e.send());
    EXPECT_EQ(f.t.prompter.log, QStringList{question});
    EXPECT_EQ(server.accepted, 1);
    EXPECT_EQ(f.folderFiles(u"Sent"_s).size(), 1);
    EXPECT_FALSE(e.isVisible());
}

} // namespace
