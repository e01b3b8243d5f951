// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PreferencesDialog.h"

#include "app/ui/FontList.h"

#include "app/Context.h"
#include "compose/MessageBuilders.h"
#include "compose/ui/UnencryptedBodyDialog.h"
#include "crypto/Scrambler.h"
#include "keys/AddressBooks.h"
#include "resources/MessageStrings.h"
#include "retrieval/ui/NotificationSound.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

const QString kFontSizeHint =
    u"This setting is only valid when font name or size were not specified in the email body."_s;
const QString kFakeHint =
    u"Keep this text box blank if you want to be asked for this text every time you send an "
    "email (provided that the upper checkbox is marked)"_s;

// The range also limits values set from code: an option outside it is shown as the nearest limit,
// and OK then stores that limit. With a range of 4 to 50, a stored font size of 2 appears as 4.
QSpinBox* spinBox(int low, int high) {
    auto* box = new QSpinBox;
    box->setRange(low, high);
    return box;
}

// A spin box with its label before and its unit after, on one line.
QWidget* spinRow(const QString& label, QSpinBox* box, const QString& unit) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Without its own margins the row lines up with the plain check boxes around it.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label);
    // The buddy ties the caption to the box, so a mnemonic in the label would move the focus
    // there.
    caption->setBuddy(box);
    layout->addWidget(caption);
    layout->addWidget(box);
    if (!unit.isEmpty())
        layout->addWidget(new QLabel(unit));
    layout->addStretch();
    return row;
}

// A family that is not installed here (the options may come from another system) stays
// chosen, first in the list, so that OK does not replace it with whatever font sorts first.
void selectFont(QComboBox* list, const QString& family) {
    // Matches the full name with its case, so a family whose name merely contains the wanted one
    // is not taken for it. A result of -1 means it is not in the list.
    int at = list->findText(family, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0 && !family.isEmpty()) {
        list->insertItem(0, family);
        list->setItemData(0, u"Not installed on this computer: the nearest font is used"_s,
                          Qt::ToolTipRole);
        at = 0;
    }
    // An empty family that is not in the list leaves -1 here, which becomes 0, so the first font
    // is chosen.
    list->setCurrentIndex(std::max(at, 0));
}

} // namespace

// Builds the pages, then the button row, then loads the options into the controls. The context is
// kept by reference and must outlive the dialog. Most edits stay in the controls until accept()
// copies them back, but the sound file, the unencrypted body text and the dictionary reset take
// effect at once.
PreferencesDialog::PreferencesDialog(Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(u"Preferences"_s);
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    Pages->addTab(viewPage(), u"View"_s);
    // A single ampersand in a tab title would mark a shortcut letter; doubled, it is shown as
    // itself.
    Pages->addTab(spamPage(), u"Spam && Trash"_s);
    Pages->addTab(miscPage(), u"Misc"_s);
    Pages->addTab(checkingPage(), u"Email Checking"_s);
    Pages->addTab(encryptionPage(), u"Encryption"_s);
    layout->addWidget(Pages);

    auto* buttons = new QHBoxLayout;
    HelpBtn = new QPushButton(u"?"_s);
    HelpBtn->setToolTip(u"Help"_s);
    // Sized from the font, three question marks plus 16 pixels, so the button stays small but
    // grows with larger fonts.
    HelpBtn->setFixedWidth(HelpBtn->fontMetrics().horizontalAdvance(u"???"_s) + 16);
    buttons->addWidget(HelpBtn);
    buttons->addStretch();
    OkBtn = new QPushButton(u"&OK"_s);
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(u"Cancel"_s);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    // accept() is virtual, so this reaches the version below that stores the options.
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // openHelp is tested at the time of the click, because it may be set after the dialog has been
    // built or not at all.
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (openHelp)
            openHelp(u"preferences"_s);
    });
    // Must follow the creation of all five pages, since it writes to their controls without
    // testing the pointers.
    fillControls();
    Pages->setCurrentIndex(0);
}

// openHelp can be set only once the constructor has returned, so whether Help is usable is decided
// when the window is shown.
void PreferencesDialog::showEvent(QShowEvent* event) {
    HelpBtn->setEnabled(bool(openHelp));
    QDialog::showEvent(event);
}

