// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PreferencesDialog.h"
#include "config/OptionsFile.h"
#include "support/TestContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::PreferencesDialog;

namespace {

// Every option the dialog shows, in a form that compares whole.
QStringList shownOptions(const config::Options& o) {
    // QString::number turns the numeric options into text, so one list comparison covers them all.
    // The position in this list is the number the "did not change" message prints, counted from 0:
    // option 2 is DTextFName. An option left out here goes unchecked by both comparisons and the
    // loop below.
    return {QString::number(o.plainOrHTML),
            QString::number(o.plainformat),
            o.DTextFName,
            QString::number(o.DTextFSize),
            o.DHTMLFName,
            QString::number(o.DHTMLFSize),
            QString::number(o.showImageAttachmentsInBody),
            QString::number(o.CheckSPAM),
            QString::number(o.avoidOneLineWithLink),
            QString::number(o.BanishExecutables),
            QString::number(o.BanishNonWestern),
            QString::number(o.avoidMesageWithNoBody),
            QString::number(o.AvoidExt),
            o.AvoidExtList,
            QString::number(o.CorpusLimit),
            QString::number(o.DelSpamAfter),
            QString::number(o.deleteTrashAfter),
            QString::number(o.timeout),
            o.MExt,
            QString::number(o.autoCheckIMAP),
            QString::number(o.saveRepliesInOriginFolder),
            QString::number(o.closeOnSuspend),
            QString::number(o.KeepArchiveExpanded),
            QString::number(o.minimizeInsteadClosing),
            QString::number(o.autocheckemail),
            QString::number(o.autocheckemailtime),
            QString::number(o.playsoundonNewMail),
            QString::number(o.notifyMethod),
            QString::number(o.askForRSAText),
            QString::number(o.hideSubject),
            o.fakeSubject,
            QString::number(o.hideSender),
            o.fakeSender};
}

// Every control set to a value other than the default one.
void changeEveryControl(PreferencesDialog& d) {
    d.BodyPlain->setChecked(true);
    // The last font must differ from the default one, or the check that each option changed fails
    // for it.
    d.dtfn->setCurrentIndex(d.dtfn->count() - 1);
    d.dhfn->setCurrentIndex(d.dhfn->count() - 1);
    // One above the minimum stays within the range, so the box does not clamp it: timeout, whose
    // lower bound is 1000, gets 1001. setValue also works on a disabled box, so CheckEmailTime
    // need not wait for CheckEmail.
    for (QSpinBox* box :
         {d.dtfs, d.dhfs, d.SCL, d.delspamafter, d.deltrashafter, d.timeout, d.CheckEmailTime})
        box->setValue(box->minimum() + 1);
    // These are flipped from their present state, so call this once per dialog: a second call on
    // the same one would put the boxes back.
    for (QCheckBox* box :
         {d.plaintext, d.showatai, d.CheckSpam1, d.SingleLineLink, d.exeata1, d.nonwestern,
          d.notext, d.ataext, d.autocheckIMAP, d.saveRepInOrFolder, d.autoClose, d.kae, d.mic,
          d.CheckEmail, d.playsound, d.askforrsatext, d.hidesubject, d.hidesender})
        box->setChecked(!box->isChecked());
    // The outer spaces must be gone once stored: this becomes ".zip.rar".
    d.ataextlist->setText(u"  .zip.rar  "_s);
    // Capitals and no dot, so that OK has to normalise it to ".txt".
    d.exte->setCurrentText(u"TXT"_s);
    d.NotifyCentered->setChecked(true);
    d.fakesubject->setText(u" Weather "_s);
    d.fakesender->setText(u" nobody@example.org "_s);
}

TEST(PreferencesWindow, OkWritesEveryControlAndCancelCopiesNothing) {
    test::TestContext t;
    // Used both ways: Cancel must leave the options equal to this list, and OK must change each
    // entry of it.
    const QStringList before = shownOptions(t->options);
    {
        // The block destroys the rejected dialog before the checks, so they also cover whatever
        // its destruction does.
        PreferencesDialog d(*t);
        changeEveryControl(d);
        d.reject();
    }
    EXPECT_EQ(shownOptions(t->options), before);
    EXPECT_FALSE(QFile::exists(t->configPath() + u"b4.ini"_s));

    PreferencesDialog d(*t);
    changeEveryControl(d);
    d.accept();
    const QStringList after = shownOptions(t->options);
    // Compared entry by entry, because a whole-list comparison would pass with a single changed
    // option and hide a control that OK does not store.
    for (int i = 0; i < after.size(); ++i)
        EXPECT_NE(after[i], before[i]) << "option " << i << " did not change";
    EXPECT_EQ(t->options.AvoidExtList, u".zip.rar"_s);
    EXPECT_EQ(t->options.MExt, u".txt"_s);
    EXPECT_EQ(t->options.fakeSender, u"nobody@example.org"_s);
    // Written at once: a new run reads the same values, and the dialog shows them again.
    t.restart();
    ASSERT_TRUE(config::loadOptions(*t));
    EXPECT_EQ(shownOptions(t->options), after);
    // OK on an untouched dialog must change nothing, so a stored value such as ".txt" has to
    // survive being shown and normalised again.
    PreferencesDialog again(*t);
    again.accept();
    EXPECT_EQ(shownOptions(t->options), after);
}

TEST(PreferencesWindow, ExportExtensionAndDependentControls) {
    // A missing dot is added, capitals are lowered and outer spaces dropped; "x" and the empty
    // text fall back to ".eml".
    const struct {
        QString typed, stored;
    } extensions[] = {{u"EML"_s, u".eml"_s},
                      {u"x"_s, u".eml"_s},
                      {u".Msg "_s, u".msg"_s},
                      {u"txt"_s, u".txt"_s},
                      {u""_s, u".eml"_s}};
    for (const auto& c : extensions)
        EXPECT_EQ(PreferencesDialog::normalisedExtension(c.typed), c.stored)
            << c.typed.toStdString();

    test::TestContext t;
    // Set before the dialog is constructed, since the check right after construction expects the
    // name to be shown already.
    t->options.DTextFName = u"No Such Font Anywhere"_s;
    PreferencesDialog d(*t);
    // A font that is not installed here stays chosen: OK does not swap it for another.
    EXPECT_EQ(d.dtfn->currentText(), u"No Such Font Anywhere"_s);
    // The missing font is added to its own list only, not to the HTML one.
    EXPECT_EQ(d.dhfn->findText(u"No Such Font Anywhere"_s), -1);
    d.CheckEmail->setChecked(true);
    EXPECT_TRUE(d.CheckEmailTime->isEnabled());
    d.CheckEmail->setChecked(false);
    EXPECT_FALSE(d.CheckEmailTime->isEnabled());
    d.timeout->setValue(5);
    EXPECT_EQ(d.timeout->value(), 1000); // a value outside the range takes the nearer bound

    // Reset without the default dictionaries beside the program deletes nothing.
    QFile dictionary(t->configPath() + u"b8.ini"_s);
    // Opening for writing creates the file, which gives Reset something it could delete.
    ASSERT_TRUE(dictionary.open(QIODevice::WriteOnly));
    dictionary.close();
    // The answer has to be ready before the click, as click() runs the connected slots before it
    // returns.
    t.prompter.answer(true);
    d.Reset->click();
    EXPECT_TRUE(QFile::exists(t->configPath() + u"b8.ini"_s));
    // last() must not be called on an empty list, hence the assertion first.
    ASSERT_FALSE(t.prompter.log.isEmpty());
    EXPECT_TRUE(t.prompter.log.last().contains(u"One or both of the Spam/Ham Dictionaries"_s))
        << t.prompter.log.last().toStdString();
    d.accept();
    EXPECT_EQ(t->options.DTextFName, u"No Such Font Anywhere"_s);
}

} // namespace
