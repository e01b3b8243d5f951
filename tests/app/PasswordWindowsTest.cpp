// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/EmoticonKeyboard.h"
#include "app/ui/PasswordChangeDialog.h"
#include "app/ui/PasswordDialog.h"
#include "app/ui/ProgressDialog.h"
#include "app/ui/QtPrompter.h"
#include "app/ui/VirtualKeyboard.h"
#include "app/ui/WrongPasswordDialog.h"
#include "resources/HelpPages.h"
#include "resources/MessageStrings.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using qp::app::ui::EmoticonKeyboard;
using qp::app::ui::PasswordChangeDialog;
using qp::app::ui::PasswordDialog;
using qp::app::ui::ProgressDialog;
using qp::app::ui::QtPrompter;
using qp::app::ui::VirtualKeyboard;
using qp::app::ui::WrongPasswordDialog;
using qp::platform::Prompter;

// A failed ASSERT leaves only this helper and not the test that called it, but it does keep a null
// button from reaching mouseClick.
void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Runs `action` on the modal dialog of type T as soon as the event loop of exec() is running.
template <typename T> void whenModal(std::function<void(T*)> action) {
    // The timer fires only once an event loop runs, so this has to be called before the call that
    // opens the dialog and blocks. The action is copied into the timer; whatever it captures by
    // reference must live until the dialog has closed.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog of the expected type";
            // Without closing the unexpected dialog, its exec() would never return and the test
            // would hang instead of failing.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        action(dialog);
    });
}

// Takes the characters as numbers, one QChar each, so it can only express code points up to
// 0xFFFF.
QString chars(std::initializer_list<char16_t> codePoints) {
    QString s;
    for (char16_t c : codePoints)
        s.append(QChar(c));
    return s;
}

// An emoticons keyboard whose length warnings are counted instead of shown.
struct EmoKeyboard {
    EmoticonKeyboard window;
    int warnings = 0;
    EmoKeyboard() {
        // The hook holds a pointer to this object, so an EmoKeyboard must stay where it was built
        // and not be copied.
        window.warn = [this](QWidget*, const QString& text) {
            EXPECT_EQ(text, u"The Emoticons Password has reached its maximum length!"_s);
            ++warnings;
        };
        window.show();
    }
    QString confirm() {
        QTest::mouseClick(window.OKBtn, Qt::LeftButton);
        return window.takePassword();
    }
};

// The buttons pressed are 3, 6, 9 and so on. The eighteenth is 54 and is the last one accepted;
// the nineteenth, 57, only raises the warning. Each further press warns again and leaves the
// password as it is.
TEST(EmoticonsKeyboard, RefusesANineteenthSymbol) {
    EmoKeyboard kb;
    for (int i = 1; i <= 19; ++i)
        click(kb.window.emoticonButton(i * 3));
    EXPECT_EQ(kb.window.length(), 18);
    EXPECT_EQ(kb.warnings, 1);
    click(kb.window.emoticonButton(1));
    EXPECT_EQ(kb.warnings, 2);
    const QString password = kb.confirm();
    EXPECT_EQ(password.size(), 18);
    EXPECT_EQ(password.back(), EmoticonKeyboard::emoticonChar(54));
}

TEST(EmoticonsKeyboard, EveryValueTypesACharacterOfItsOwn) {
    QSet<QString> seen;
    // A new keyboard for each value keeps every password at one character. If two values typed the
    // same character, the set would end up smaller than the number of values.
    for (int v = 1; v <= EmoticonKeyboard::kEmoticonCount; ++v) {
        EmoKeyboard kb;
        click(kb.window.emoticonButton(v));
        const QString password = kb.confirm();
        ASSERT_EQ(password.size(), 1) << v;
        EXPECT_GT(password[0].unicode(), 0xFF) << v;
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), EmoticonKeyboard::kEmoticonCount);

    // These pairs are pinned because the characters are the password: with another mapping, the
    // same clicks would give a different password.
    const struct {
        int value;
        char16_t codePoint;
    } fixed[] = {{1, 0x092C}, {24, 0x25A6}, {26, 0x1C97}, {72, 0x1A3E}};
    for (const auto& c : fixed) {
        EmoKeyboard kb;
        click(kb.window.emoticonButton(c.value));
        EXPECT_EQ(kb.confirm(), QString(QChar(c.codePoint))) << c.value;
    }
}

