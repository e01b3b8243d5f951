// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "resources/HelpPages.h"

#include <QDialog>
#include <functional>

class QTextBrowser;
class QUrl;

namespace qp::keys::ui {

// The notice window: an HTML page under a caption. The page's forms are its buttons: a form
// whose action is "OK" ends the window with OK, any other with Cancel. The link "PK" opens
// the help topic "publickeys"; other links open in the desktop's handler.
// Form TFShowM.
class NoticeDialog : public QDialog {
    Q_OBJECT
public:
    explicit NoticeDialog(QWidget* parent = nullptr);

    // Shows the page modally; true for OK.
    bool showMessage(const QString& caption, const QString& html);
    // Sets the page without showing the window (the tests and showMessage).
    void setPage(const QString& caption, const QString& html);

    // Opens a help topic; the client has no help viewer of its own by default.
    std::function<void(const QString&)> openHelp = resources::helpOpener();

    QTextBrowser* Browser = nullptr;

    // The page's forms as links the viewer can show ("submit:" + action).
    static QString formsAsLinks(const QString& html);

private:
    void linkClicked(const QUrl& link);
};

} // namespace qp::keys::ui