// Creates the controls without values; fillControls() loads them. The same holds for the other
// page builders, whose returned widget passes to the tab control in the constructor.
QWidget* PreferencesDialog::viewPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* body = new QGroupBox(u" View Message Body As "_s);
    auto* bodyLayout = new QHBoxLayout(body);
    // Radio buttons under one parent exclude each other. The group box becomes the parent of both
    // through its layout, so this pair does not interfere with the notification pair on another
    // page.
    BodyHtml = new QRadioButton(u"HTML"_s);
    BodyPlain = new QRadioButton(u"Plain Text"_s);
    bodyLayout->addWidget(BodyHtml);
    bodyLayout->addWidget(BodyPlain);
    bodyLayout->addStretch();
    layout->addWidget(body);

    auto* editor = new QGroupBox(u" Editor Default Options "_s);
    auto* editorLayout = new QVBoxLayout(editor);
    plaintext = new QCheckBox(u"Use Plain Text"_s);
    editorLayout->addWidget(plaintext);
    layout->addWidget(editor);

    auto* fonts = new QFormLayout;
    dtfn = new QComboBox;
    dhfn = new QComboBox;
    // The lists must be filled before fillControls() calls selectFont(), which would otherwise
    // find no family and mark even an installed font as missing.
    fillFontList(dtfn);
    fillFontList(dhfn);
    dtfs = spinBox(4, 50);
    dhfs = spinBox(4, 50);
    for (QWidget* w : {static_cast<QWidget*>(dhfn), static_cast<QWidget*>(dhfs)})
        w->setToolTip(kFontSizeHint);
    fonts->addRow(u"Text Font Name"_s, dtfn);
    fonts->addRow(u"Text Font Size"_s, dtfs);
    fonts->addRow(u"HTML Font Name"_s, dhfn);
    fonts->addRow(u"HTML Font Size"_s, dhfs);
    layout->addLayout(fonts);
    showatai = new QCheckBox(u"Show attached images in the message body"_s);
    layout->addWidget(showatai);
    layout->addStretch();
    return page;
}

QWidget* PreferencesDialog::spamPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    CheckSpam1 = new QCheckBox(u"Check Spam"_s);
    layout->addWidget(CheckSpam1);
    auto* mark = new QGroupBox(u" Mark as Spam messages with"_s);
    auto* markLayout = new QVBoxLayout(mark);
    SingleLineLink = new QCheckBox(u"A single line with a link"_s);
    exeata1 = new QCheckBox(u"Executable Attachments"_s);
    nonwestern = new QCheckBox(u"Non western text in Subject or From fields"_s);
    notext = new QCheckBox(u"No Text"_s);
    ataext = new QCheckBox(u"Any of the following attachment extensions:"_s);
    ataextlist = new QLineEdit;
    // The list type is spelled out because the controls have different classes, from which the
    // compiler cannot work out a common pointer type.
    for (QWidget* w : std::initializer_list<QWidget*>{SingleLineLink, exeata1, nonwestern, notext,
                                                      ataext, ataextlist})
        markLayout->addWidget(w);
    layout->addWidget(mark);

    // Counted in thousands of characters, so the range runs from one million to one hundred
    // million.
    SCL = spinBox(1000, 100000);
    QWidget* scl = spinRow(u"Spam Dictionary Max. Size"_s, SCL, u"thousand Characters"_s);
    scl->setToolTip(u"This is the maximum size (in thousands of characters) used by the Spam "
                    "dictionary"_s);
    layout->addWidget(scl);
    delspamafter = spinBox(1, 365);
    layout->addWidget(spinRow(u"Delete Spam after"_s, delspamafter, u"days"_s));
    deltrashafter = spinBox(1, 365);
    layout->addWidget(spinRow(u"Delete Trash files after"_s, deltrashafter, u"days"_s));
    Reset = new QPushButton(u"Reset"_s);
    Reset->setToolTip(u"Reset Spam and Ham Dictionaries to their original state"_s);
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(Reset);
    resetRow->addStretch();
    layout->addLayout(resetRow);
    layout->addStretch();
    // Resetting runs at once, after its own question, and does not wait for OK.
    connect(Reset, &QPushButton::clicked, this, &PreferencesDialog::resetDictionaries);
    return page;
}

