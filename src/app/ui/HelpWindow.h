// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace qp::app::ui {

// The user manual: contents on the left, the page on the right, back and forward, and a search
// within the page. One window serves every topic; it stays usable beside a modal window that
// asked for it.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Opens the window (or brings the open one forward) at a topic; an unknown topic opens
    // the contents. owner is the main window the help belongs to once modal windows close.
    static HelpWindow* showTopic(const QString& topic, QWidget* owner);
    static HelpWindow* instance();

    // Shows a topic; false for a topic the manual does not have (the contents are shown).
    bool openTopic(const QString& topic);
    // Finds the text in the page from the caret on, wrapping round; false when it is not there.
    bool findInPage(const QString& text, bool backward = false);

    QTextBrowser* browser() const { return page_; }
    QTreeWidget* contents() const { return contents_; }
    QLineEdit* findField() const { return find_; }
    QLabel* findStatus() const { return findStatus_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillContents();
    void followLink(const QUrl& url);
    void pageChanged(const QUrl& url);
    void highlightMatches(const QString& text);
    // While a modal window is open the help belongs to it, or it could not be used; when
    // that window closes, the help goes back to the main window.
    void attachTo(QWidget* modal, QWidget* owner);

    QTreeWidget* contents_ = nullptr;
    QTextBrowser* page_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLabel* findStatus_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QPointer<QWidget> owner_;
    QPointer<QWidget> modal_;
};

} // namespace qp::app::ui
