// SPDX-License-Identifier: GPL-3.0-or-later
// The message editor's menus, toolbars and insert dialogs.
#include "app/Context.h"
#include "app/ui/EditorDialogs.h"
#include "app/ui/FontList.h"
#include "app/ui/MessageEditor.h"
#include "display/ui/MessagePrinting.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {
// One press of Indent or Outdent moves the left margin by this amount; at 20 twips to a point, 360
// twips are 18 points.
constexpr int kIndentStep = 18; // 360 twips
} // namespace

// Builds File, Edit and View and enters their actions in the actions map, where the toolbar
// buttons and the zoom menu find them again by key. The slots reach editorRTF and the other
// widgets when they run, not while the menus are built.
void MessageEditor::buildMenus() {
    // The key must be unique across menus and toolbars, because insert() replaces an earlier
    // action of the same key. That is why toolbar twins carry a prefix, as tbSend beside send. An
    // action without a shortcut gets the empty default sequence, which is not set.
    const auto add = [this](QMenu* menu, const QString& key, const QString& text, auto slot,
                            const QKeySequence& shortcut = {}) {
        QAction* a = menu->addAction(text);
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        connect(a, &QAction::triggered, this, slot);
        actions.insert(key, a);
        return a;
    };
    QMenu* file = menuBar()->addMenu(u"&File"_s);
    add(file, u"send"_s, u"&Send"_s, [this] { send(); });
    add(file, u"saveDraft"_s, u"Save to &Drafts Folder"_s, [this] {
        // An empty path means nothing was saved, so the window stays open with the text. After a
        // save closeConfirmed_ has to be set first, since close() delivers the close event before
        // it returns.
        if (!saveMessage(true, 0).isEmpty()) {
            closeConfirmed_ = true;
            close();
        }
    });
    add(file, u"saveQueue"_s, u"Save Message in &Queue"_s, [this] {
        // Same order as for a draft: the window closes just when a path came back, and the flag is
        // set before close().
        if (!saveMessage(true, 2).isEmpty()) {
            closeConfirmed_ = true;
            close();
        }
    });
    add(file, u"saveUnencrypted"_s, u"Save Message As &Unencrypted File..."_s,
        [this] { saveUnencryptedCopy(); });
    file->addSeparator();
    add(file, u"printPreview"_s, u"Print Pre&view..."_s, [this] { printPreview(); });
    add(
        file, u"print"_s, u"&Print..."_s, [this] { print(); }, QKeySequence::Print);
    file->addSeparator();
    add(
        file, u"close"_s, u"&Close"_s, [this] { close(); }, QKeySequence(u"Ctrl+W"_s));

    QMenu* edit = menuBar()->addMenu(u"&Edit"_s);
    // The states of the Edit actions are brought up to date each time the menu opens, not on every
    // change in the editor.
    connect(edit, &QMenu::aboutToShow, this, &MessageEditor::updateEditMenu);
    add(
        edit, u"undo"_s, u"&Undo"_s, [this] { editorRTF->undo(); }, QKeySequence::Undo);
    add(
        edit, u"redo"_s, u"&Redo"_s, [this] { editorRTF->redo(); }, QKeySequence(u"Ctrl+Y"_s));
    edit->addSeparator();
    add(
        edit, u"cut"_s, u"Cu&t"_s, [this] { editorRTF->cut(); }, QKeySequence::Cut);
    // Copy and Paste act on the field that has the focus.
    add(
        edit, u"copy"_s, u"&Copy"_s,
        [this] {
            // The cast gives null when the focus is on another kind of widget or on none, so the
            // message body is the fallback.
            if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                field->copy();
            else
                editorRTF->copy();
        },
        QKeySequence::Copy);
    add(
        edit, u"paste"_s, u"&Paste"_s,
        [this] {
            // Without this test, Ctrl+V in the To or Subject field would put the text into the
            // body, as the menu owns the shortcut for the whole window.
            if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                field->paste();
            else
                editorRTF->paste();
        },
        QKeySequence::Paste);
    // Without a selection this does nothing; it does not take the character after the caret as the
    // Delete key would.
    add(edit, u"delete"_s, u"De&lete"_s, [this] { editorRTF->textCursor().removeSelectedText(); });
    add(
        edit, u"selectAll"_s, u"Select &All"_s, [this] { editorRTF->selectAll(); },
        QKeySequence::SelectAll);
    add(
        edit, u"find"_s, u"&Find..."_s, [this] { findText(); }, QKeySequence::Find);
    edit->addSeparator();
    // Ctrl+S belongs to the signature here; saving a draft has no shortcut in the File menu.
    add(
        edit, u"signature"_s, u"Insert &Signature"_s, [this] { insertSignature(); },
        QKeySequence(u"Ctrl+S"_s));
    add(edit, u"link"_s, u"Insert &Link..."_s, [this] { askLink(); });
    add(edit, u"attachKey"_s, u"Attach your Public &Key"_s, [this] { attachPublicKey(); });
    add(edit, u"removeSelected"_s, u"Remove Selected Attachments"_s,
        [this] { removeAttachments(false); });
    add(edit, u"removeAll"_s, u"Remove all Attachments"_s, [this] { removeAttachments(true); });
    edit->addSeparator();
    add(edit, u"clearFormat"_s, u"Clear selected Text Format"_s, [this] {
        // The cursor is a copy, but its edits go to the shared document. The block format is reset
        // as well, so margins and alignment go along with fonts and colors.
        QTextCursor c = editorRTF->textCursor();
        c.setCharFormat(QTextCharFormat());
        c.setBlockFormat(QTextBlockFormat());
        // Typing continues with the editor's current format, so that is reset too; otherwise the
        // next letters could bring the old style back.
        editorRTF->setCurrentCharFormat(QTextCharFormat());
        changed();
    });
    add(edit, u"clearAll"_s, u"Clear All Text Format (including tables and images)"_s, [this] {
        if (!ctx_.prompter().confirmYesNo(
                u"Are you sure you want to clear all text format, including any tables and "
                "images? This is not undoable!"_s))
            return;
        // The text has to be read before clear() empties the document. The default font is set
        // before the text returns, so that the text comes back in it.
        const QString text = editorRTF->toPlainText();
        editorRTF->clear();
        setDefaultFont();
        editorRTF->setPlainText(text);
        // Drops the undo steps, so that undo cannot lead back into the rebuilt document's past, as
        // the question announced.
        editorRTF->document()->clearUndoRedoStacks();
        changed();
    });

    QMenu* view = menuBar()->addMenu(u"&View"_s);
    isplain = view->addAction(u"Use &Plain Text"_s);
    isplain->setCheckable(true);
    connect(isplain, &QAction::triggered, this, [this](bool on) {
        // A refused switch leaves the message as it was, so it does not count as a change.
        if (setPlainMode(on))
            changed();
    });
    actions.insert(u"plain"_s, isplain);
    QMenu* zoomMenu = view->addMenu(u"&Zoom"_s);
    // An action group is exclusive by default, so checking one percentage unchecks the one before.
    auto* zoomGroup = new QActionGroup(this);
    for (int percent : {100, 125, 150, 175, 200, 250}) {
        QAction* a = add(zoomMenu, u"zoom%1"_s.arg(percent), u"%1%"_s.arg(percent),
                         [this, percent] { setZoom(percent); });
        a->setCheckable(true);
        a->setChecked(percent == 100);
        zoomGroup->addAction(a);
    }
    // The zoom can also change from the toolbar's own menu, so the mark is set again on opening.
    // For a zoom of 125 the key is "zoom125"; a value outside the list finds no action, value()
    // returns null and the marks stay as they are.
    connect(zoomMenu, &QMenu::aboutToShow, this, [this] {
        if (QAction* a = actions.value(u"zoom%1"_s.arg(zoom_)))
            a->setChecked(true);
    });
}