QWidget* PreferencesDialog::miscPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // From one second to 1000 seconds, and the arrows move by one whole second.
    timeout = spinBox(1000, 1000000);
    timeout->setSingleStep(1000);
    layout->addWidget(spinRow(u"Connection Timeout"_s, timeout, u"milliseconds"_s));
    exte = new QComboBox;
    // Any extension can be typed; normalisedExtension() brings it into shape when the dialog is
    // accepted.
    exte->setEditable(true);
    exte->addItem(u".eml"_s);
    // Room for an extension being typed, not just for ".eml".
    exte->setMinimumContentsLength(8);
    // With this policy the width follows the minimum length set above instead of the longest item.
    exte->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* extRow = new QHBoxLayout;
    auto* extLabel = new QLabel(u"Extension for Exported Messages"_s);
    extLabel->setBuddy(exte);
    extRow->addWidget(extLabel);
    extRow->addWidget(exte);
    extRow->addStretch();
    layout->addLayout(extRow);
    autocheckIMAP = new QCheckBox(u"Read IMAP folders every time the account is accessed"_s);
    saveRepInOrFolder = new QCheckBox(u"Save Replies with the Original Message"_s);
    saveRepInOrFolder->setToolTip(
        u"This option only applies to messages stored off-line and not in an INBOX"_s);
    autoClose = new QCheckBox(u"Close Down when Entering power saving mode"_s);
    autoClose->setToolTip(u"Closes Down the program when sleeping or hibernating"_s);
    kae = new QCheckBox(u"Keep Local Folders Expanded"_s);
    mic = new QCheckBox(u"Close to Tray"_s);
    for (QWidget* w :
         std::initializer_list<QWidget*>{autocheckIMAP, saveRepInOrFolder, autoClose, kae, mic})
        layout->addWidget(w);
    layout->addStretch();
    return page;
}

QWidget* PreferencesDialog::checkingPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    CheckEmail = new QCheckBox(u"Check Email Automatically when minimized to the System Tray"_s);
    layout->addWidget(CheckEmail);
    CheckEmailTime = spinBox(1, 300);
    layout->addWidget(spinRow(u"Check Email every"_s, CheckEmailTime, u"minutes"_s));
    // Keeps the interval usable only while automatic checking is on. The signal fires only on a
    // change, so fillControls() also sets the starting state itself.
    connect(CheckEmail, &QCheckBox::toggled, CheckEmailTime, &QWidget::setEnabled);

    auto* sound = new QGroupBox(u" Sound Options "_s);
    auto* soundLayout = new QVBoxLayout(sound);
    auto* fileRow = new QHBoxLayout;
    soundfile = new QLineEdit;
    // The field shows just the file name, while the option may hold a whole path. It is read-only
    // because accept() never reads it back; browseSound() changes the option directly.
    soundfile->setReadOnly(true);
    auto* fileLabel = new QLabel(u"File"_s);
    fileLabel->setBuddy(soundfile);
    BrowseSoundBtn = new QPushButton(u"Browse"_s);
    Playbtn = new QPushButton(u"Play"_s);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(soundfile, 1);
    fileRow->addWidget(BrowseSoundBtn);
    fileRow->addWidget(Playbtn);
    soundLayout->addLayout(fileRow);
    playsound = new QCheckBox(u"Play Sound on New Email"_s);
    soundLayout->addWidget(playsound);
    layout->addWidget(sound);
    connect(BrowseSoundBtn, &QPushButton::clicked, this, &PreferencesDialog::browseSound);
    connect(Playbtn, &QPushButton::clicked, this, &PreferencesDialog::playSound);

    auto* notify = new QGroupBox(u" Show New Email Notifications "_s);
    auto* notifyLayout = new QVBoxLayout(notify);
    // Both buttons sit in their own group box, so exactly this pair is exclusive. They stand for
    // notifyMethod 0 and 1.
    NotifyTray = new QRadioButton(u"In the System Tray"_s);
    NotifyCentered = new QRadioButton(u"Centered in the Screen"_s);
    notifyLayout->addWidget(NotifyTray);
    notifyLayout->addWidget(NotifyCentered);
    layout->addWidget(notify);
    layout->addStretch();
    return page;
}

