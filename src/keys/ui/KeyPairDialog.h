// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "resources/HelpPages.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace qp::keys {
class KeysContext;
}

namespace qp::keys::ui {

// "Generate Privacy Keys (public & private)": makes a named key pair of the chosen size,
// saves it under the main password and makes it the active pair. Generation keeps the window
// live and can be cancelled.
// Form TFRSA1.
class KeyPairDialog : public QDialog {
    Q_OBJECT
public:
    explicit KeyPairDialog(keys::KeysContext& ctx, QWidget* parent = nullptr);

    // "Generate Key". True when a key pair was made and saved.
    bool generateKeyPair();
    bool generating() const { return generating_; }
    // The key size chosen in the list.
    int keySize() const;
    void setKeySize(int bits);

    // The management window's request for a new name (own-key mode); by default the
    // question is asked directly.
    std::function<std::optional<QString>()> askManagementWindow;
    std::function<void(const QString&)> openHelp = resources::helpOpener();

    QComboBox* SizeList = nullptr;
    QLabel* DescriptionLabel = nullptr;
    QLabel* WarningLabel = nullptr;
    QPushButton* GenerateBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QPushButton* HelpBtn = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QStatusBar* StatusBar = nullptr;

    static QString sizeDescription(int bits);
    // The warning shown under the description for a size too short to keep a secret.
    static QString sizeWarning(int bits);

protected:
    void reject() override;

private:
    void closeOrCancel();
    void setStatus(const QString& text);

    keys::KeysContext& ctx_;
    bool generating_ = false;
    bool cancelRequested_ = false;
};

} // namespace qp::keys::ui
