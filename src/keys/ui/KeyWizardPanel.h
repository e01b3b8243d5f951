// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "resources/HelpPages.h"

#include <QWidget>
#include <functional>

class QPushButton;
class QTextBrowser;
class QUrl;

namespace qp::keys::ui {

// The key wizard shown in the main window's left pane: the four steps of setting up
// encrypted mail with a correspondent. "Close" hides it.
// Panel TWizardPanel.
class KeyWizardPanel : public QWidget {
    Q_OBJECT
public:
    explicit KeyWizardPanel(QWidget* parent = nullptr);

    static QString pageHtml();
    std::function<void(const QString&)> openHelp = resources::helpOpener();
    // Opens the message editor with the public key attached.
    std::function<void()> writeWithKey;

    QTextBrowser* Browser = nullptr;
    QPushButton* CloseBtn = nullptr;

private:
    void linkClicked(const QUrl& link);
};

} // namespace qp::keys::ui