// Builds three rows: message commands, formatting and inserts. Buttons that repeat a menu command
// either call the same method or trigger the menu's action by key; the rest work on the body
// directly and report through changed().
void MessageEditor::buildToolbars() {
    mainToolBar = addToolBar(u"Message"_s);
    mainToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mainToolBar->setMovable(false);
    const auto button = [this](QToolBar* bar, const QString& key, const QString& text,
                               const QString& tip, auto slot) {
        QAction* a = bar->addAction(text);
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, slot);
        actions.insert(key, a);
        return a;
    };
    button(mainToolBar, u"tbSend"_s, u"Send"_s, u"Send the message now"_s, [this] { send(); });
    // The action is looked up at the click, so buildMenus() must have run by then: operator[]
    // would enter a null pointer for a missing key. Triggering it keeps the save-then-close steps
    // in one place.
    button(mainToolBar, u"tbSave"_s, u"Save"_s, u"Save to the Drafts folder"_s,
           [this] { actions[u"saveDraft"_s]->trigger(); });
    button(mainToolBar, u"tbQueue"_s, u"Queue"_s, u"Keep in the Queue to send later"_s,
           [this] { actions[u"saveQueue"_s]->trigger(); });
    mainToolBar->addSeparator();
    button(mainToolBar, u"tbAttach"_s, u"Attach"_s, u"Attach files"_s, [this] {
        const QStringList files =
            QFileDialog::getOpenFileNames(this, u"Select the Files to Attach"_s);
        // A cancelled file dialog returns an empty list.
        if (!files.isEmpty())
            attachFiles(files);
    });
    button(mainToolBar, u"tbKey"_s, u"Public Key"_s, u"Attach your Public Key"_s,
           [this] { attachPublicKey(); });
    button(mainToolBar, u"tbSignature"_s, u"Signature"_s, u"Insert Signature (Ctrl+S)"_s,
           [this] { insertSignature(); });

    addToolBarBreak();
    StandardToolBar = addToolBar(u"Format"_s);
    StandardToolBar->setMovable(false);
    StandardToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FontName = new QComboBox;
    fillFontList(FontName);
    FontName->setMinimumContentsLength(14);
    // Takes the width from the 14 characters set above instead of the longest font name, which
    // could push the other buttons off the row.
    FontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FontName->setToolTip(u"Font"_s);
    FontSize = new QComboBox;
    FontSize->setEditable(true);
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        FontSize->addItem(QString::number(size));
    // Allows at most two digits with blanks around them, so sizes end at 99. It still lets 0
    // through, which the slot below has to refuse.
    FontSize->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"\\s*\\d{0,2}\\s*"_s), FontSize));
    FontSize->setMinimumContentsLength(3);
    FontSize->setToolTip(u"Font Size"_s);
    StandardToolBar->addWidget(FontName);
    StandardToolBar->addWidget(FontSize);
    // textActivated comes from a choice of the user, not from code that sets the current entry, so
    // showing the caret's font in the box does not format the text.
    connect(FontName, &QComboBox::textActivated, this, [this](const QString& family) {
        QTextCharFormat f;
        f.setFontFamilies({family});
        mergeFormat(f);
    });
    connect(FontSize, &QComboBox::textActivated, this, [this](const QString& text) {
        bool ok = false;
        // A text such as " 12 " is trimmed and gives 12; 0 converts without error but is no usable
        // size and ends in the warning.
        const int size = text.trimmed().toInt(&ok);
        if (!ok || size <= 0) {
            ctx_.prompter().warning(u"'%1' is not a valid whole number."_s.arg(text));
            return;
        }
        QTextCharFormat f;
        f.setFontPointSize(size);
        mergeFormat(f);
    });

    // Makes a button that stays pressed. This lambda captures by reference and may be used just
    // inside buildToolbars(); the slot it connects lives on with the action and therefore holds
    // its own copies of key and apply.
    const auto toggle = [&](const QString& key, const QString& text, const QString& tip,
                            const QKeySequence& shortcut, auto apply) {
        QAction* a = button(StandardToolBar, key, text, tip, [this, key, apply] {
            if (updating_)
                return;
            // Qt flips the check state before it emits triggered, so this is the new state: a
            // click on an unpressed Bold passes true.
            apply(actions[key]->isChecked());
        });
        a->setCheckable(true);
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        return a;
    };
    QFont boldFont;
    boldFont.setBold(true);
    toggle(u"bold"_s, u"B"_s, u"Bold (Ctrl+B)"_s, QKeySequence::Bold, [this](bool on) {
        // A fresh format holds no properties, so f says nothing about font, size or color and
        // carries the weight alone into the merge. The other format buttons work the same way.
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        mergeFormat(f);
    })->setFont(boldFont);
    QFont italicFont;
    italicFont.setItalic(true);
    toggle(u"italic"_s, u"I"_s, u"Italic (Ctrl+I)"_s, QKeySequence::Italic, [this](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        mergeFormat(f);
    })->setFont(italicFont);
    QFont underlineFont;
    underlineFont.setUnderline(true);
    toggle(u"underline"_s, u"U"_s, u"Underline (Ctrl+U)"_s, QKeySequence::Underline,
           [this](bool on) {
               QTextCharFormat f;
               f.setFontUnderline(on);
               mergeFormat(f);
           })
        ->setFont(underlineFont);
    button(StandardToolBar, u"color"_s, u"Color"_s, u"Font Color"_s, [this] {
        if (updating_)
            return;
        const QColor c = QColorDialog::getColor(editorRTF->textColor(), this, u"Font Color"_s);
        // Cancelling the color dialog returns an invalid color.
        if (!c.isValid())
            return;
        QTextCharFormat f;
        f.setForeground(c);
        mergeFormat(f);
    });
    StandardToolBar->addSeparator();
    auto* alignGroup = new QActionGroup(this);
    for (const auto& [key, text, alignment] :
         {std::tuple{u"alignLeft"_s, u"Left"_s, Qt::AlignLeft},
          std::tuple{u"alignCenter"_s, u"Center"_s, Qt::AlignHCenter},
          std::tuple{u"alignRight"_s, u"Right"_s, Qt::AlignRight}}) {
        const Qt::Alignment a = alignment;
        // The slot ignores the check state: the group keeps one alignment pressed, and a click on
        // the pressed one sets the same alignment again.
        QAction* action = toggle(key, text, u"Align "_s + text, {}, [this, a](bool) {
            editorRTF->setAlignment(a);
            changed();
        });
        alignGroup->addAction(action);
    }
    StandardToolBar->addSeparator();
    const auto list = [this](QTextListFormat::Style style) {
        QTextListFormat f;
        f.setStyle(style);
        f.setIndent(1);
        if (style == QTextListFormat::ListDecimal)
            f.setNumberSuffix(u"."_s);
        // The blocks of the selection become the items, or the caret's block when nothing is
        // selected.
        editorRTF->textCursor().createList(f);
        changed();
    };
    toggle(u"bullets"_s, u"• List"_s, u"Bulleted List"_s, {},
           [list](bool) { list(QTextListFormat::ListDisc); });
    button(StandardToolBar, u"numbers"_s, u"1. List"_s, u"Numbered List"_s,
           [list] { list(QTextListFormat::ListDecimal); });
    const auto indent = [this](int step) {
        QTextCursor c = editorRTF->textCursor();
        // Starts from the block's present format because setBlockFormat() replaces it whole; a new
        // format would lose the alignment.
        QTextBlockFormat f = c.blockFormat();
        // The margin stops at zero: outdenting from 18 gives 0, and once more gives max(0, -18),
        // again 0.
        f.setLeftMargin(std::max<qreal>(0, f.leftMargin() + step));
        c.setBlockFormat(f);
        changed();
    };
    button(StandardToolBar, u"indent"_s, u"Indent"_s, u"Increase Indent"_s,
           [indent] { indent(kIndentStep); });
    button(StandardToolBar, u"outdent"_s, u"Outdent"_s, u"Decrease Indent"_s,
           [indent] { indent(-kIndentStep); });
    button(StandardToolBar, u"clear"_s, u"Clear"_s, u"Clear selected Text Format"_s,
           [this] { actions[u"clearFormat"_s]->trigger(); });
    // The inserts on a row of their own, so that every button shows at the usual width.
    addToolBarBreak();
    insertToolBar = addToolBar(u"Insert"_s);
    insertToolBar->setMovable(false);
    insertToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button(insertToolBar, u"tbLink"_s, u"Link"_s, u"Insert Link"_s, [this] { askLink(); });
    button(insertToolBar, u"table"_s, u"Table"_s, u"Insert Table"_s, [this] { askTable(); });
    button(insertToolBar, u"image"_s, u"Image"_s, u"Insert Image"_s, [this] { askImage(); });
    button(insertToolBar, u"emoticon"_s, u"Emoticon"_s, u"Insert Emoticon"_s,
           [this] { askEmoticon(); });
    button(insertToolBar, u"line"_s, u"Line"_s, u"Insert Horizontal Line"_s, [this] {
        // exec() blocks until the menu closes, so the menu can live on the stack and goes away
        // with each click. The number passed on is the line's size.
        QMenu menu(this);
        menu.addAction(u"Fine"_s, this, [this] { insertHorizontalLine(0); });
        menu.addAction(u"Medium"_s, this, [this] { insertHorizontalLine(2); });
        menu.addAction(u"Thick"_s, this, [this] { insertHorizontalLine(4); });
        menu.exec(QCursor::pos() + QPoint(-6, 6));
    });
    button(insertToolBar, u"zoom"_s, u"Zoom"_s, u"Zoom"_s, [this] {
        QMenu menu(this);
        for (int percent : {100, 125, 150, 175, 200, 250}) {
            QAction* a =
                menu.addAction(u"%1%"_s.arg(percent), this, [this, percent] { setZoom(percent); });
            a->setCheckable(true);
            // The menu is built anew on each click, so the mark is read from zoom_ and needs no
            // action group.
            a->setChecked(percent == zoom_);
        }
        menu.exec(QCursor::pos());
    });
}