TEST(EmoticonsKeyboard, BackspaceRemovesTheLastValueDeleteRemovesAll) {
    // Value 3 types U+2654 and 5 types U+093D, so backspace after 3, 5, 7 leaves those two. The
    // period on the keypad clears everything just like Delete; only the keypad modifier tells it
    // apart from the period on the main keys, which does nothing.
    const struct {
        const char* name;
        std::vector<int> clicks;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    } cases[] = {
        {"backspace", {3, 5, 7}, Qt::Key_Backspace, {}, chars({0x2654, 0x093D})},
        {"backspace on empty", {}, Qt::Key_Backspace, {}, {}},
        {"delete", {3, 5, 7}, Qt::Key_Delete, {}, {}},
        {"keypad decimal", {3, 5}, Qt::Key_Period, Qt::KeypadModifier, {}},
        {"main period is no edit key", {3}, Qt::Key_Period, {}, chars({0x2654})},
    };
    for (const auto& c : cases) {
        EmoKeyboard kb;
        for (int v : c.clicks)
            click(kb.window.emoticonButton(v));
        // Sent to a button: the window sees keys before its controls.
        QTest::keyClick(kb.window.emoticonButton(10), c.key, c.modifiers);
        EXPECT_EQ(kb.confirm(), c.expected) << c.name;
    }
}

// A cell of the strip is 32 pixels wide, so the cells start at x = 0, 32 and 64. Hidden cells show
// how many values were entered but not which.
TEST(EmoticonsKeyboard, ReopeningStartsEmptyAndTheStripShowsOneCellPerValue) {
    EmoKeyboard kb;
    click(kb.window.emoticonButton(1));
    click(kb.window.emoticonButton(2));
    const QImage hidden = kb.window.Strip->pixmap().toImage();
    kb.window.ShowPasswordCB->setChecked(true);
    const QImage shown = kb.window.Strip->pixmap().toImage();
    EXPECT_NE(hidden, shown);
    // Both hidden cells look the same; shown, the two values differ.
    EXPECT_EQ(hidden.copy(0, 0, 32, 32), hidden.copy(32, 0, 32, 32));
    EXPECT_NE(shown.copy(0, 0, 32, 32), shown.copy(32, 0, 32, 32));
    // With two values entered the third cell is empty, so it must look different from a hidden
    // one.
    EXPECT_NE(hidden.copy(0, 0, 32, 32), hidden.copy(64, 0, 32, 32));

    kb.window.hide();
    kb.window.show();
    EXPECT_EQ(kb.window.length(), 0);
}

// Shift holds for one key only: after Shift and b the 1 is typed plain, and Shift with 7 gives &.
// Caps turns q into Q and leaves the slash alone, and Backspace takes the space away again, which
// makes aB1&Q/.
TEST(VirtualKeyboard, KeysTypeIntoTheMaskedEdit) {
    VirtualKeyboard kb;
    kb.show();
    for (const QString& k : {u"a"_s, u"Shift"_s, u"b"_s, u"1"_s, u"Shift"_s, u"7"_s, u"Caps"_s,
                             u"q"_s, u"Space"_s, u"Backspace"_s, u"/"_s})
        click(kb.key(k));
    EXPECT_EQ(kb.EPassword->echoMode(), QLineEdit::Password);
    click(kb.ShowPasswordCB);
    EXPECT_EQ(kb.EPassword->echoMode(), QLineEdit::Normal);
    // Switching the echo mode must leave the cursor at the end, so that the next key is added
    // after the last character.
    EXPECT_EQ(kb.EPassword->cursorPosition(), kb.EPassword->text().size());
    click(kb.OKBtn);
    EXPECT_EQ(kb.takePassword(), u"aB1&Q/"_s);
    EXPECT_TRUE(kb.EPassword->text().isEmpty());
}