QWidget* PreferencesDialog::encryptionPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* askRow = new QHBoxLayout;
    askforrsatext = new QCheckBox(loadMessage(resources::MsgAlwaysAskNonEncrypted));
    setunbodytext = new QPushButton(u"Set Unencrypted Body"_s);
    setunbodytext->setToolTip(u"Set Message Unencrypted Body Text"_s);
    askRow->addWidget(askforrsatext, 1);
    askRow->addWidget(setunbodytext);
    layout->addLayout(askRow);
    connect(setunbodytext, &QPushButton::clicked, this, &PreferencesDialog::setUnencryptedBody);

    auto* group = new QGroupBox(u" Encrypted messages options "_s);
    auto* form = new QVBoxLayout(group);
    hidesubject = new QCheckBox(u"Hide the Subject with a false one"_s);
    hidesubject->setToolTip(u"The real subject only will be visible after decrypting the email"_s);
    fakesubject = new QLineEdit;
    fakesubject->setToolTip(kFakeHint);
    hidesender = new QCheckBox(u"Hide the Sender email address with a false one"_s);
    hidesender->setToolTip(
        u"The sender name and email only will be visible after decrypting the email"_s);
    fakesender = new QLineEdit;
    fakesender->setToolTip(kFakeHint);
    // Puts a caption before an edit that takes the remaining width. The row has no owner until the
    // caller adds it to the form layout.
    const auto labelled = [](const QString& text, QLineEdit* edit) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(text);
        label->setBuddy(edit);
        row->addWidget(label);
        row->addWidget(edit, 1);
        return row;
    };
    form->addWidget(hidesubject);
    form->addLayout(labelled(u"False Subject"_s, fakesubject));
    form->addWidget(hidesender);
    form->addLayout(labelled(u"False Sender"_s, fakesender));
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

// Copies the options into the controls, the reverse of accept(). A new option needs a line in
// both, or it is either shown wrongly or lost on OK.
void PreferencesDialog::fillControls() {
    const config::Options& o = ctx_.options;
    // 2 stands for HTML and 1 for plain text. With another value neither button is checked, and
    // accept() then leaves the option as it is.
    BodyHtml->setChecked(o.plainOrHTML == 2);
    BodyPlain->setChecked(o.plainOrHTML == 1);
    plaintext->setChecked(o.plainformat);
    selectFont(dtfn, o.DTextFName);
    selectFont(dhfn, o.DHTMLFName);
    dtfs->setValue(o.DTextFSize);
    dhfs->setValue(o.DHTMLFSize);
    showatai->setChecked(o.showImageAttachmentsInBody);

    CheckSpam1->setChecked(o.CheckSPAM);
    SingleLineLink->setChecked(o.avoidOneLineWithLink);
    exeata1->setChecked(o.BanishExecutables);
    nonwestern->setChecked(o.BanishNonWestern);
    notext->setChecked(o.avoidMesageWithNoBody);
    ataext->setChecked(o.AvoidExt);
    ataextlist->setText(o.AvoidExtList);
    SCL->setValue(o.CorpusLimit);
    delspamafter->setValue(o.DelSpamAfter);
    deltrashafter->setValue(o.deleteTrashAfter);

    timeout->setValue(o.timeout);
    // The box is editable, so an extension that is not in its list is shown all the same.
    exte->setCurrentText(o.MExt);
    autocheckIMAP->setChecked(o.autoCheckIMAP);
    saveRepInOrFolder->setChecked(o.saveRepliesInOriginFolder);
    autoClose->setChecked(o.closeOnSuspend);
    kae->setChecked(o.KeepArchiveExpanded);
    mic->setChecked(o.minimizeInsteadClosing);

    CheckEmail->setChecked(o.autocheckemail);
    CheckEmailTime->setValue(o.autocheckemailtime);
    // Needed when checking is off: the box already starts unchecked, so setting it again sends no
    // signal and the interval would stay enabled.
    CheckEmailTime->setEnabled(o.autocheckemail);
    // Drops the folder for display only; the option keeps what browseSound() stored.
    soundfile->setText(QFileInfo(o.playsoundfile).fileName());
    playsound->setChecked(o.playsoundonNewMail);
    NotifyTray->setChecked(o.notifyMethod == 0);
    NotifyCentered->setChecked(o.notifyMethod == 1);

    askforrsatext->setChecked(o.askForRSAText);
    hidesubject->setChecked(o.hideSubject);
    fakesubject->setText(o.fakeSubject);
    hidesender->setChecked(o.hideSender);
    fakesender->setText(o.fakeSender);
}