void MessageEditor::askLink() {
    LinkDialog dialog(this);
    // When insertLink() refuses the values, the same dialog opens again with what was typed. The
    // loop ends with a valid link or when the user cancels.
    while (dialog.exec() == QDialog::Accepted) {
        if (insertLink(dialog.url->text(), dialog.text->text()))
            return;
    }
}

void MessageEditor::askTable() {
    TableDialog dialog(this);
    // The first entry of the border list, index 0, stands for a table with a border.
    if (dialog.exec() == QDialog::Accepted)
        insertTable(dialog.columns->value(), dialog.rows->value(),
                    dialog.border->currentIndex() == 0);
}

void MessageEditor::askImage() {
    // Static, so the folder is shared by all editors and kept until the program ends; the pictures
    // folder is just the start value.
    static QString lastFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString file = QFileDialog::getOpenFileName(this, u"Insert Image"_s, lastFolder,
                                                      u"Pictures (*.jpg *.jpeg *.png)"_s);
    if (file.isEmpty())
        return;
    // Remembered before the file is read, so the next dialog opens here even when this picture
    // fails.
    lastFolder = QFileInfo(file).absolutePath();
    QFile f(file);
    // The file is read only if it could be opened. Both an unreadable file and bytes that are no
    // picture end in the same warning, and the message is not marked as changed.
    if (!f.open(QIODevice::ReadOnly) || !editorRTF->insertPicture(f.readAll())) {
        ctx_.prompter().warning(u"The picture %1 could not be read."_s.arg(file));
        return;
    }
    changed();
}

