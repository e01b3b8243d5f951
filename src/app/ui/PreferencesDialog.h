// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "resources/HelpPages.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace qp::app {
class Context;
}

namespace qp::app::ui {

// "Preferences": the options that no other window sets. OK copies every control into the
// options and writes the options file at once; Cancel copies nothing. "Browse" (the sound
// file) and "Reset" (the spam dictionaries) act at once, whatever the outcome.
// Form TFPreferences.
class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesDialog(Context& ctx, QWidget* parent = nullptr);

    // Reloads the spam filter after "Reset" put the default dictionaries back.
    std::function<void()> reloadSpamFilter;
    // Opens the help at a topic ("preferences").
    std::function<void(const QString&)> openHelp = resources::helpOpener();

    // The export extension as stored: trimmed, lower case, with its dot; ".eml" when shorter
    // than two characters.
    static QString normalisedExtension(const QString& typed);

    QTabWidget* Pages = nullptr;
    // View
    QRadioButton* BodyHtml = nullptr;
    QRadioButton* BodyPlain = nullptr;
    QCheckBox* plaintext = nullptr;
    QComboBox* dtfn = nullptr;
    QSpinBox* dtfs = nullptr;
    QComboBox* dhfn = nullptr;
    QSpinBox* dhfs = nullptr;
    QCheckBox* showatai = nullptr;
    // Spam & Trash
    QCheckBox* CheckSpam1 = nullptr;
    QCheckBox* SingleLineLink = nullptr;
    QCheckBox* exeata1 = nullptr;
    QCheckBox* nonwestern = nullptr;
    QCheckBox* notext = nullptr;
    QCheckBox* ataext = nullptr;
    QLineEdit* ataextlist = nullptr;
    QSpinBox* SCL = nullptr;
    QSpinBox* delspamafter = nullptr;
    QSpinBox* deltrashafter = nullptr;
    QPushButton* Reset = nullptr;
    // Misc
    QSpinBox* timeout = nullptr;
    QComboBox* exte = nullptr;
    QCheckBox* autocheckIMAP = nullptr;
    QCheckBox* saveRepInOrFolder = nullptr;
    QCheckBox* autoClose = nullptr;
    QCheckBox* kae = nullptr;
    QCheckBox* mic = nullptr;
    // Email Checking
    QCheckBox* CheckEmail = nullptr;
    QSpinBox* CheckEmailTime = nullptr;
    QLineEdit* soundfile = nullptr;
    QPushButton* BrowseSoundBtn = nullptr;
    QPushButton* Playbtn = nullptr;
    QCheckBox* playsound = nullptr;
    QRadioButton* NotifyTray = nullptr;
    QRadioButton* NotifyCentered = nullptr;
    // Encryption
    QCheckBox* askforrsatext = nullptr;
    QPushButton* setunbodytext = nullptr;
    QCheckBox* hidesubject = nullptr;
    QLineEdit* fakesubject = nullptr;
    QCheckBox* hidesender = nullptr;
    QLineEdit* fakesender = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HelpBtn = nullptr;

    void accept() override;
    void browseSound();
    void playSound();
    void resetDictionaries();
    void setUnencryptedBody();

protected:
    // "?" works only where the help is there to open.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* viewPage();
    QWidget* spamPage();
    QWidget* miscPage();
    QWidget* checkingPage();
    QWidget* encryptionPage();
    void fillControls();

    Context& ctx_;
};

} // namespace qp::app::ui
