// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QPushButton;

namespace qp::compose::ui {

// "Write Fake Subject and or Fake Sender": two edit-and-pick boxes; "&OK" accepts only two
// non-empty texts.
// Form TFFakes.
class FakeHeadersDialog : public QDialog {
    Q_OBJECT
public:
    explicit FakeHeadersDialog(QWidget* parent = nullptr);

    void setValues(const QString& subject, const QStringList& subjectChoices, const QString& sender,
                   const QStringList& senderChoices);
    QString subject() const;
    QString sender() const;

    // How the empty-box warning is shown (a message box; tests record it).
    std::function<void(QWidget*, const QString&)> warn;

    QComboBox* FakeSubject = nullptr;
    QComboBox* FakeSender = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    void acceptFakeHeaders();
};

} // namespace qp::compose::ui
