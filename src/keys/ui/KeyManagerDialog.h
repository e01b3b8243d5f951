// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace qp::keys {
class KeysContext;
}

namespace qp::keys::ui {

// The key management window: in own-key mode the user's key pairs ("Manage RSA Key Pairs"),
// in contact-key mode the public keys of other people ("Manage Public Keys in your keyring").
// Form TFRSA2.
class KeyManagerDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { OwnKeys, ContactKeys };

    KeyManagerDialog(keys::KeysContext& ctx, Mode mode, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    // Re-reads the key names from the data folder.
    void refreshList();
    QString selectedName() const;
    void selectName(const QString& name);

    void setActiveKey();
    void deleteKey();
    void renameKey();
    void exportOrImportKey();
    void showFingerprint();
    void validateKey();

    // The HTML warning of a failed validation (NoticeDialog by default).
    std::function<void(const QString&, const QString&)> showWarning;

    QLabel* ListTitle = nullptr;
    QListWidget* KeyList = nullptr;
    QLabel* InfoPanel = nullptr;
    QPushButton* SetActiveBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* RenameBtn = nullptr;
    QPushButton* ExportImportBtn = nullptr;
    QPushButton* FingerprintBtn = nullptr;
    QPushButton* ValidateBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showInfo();

    keys::KeysContext& ctx_;
    Mode mode_;
    QString initialActive_;
};

} // namespace qp::keys::ui