// OK on either keyboard also accepts the password dialog, with no click on the dialog's own OK.
// With nothing entered the dialog stays open and has no answer. Taking the password also empties
// the edit field.
TEST(AccessDialog, KeyboardsConfirmTheDialogOnlyWithAPassword) {
    enum Kind { Virtual, Emoticons };
    const struct {
        const char* name;
        Kind kind;
        QStringList inputs; // virtual keys, or emoticon values
        bool closes;
        QString answer;
    } cases[] = {
        {"virtual, empty", Virtual, {}, false, {}},
        {"virtual, typed", Virtual, {u"x"_s, u"Shift"_s, u"y"_s}, true, u"xY"_s},
        {"emoticons, empty", Emoticons, {}, false, {}},
        {"emoticons, two", Emoticons, {u"2"_s, u"3"_s}, true, chars({0x0E41, 0x2654})},
    };
    for (const auto& c : cases) {
        PasswordDialog dlg(1, u"FIXED"_s);
        dlg.show();
        if (c.kind == Virtual) {
            click(dlg.VirtualKeyboardBtn);
            VirtualKeyboard* kb = dlg.virtualKeyboard();
            ASSERT_NE(kb, nullptr) << c.name;
            for (const QString& k : c.inputs)
                click(kb->key(k));
            click(kb->OKBtn);
        } else {
            click(dlg.EmoKeyBtn);
            EmoticonKeyboard* kb = dlg.emoticonsKeyboard();
            ASSERT_NE(kb, nullptr) << c.name;
            for (const QString& v : c.inputs)
                click(kb->emoticonButton(v.toInt()));
            click(kb->OKBtn);
        }
        EXPECT_EQ(dlg.isVisible(), !c.closes) << c.name;
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.closes) << c.name;
        EXPECT_EQ(dlg.takePassword(), c.answer) << c.name;
        EXPECT_TRUE(dlg.EP->text().isEmpty()) << c.name;
    }
}

// Default answers with the fixed password even if something else has been typed and the second
// field is still empty. Cancel and Escape give an empty answer, and the typed text is thrown away.
TEST(AccessDialog, AnswersPerButton) {
    const QString prompt1 = u"Type your main password and click OK. If you set this program up "
                            u"with the default predefined password, click Default."_s;
    const QString prompt2 = u"Write the new password and click OK or click Default if you want "
                            u"to use the default predefined password."_s;
    const struct {
        const char* name;
        int mode;
        std::function<void(PasswordDialog*)> act;
        QString expectedPrompt;
        QString expected;
    } cases[] = {
        {"default", 1, [](PasswordDialog* d) { click(d->DefaultBtn); }, prompt1, u"FIXED"_s},
        {"typed then default", 2,
         [](PasswordDialog* d) {
             QTest::keyClicks(d->EP, u"mine"_s);
             click(d->DefaultBtn);
         },
         prompt2, u"FIXED"_s},
        {"typed twice then OK", 2,
         [](PasswordDialog* d) {
             QTest::keyClicks(d->EP, u"s3cret!"_s);
             QTest::keyClicks(d->ConfirmEP, u"s3cret!"_s);
             click(d->OKBtn);
         },
         prompt2, u"s3cret!"_s},
        {"typed then Enter", 1,
         [](PasswordDialog* d) {
             QTest::keyClicks(d->EP, u"abc"_s);
             QTest::keyClick(d->EP, Qt::Key_Return);
         },
         prompt1, u"abc"_s},
        {"typed then Cancel",
         1,
         [](PasswordDialog* d) {
             QTest::keyClicks(d->EP, u"abc"_s);
             click(d->CancelBtn);
         },
         prompt1,
         {}},
        {"Escape",
         1,
         [](PasswordDialog* d) { QTest::keyClick(d->EP, Qt::Key_Escape); },
         prompt1,
         {}},
    };
    for (const auto& c : cases) {
        QString seenPrompt;
        // The action has to be queued before askPassword, which blocks until the dialog closes.
        // Capturing by reference works because the action runs during that call, while the loop's
        // variables still exist.
        whenModal<PasswordDialog>([&](PasswordDialog* d) {
            seenPrompt = d->PromptLabel->text();
            c.act(d);
        });
        EXPECT_EQ(PasswordDialog::askPassword(nullptr, c.mode, u"FIXED"_s), c.expected) << c.name;
        EXPECT_EQ(seenPrompt, c.expectedPrompt) << c.name;
    }
}