// Trims the text, turns it to lower case and adds a missing dot: " TXT " becomes ".txt". Anything
// shorter than two characters after trimming, such as "", "." or "x", falls back to ".eml"; the
// length is tested before the dot is added, so a single letter falls back too.
QString PreferencesDialog::normalisedExtension(const QString& typed) {
    QString ext = typed.trimmed().toLower();
    if (ext.size() < 2)
        return u".eml"_s;
    if (!ext.startsWith(u'.'))
        ext.prepend(u'.');
    return ext;
}

// Copies the controls into the shared options, saves them and closes. The sound file and the
// unencrypted body text are absent here because browseSound() and setUnencryptedBody() have
// already written them to the options.
void PreferencesDialog::accept() {
    config::Options& o = ctx_.options;
    // Both buttons are tested, so that a stored value matching neither survives when the user has
    // chosen nothing. The notification pair below works the same way.
    if (BodyHtml->isChecked())
        o.plainOrHTML = 2;
    else if (BodyPlain->isChecked())
        o.plainOrHTML = 1;
    o.plainformat = plaintext->isChecked();
    // This can be a family that is not installed here, which selectFont() put into the list to
    // preserve it.
    o.DTextFName = dtfn->currentText();
    o.DHTMLFName = dhfn->currentText();
    o.DTextFSize = dtfs->value();
    o.DHTMLFSize = dhfs->value();
    o.showImageAttachmentsInBody = showatai->isChecked();

    o.CheckSPAM = CheckSpam1->isChecked();
    o.avoidOneLineWithLink = SingleLineLink->isChecked();
    o.BanishExecutables = exeata1->isChecked();
    o.BanishNonWestern = nonwestern->isChecked();
    o.avoidMesageWithNoBody = notext->isChecked();
    o.AvoidExt = ataext->isChecked();
    o.AvoidExtList = ataextlist->text().trimmed();
    o.CorpusLimit = SCL->value();
    o.DelSpamAfter = delspamafter->value();
    o.deleteTrashAfter = deltrashafter->value();

    o.timeout = timeout->value();
    // What is stored can differ from what was typed, for example "EML" is kept as ".eml".
    o.MExt = normalisedExtension(exte->currentText());
    o.autoCheckIMAP = autocheckIMAP->isChecked();
    o.saveRepliesInOriginFolder = saveRepInOrFolder->isChecked();
    o.closeOnSuspend = autoClose->isChecked();
    o.KeepArchiveExpanded = kae->isChecked();
    o.minimizeInsteadClosing = mic->isChecked();

    o.autocheckemail = CheckEmail->isChecked();
    o.autocheckemailtime = CheckEmailTime->value();
    o.playsoundonNewMail = playsound->isChecked();
    if (NotifyCentered->isChecked())
        o.notifyMethod = 1;
    else if (NotifyTray->isChecked())
        o.notifyMethod = 0;

    o.askForRSAText = askforrsatext->isChecked();
    o.hideSubject = hidesubject->isChecked();
    o.fakeSubject = fakesubject->text().trimmed();
    o.hideSender = hidesender->isChecked();
    o.fakeSender = fakesender->text().trimmed();
    // The options in memory are already changed at this point, so a failed save only brings a
    // warning and the dialog still closes.
    if (!keys::saveOptionsAndBooks(ctx_))
        ctx_.prompter().warning(u"The preferences could not be written to the disk. They are "
                                "used until the program closes."_s);
    QDialog::accept();
}