void MessageEditor::askEmoticon() {
    // A default QSize is invalid, so the first dialog keeps its own size. Later ones, in any
    // editor, take the size the last one had.
    static QSize kept;
    EmoticonsDialog dialog(ctx_.exeDir() + u"/Emoticons"_s, this);
    if (kept.isValid())
        dialog.resize(kept);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    // Taken before the result is looked at, so a resize is kept even when the dialog was
    // cancelled.
    kept = dialog.size();
    if (!chosen || dialog.chosenFile().isEmpty())
        return;
    QFile f(dialog.chosenFile());
    if (f.open(QIODevice::ReadOnly) && editorRTF->insertPicture(f.readAll()))
        changed();
}

void MessageEditor::findText() {
    // The dialog is not modal, so it must outlive this method: it lives on the heap and deletes
    // itself when closed. Deleting it also ends the connection below, so the captured pointer is
    // not used afterwards.
    auto* dialog = new EditorFindDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->text->setText(lastFindText_);
    connect(dialog, &EditorFindDialog::findNext, this, [this, dialog] {
        lastFindText_ = dialog->text->text();
        QTextDocument::FindFlags flags;
        if (dialog->matchCase->isChecked())
            flags |= QTextDocument::FindCaseSensitively;
        if (dialog->wholeWords->isChecked())
            flags |= QTextDocument::FindWholeWords;
        // The search runs from the caret to the end. With the caret behind the last match it
        // fails, moves to the start and then finds the first match; a text found nowhere leaves
        // the caret at the start.
        if (!editorRTF->find(lastFindText_, flags)) {
            // From the top once more before saying it is not there.
            editorRTF->moveCursor(QTextCursor::Start);
            if (!editorRTF->find(lastFindText_, flags))
                ctx_.prompter().information(u"\"%1\" was not found."_s.arg(lastFindText_));
        }
    });
    dialog->show();
}