// Each occasion says its own words; only the first start and a change warn that a forgotten
// password cannot be recovered; F1 opens the help on the main password.
TEST(AccessDialog, WordsPerOccasionAndHelp) {
    QString topic;
    // The opener is shared by the whole program and holds a reference to the local topic, so it
    // has to be taken out again before the test returns.
    qp::resources::setHelpOpener([&](const QString& t) { topic = t; });
    for (const int mode : {1, 2, 3}) {
        PasswordDialog dlg(mode, u"FIXED"_s);
        dlg.show();
        EXPECT_EQ(dlg.InfoLabel->text().contains(u"cannot be recovered"_s), mode != 1) << mode;
        EXPECT_EQ(dlg.PromptLabel->text().contains(u"write your own"_s), false) << mode;
        // Clearing the topic makes each mode prove that its own F1 press opened the help; a value
        // from the previous mode could otherwise pass.
        topic.clear();
        QTest::keyClick(dlg.EP, Qt::Key_F1);
        EXPECT_EQ(topic, mode == 3 ? u"firststart"_s : u"mainpassword"_s) << mode;
    }
    qp::resources::setHelpOpener({});
}

TEST(AccessDialog, ANewPasswordIsTypedTwiceAndMeasured) {
    // Only a new password has the second field.
    EXPECT_EQ(PasswordDialog(1, u"FIXED"_s).ConfirmEP, nullptr);
    // Modes 2 and 3 both set a new password and share the same rules. "short1" has 6 characters
    // where 20 are advised, which brings up the hint but does not block OK.
    for (const int mode : {2, 3}) {
        PasswordDialog dlg(mode, u"FIXED"_s);
        dlg.show();
        ASSERT_NE(dlg.ConfirmEP, nullptr);
        QTest::keyClicks(dlg.EP, u"short1"_s);
        EXPECT_TRUE(
            dlg.StrengthLabel->text().startsWith(u"Weaker than advised: only 6 of the 20"_s))
            << dlg.StrengthLabel->text().toStdString();
        // A typo in the second field keeps the dialog open and says so.
        QTest::keyClicks(dlg.ConfirmEP, u"shirt1"_s);
        click(dlg.OKBtn);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.StrengthLabel->text().contains(u"differ"_s));
        // As long as the two fields differ there is no password to take, so a caller cannot pick
        // up an unconfirmed one.
        EXPECT_TRUE(dlg.takePassword().isEmpty());
        // A weak password is warned about, not refused.
        dlg.ConfirmEP->clear();
        QTest::keyClicks(dlg.ConfirmEP, u"short1"_s);
        click(dlg.OKBtn);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.takePassword(), u"short1"_s);
        EXPECT_TRUE(dlg.EP->text().isEmpty() && dlg.ConfirmEP->text().isEmpty());
    }
    // From the keyboard: the first answer fills the password, the second confirms it.
    PasswordDialog dlg(3, u"FIXED"_s);
    dlg.show();
    // Values 5 and 9 type U+093D and U+18FC. In the first round the keyboard's OK fills the
    // password field and the dialog stays open; the same clicks in the second round fill the other
    // field, and the match closes the dialog.
    for (int round = 0; round < 2; ++round) {
        click(dlg.EmoKeyBtn);
        EmoticonKeyboard* kb = dlg.emoticonsKeyboard();
        ASSERT_NE(kb, nullptr);
        click(kb->emoticonButton(5));
        click(kb->emoticonButton(9));
        click(kb->OKBtn);
        EXPECT_EQ(dlg.isVisible(), round == 0);
    }
    EXPECT_EQ(dlg.takePassword(), chars({0x093D, 0x18FC}));
}