// Lets the user pick a WAV file and stores it in the options at once, without waiting for OK.
// Cancelling the file window or choosing another type leaves the old sound in place.
void PreferencesDialog::browseSound() {
    const QString exeDir = ctx_.exeDir();
    const QString current = ctx_.options.playsoundfile;
    // QFileInfo gives "." as the path of a bare name. Such a name belongs to a file beside the
    // program, so the file window opens there; otherwise it opens in the folder of the current
    // sound.
    const QString start = QFileInfo(current).path() == u"."_s ? exeDir : QFileInfo(current).path();
    const QString chosen =
        QFileDialog::getOpenFileName(this, u"Open"_s, start, u"WAV Files (*.wav)"_s);
    if (chosen.isEmpty())
        return;
    // The filter of the file window is only a help in choosing, so the ending is tested again, in
    // either case.
    if (!chosen.endsWith(u".wav"_s, Qt::CaseInsensitive)) {
        ctx_.prompter().warning(loadMessage(resources::MsgOnlyWavSoundFiles));
        return;
    }
    // Beside the program only the name is kept, so the setting survives a moved installation.
    const bool besideProgram =
        !exeDir.isEmpty() && QFileInfo(chosen).absolutePath().compare(
                                 QFileInfo(exeDir).absoluteFilePath(), Qt::CaseInsensitive) == 0;
    // With the program in C:/App, choosing c:/app/ding.wav stores "ding.wav", since the folders
    // are compared without regard to case, while D:/Sounds/ding.wav is stored whole. An empty
    // program folder never counts as a match.
    ctx_.options.playsoundfile = besideProgram ? QFileInfo(chosen).fileName() : chosen;
    soundfile->setText(QFileInfo(chosen).fileName());
}

// Plays the stored sound even if the check box for new mail is off.
void PreferencesDialog::playSound() {
    const QString name = ctx_.options.playsoundfile;
    // Undoes the shortening in browseSound(): "ding.wav" is looked for beside the program first. A
    // whole path is not normally found that way, so it is passed on unchanged.
    const QString besideProgram = ctx_.exeDir() + u'/' + name;
    retrieval::ui::playNotificationSound(QFileInfo::exists(besideProgram) ? besideProgram : name);
}

// The order matters: ask, make sure that both default files and the reload function are there, and
// only then delete. Each early return leaves the user's dictionaries untouched.
void PreferencesDialog::resetDictionaries() {
    if (!ctx_.prompter().confirmYesNo(loadMessage(resources::MsgDoWantResetSpam)))
        return;
    const QString exeDir = ctx_.exeDir() + u'/';
    // Without a filter to load them again, the user's dictionaries are never deleted.
    if (!reloadSpamFilter || !QFileInfo::exists(exeDir + u"Sb8.ini"_s) ||
        !QFileInfo::exists(exeDir + u"Sb9.ini"_s)) {
        ctx_.prompter().warning(
            formatMessage(resources::MsgOneBothSpamHam, {crypto::productDisplayName()}));
        return;
    }
    // Override cursors are stacked, so this one needs its matching restore below; an early return
    // added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The file name is joined to configPath() with no separator in between, unlike exeDir above,
    // which gets one added. A file that does not exist only makes remove() return false, which is
    // ignored.
    QFile::remove(ctx_.configPath() + u"b8.ini"_s);
    QFile::remove(ctx_.configPath() + u"b9.ini"_s);
    // Loading the filter imports the default dictionaries again when its own are missing.
    reloadSpamFilter();
    // This changes only the control; the new limit reaches the options when the user clicks OK.
    SCL->setValue(3000);
    QApplication::restoreOverrideCursor();
    ctx_.prompter().information(loadMessage(resources::MsgSpamHamDictionariesWere));
}

// Opens the editor with the current text and the default one. Accepting it changes the option
// straight away, so cancelling the preferences afterwards does not bring the old text back.
void PreferencesDialog::setUnencryptedBody() {
    compose::ui::UnencryptedBodyDialog dialog(
        compose::currentUnencryptedBodyText(ctx_), compose::defaultUnencryptedBodyText(), false,
        QFontDatabase::systemFont(QFontDatabase::FixedFont), this);
    if (dialog.exec() == QDialog::Accepted)
        ctx_.options.RSAText = dialog.text(); // for the rest of the run, as the editor does
}

} // namespace qp::app::ui
