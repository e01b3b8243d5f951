// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace qp::app::ui {

// "Insert Table": columns and rows 1 to 99 (2 each at first) and a border. Form TFTableSet.
class TableDialog : public QDialog {
    Q_OBJECT
public:
    explicit TableDialog(QWidget* parent = nullptr);
    QSpinBox* columns = nullptr;
    QSpinBox* rows = nullptr;
    QComboBox* border = nullptr; // "Yes" / "No"
};

// "Insert Link": the URL and the text shown. Form TFInsertLink.
class LinkDialog : public QDialog {
    Q_OBJECT
public:
    explicit LinkDialog(QWidget* parent = nullptr);
    QLineEdit* url = nullptr;
    QLineEdit* text = nullptr;
};

// "Emoticons": the pictures of the Emoticons folder beside the program, 32 by 32, named by
// their file names; "Insert" or a double click takes one. Form TFEmojis.
class EmoticonsDialog : public QDialog {
    Q_OBJECT
public:
    EmoticonsDialog(const QString& folder, QWidget* parent = nullptr);
    QListWidget* list = nullptr;
    // The chosen picture file, after "Insert".
    QString chosenFile() const;
};

// Find in the message being written: the text, case and whole words, Find Next.
class EditorFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditorFindDialog(QWidget* parent = nullptr);
    QLineEdit* text = nullptr;
    QCheckBox* matchCase = nullptr;
    QCheckBox* wholeWords = nullptr;
Q_SIGNALS:
    void findNext();
};

} // namespace qp::app::ui