TEST(AccessDialog, PrompterDefaultAnswersTheContextsFixedKey) {
    qp::test::TestContext tc;
    QtPrompter prompter;
    prompter.setContext(&*tc);
    whenModal<PasswordDialog>([](PasswordDialog* d) { click(d->DefaultBtn); });
    const QString answer = prompter.askPassword(1);
    // Checked separately because two empty strings would also compare equal on the next line.
    EXPECT_FALSE(answer.isEmpty());
    EXPECT_EQ(answer, tc->fixedKey());
}

// Clicks the first place where the word occurs, whether or not it is a link. The cursor is set
// behind the first letter and the point moved two pixels to the right, so the click falls inside
// the word and not on its edge. The rectangle is in viewport coordinates, so the click goes to the
// viewport.
void clickLink(QTextBrowser* browser, const QString& word) {
    QTextCursor cursor = browser->document()->find(word);
    ASSERT_FALSE(cursor.isNull());
    cursor.setPosition(cursor.selectionStart() + 1);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                      browser->cursorRect(cursor).center() + QPoint(2, 0));
}

// Erasing takes a deliberate choice: only the link and the Erase All button give it. Escape, Enter
// on the try-again button and closing the window all mean another try.
TEST(WrongPasswordWindow, TheClearLinkChoosesClearAllData) {
    using Choice = Prompter::WrongPasswordChoice;
    const struct {
        const char* name;
        std::function<void(WrongPasswordDialog*)> act;
        Choice expected;
    } cases[] = {
        {"link here", [](WrongPasswordDialog* w) { clickLink(w->Browser, u"here"_s); },
         Choice::clearAllData},
        {"Escape", [](WrongPasswordDialog* w) { QTest::keyClick(w->Browser, Qt::Key_Escape); },
         Choice::TryAgain},
        {"Enter tries again",
         [](WrongPasswordDialog* w) {
             QTest::keyClick(w->findChild<QPushButton*>(u"tryAgain"_s), Qt::Key_Return);
         },
         Choice::TryAgain},
        {"Erase All Data",
         [](WrongPasswordDialog* w) { click(w->findChild<QPushButton*>(u"eraseAll"_s)); },
         Choice::clearAllData},
        {"click on plain text, then close",
         [](WrongPasswordDialog* w) {
             // The word "wrong" is plain text, so the click must leave the window open. It then
             // has to be closed by hand, or the modal call would not return.
             clickLink(w->Browser, u"wrong"_s);
             EXPECT_TRUE(w->isVisible());
             w->close();
         },
         Choice::TryAgain},
    };
    for (const auto& c : cases) {
        QString caption;
        whenModal<WrongPasswordDialog>([&](WrongPasswordDialog* w) {
            caption = w->windowTitle();
            c.act(w);
        });
        QtPrompter prompter;
        EXPECT_EQ(prompter.showWrongPassword(), c.expected) << c.name;
        EXPECT_EQ(caption, u"Warning"_s) << c.name;
    }
}