// Puts the header lines above the body for both printing and the preview. CC is left out when
// blank, while the others appear even when empty. The caller owns the result.
std::unique_ptr<QTextDocument> MessageEditor::printableMessage() const {
    QList<display::ui::PrintHeader> headers{{u"From"_s, accounts->currentText()},
                                            {u"To"_s, edtTo->text()}};
    if (!edtCC->text().trimmed().isEmpty())
        headers.append({u"CC"_s, edtCC->text()});
    headers.append({u"Subject"_s, edtSubject->text()});
    QTextDocument* body = editorRTF->document();
    // The editor's pictures are its own; nothing of the page is fetched.
    return display::ui::printableDocument(
        *body, headers, body->defaultFont(),
        [body](const QUrl& url) { return body->resource(QTextDocument::ImageResource, url); });
}

void MessageEditor::printPreview() {
    // The preview receives a reference, so this pointer must hold the document until the call
    // returns.
    const std::unique_ptr<QTextDocument> doc = printableMessage();
    const QString subject = edtSubject->text().trimmed();
    display::ui::showPrintPreview(*doc, subject.isEmpty() ? u"Message"_s : subject, ctx_.prompter(),
                                  this);
}

void MessageEditor::print() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    // The document is not built yet and its page count is unknown, so the page fields get a wide
    // range instead of the real last page.
    dialog.setMinMax(1, 9999);
    printer.setFromTo(1, 1);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Built only after the dialog was accepted, so cancelling costs no layout. The temporary lives
    // until print() has returned.
    printableMessage()->print(&printer);
}

} // namespace qp::app::ui