// A cancel is seen in two ways: stepProgress returns false from then on, and the context's cancel
// request is raised. Without a context only the first is left, and with Cancel disabled the click
// changes neither.
TEST(ProgressWindow, CancelStopsTheWorkAndRaisesTheAbortRequest) {
    const struct {
        bool cancelEnabled;
        bool withContext;
        bool expectStopped;
    } cases[] = {{true, true, true}, {true, false, true}, {false, true, false}};
    for (const auto& c : cases) {
        qp::test::TestContext tc;
        QtPrompter prompter;
        if (c.withContext)
            prompter.setContext(&*tc);
        prompter.beginProgress({10, u"Working"_s, false, false, c.cancelEnabled});
        ProgressDialog* window = prompter.progressWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), u"Working"_s);
        EXPECT_TRUE(prompter.stepProgress(1));
        click(window->CancelBtn);
        EXPECT_EQ(prompter.stepProgress(2), !c.expectStopped) << c.cancelEnabled;
        EXPECT_EQ(tc->cancel.isRequested(), c.expectStopped && c.withContext) << c.cancelEnabled;
        prompter.endProgress();
        // Ending the work drops the window, so the pointer taken earlier must not be used after
        // this.
        EXPECT_EQ(prompter.progressWindow(), nullptr);
    }
}

// Reaching the last step and closing the window from the program must not look like the user
// pressing Cancel, or the request would stay raised for the work that follows.
TEST(ProgressWindow, EndingTheWorkIsNoCancel) {
    qp::test::TestContext tc;
    QtPrompter prompter;
    prompter.setContext(&*tc);
    prompter.beginProgress({3, u"Working"_s, false, false, true});
    EXPECT_TRUE(prompter.stepProgress(3));
    prompter.endProgress();
    EXPECT_FALSE(tc->cancel.isRequested());
}

// No steps are sent here: the bar has to move by itself to its maximum of 3 and start again at 0.
// qWaitFor keeps the event loop running while it waits, for up to two seconds each time.
TEST(ProgressWindow, AutomaticBarWrapsAround) {
    ProgressDialog window;
    window.start(3, u"Busy"_s, false, true, true);
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.ProgressBar1->value() == 3; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.ProgressBar1->value() == 0; }, 2000));
}

TEST(ProgressWindow, MessageOnlyShowsTheWaitTextInsteadOfTheBar) {
    ProgressDialog window;
    // The same window is started twice, so the second start must undo what the first one hid.
    for (bool messageOnly : {true, false}) {
        window.start(5, u"Busy"_s, messageOnly, false, true);
        window.show();
        EXPECT_EQ(window.WaitLabel->isVisible(), messageOnly);
        EXPECT_EQ(window.ProgressBar1->isVisible(), !messageOnly);
        EXPECT_EQ(window.WaitLabel->text(), u"Please wait. This can take a while."_s);
    }
}

// With the password change caption the prompter opens this window in place of the usual progress
// window. Close and Escape are both ignored, and only endProgress takes the window away, so a
// running change cannot lose its window halfway.
TEST(PasswordChangeWindow, CannotBeClosedWhileWorking) {
    QtPrompter prompter;
    prompter.beginProgress({4, qp::resources::loadMessage(qp::resources::MsgPasswordChangeCaption),
                            false, false, false});
    PasswordChangeDialog* window = prompter.passwordChangeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Password Change"_s);
    EXPECT_TRUE(prompter.stepProgress(2));
    EXPECT_EQ(window->ProgressBar->value(), 2);
    window->close();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    prompter.endProgress();
    EXPECT_EQ(prompter.passwordChangeWindow(), nullptr);
}

} // namespace

// The input alternates names and patterns separated by bars, while Qt wants "name (pattern)"
// entries joined by two semicolons. A name that already carries its pattern does not get it twice,
// one without gets it added, and text without a bar comes back unchanged.
TEST(QtPrompter, FileFiltersAreTurnedIntoQtForm) {
    using qp::app::ui::QtPrompter;
    EXPECT_EQ(QtPrompter::toQtFilter(u"Email Files (*.eml)|*.eml|All Files (*.*)|*.*"_s),
              u"Email Files (*.eml);;All Files (*.*)"_s);
    EXPECT_EQ(QtPrompter::toQtFilter(u"RSA Public Keys|*.puorsa"_s),
              u"RSA Public Keys (*.puorsa)"_s);
    EXPECT_EQ(QtPrompter::toQtFilter(u"Text (*.txt)"_s), u"Text (*.txt)"_s);
}
