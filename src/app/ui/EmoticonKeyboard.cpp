// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/EmoticonKeyboard.h"

#include "crypto/Scrambler.h"
#include "crypto/SecureWipe.h"

#include <QCheckBox>
#include <QColor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// Value 25 has no fixed character; U+2605 is used by no other value.
constexpr char16_t kEmoticonChars[EmoticonKeyboard::kEmoticonCount] = {
    0x092C, 0x0E41, 0x2654, 0x2429, 0x093D, 0x1105, 0x21E2, 0x0B8B, 0x18FC, 0x0B88, 0x0B10, 0x20B0,
    0x0667, 0x2048, 0x0B14, 0x07AA, 0x072A, 0x0AC2, 0x0F7B, 0x2067, 0x0B25, 0x0B8A, 0x0B94, 0x25A6,
    0x2605, 0x1C97, 0x1D61, 0x0E9F, 0x23C4, 0x1CBE, 0x124A, 0x08C5, 0x124F, 0x0EAF, 0x12D8, 0x06DF,
    0x12E5, 0x1A41, 0x132F, 0x156A, 0x0560, 0x20EC, 0x1CB7, 0x1303, 0x1D5E, 0x2617, 0x0A58, 0x0D99,
    0x1C0E, 0x23B1, 0x2113, 0x108E, 0x180D, 0x12F4, 0x0EA7, 0x0AD0, 0x2031, 0x1D90, 0x1FCB, 0x1A56,
    0x0628, 0x0AEE, 0x06E4, 0x25F6, 0x1B18, 0x0EC8, 0x1296, 0x21DF, 0x1BCE, 0x1A6A, 0x2244, 0x1A3E};

const QString kMaxLengthWarning = u"The Emoticons Password has reached its maximum length!"_s;

} // namespace

QChar EmoticonKeyboard::emoticonChar(int value) {
    if (value < 1 || value > kEmoticonCount)
        return {};
    return QChar(kEmoticonChars[value - 1]);
}

// Drawn at run time so no image files ship: a face whose colour, eyes and mouth depend on the
// value (4 eyes x 6 mouths x 3 shades: every value its own picture). The value's character is
// not drawn: most desktops have no font for those scripts and would show empty boxes.
QPixmap EmoticonKeyboard::emoticonPicture(int value) {
    QPixmap pixmap(kCell, kCell);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int v = value - 1;
    const int eyes = v % 4, mouth = (v / 4) % 6, shade = (v / 24) % 3;
    const QColor fill = QColor::fromHsv((v * 47) % 360, 110 + shade * 60, 255 - shade * 25);
    p.setPen(QPen(fill.darker(170), 1.5));
    p.setBrush(fill);
    const double c = kCell / 2.0;
    p.drawEllipse(QPointF(c, c), c - 2.5, c - 2.5);
    const QColor ink(40, 30, 20);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(ink);
    const QPointF left(c - 5.5, c - 3.5), right(c + 5.5, c - 3.5);
    switch (eyes) {
    case 0: // dots
        p.drawEllipse(left, 1.8, 1.8);
        p.drawEllipse(right, 1.8, 1.8);
        break;
    case 1: // tall ovals
        p.drawEllipse(left, 1.6, 3.0);
        p.drawEllipse(right, 1.6, 3.0);
        break;
    case 2: // closed
        p.drawLine(left - QPointF(2.5, 0), left + QPointF(2.5, 0));
        p.drawLine(right - QPointF(2.5, 0), right + QPointF(2.5, 0));
        break;
    default: // a wink
        p.drawEllipse(left, 1.8, 1.8);
        p.drawLine(right - QPointF(2.5, 0), right + QPointF(2.5, 0));
        break;
    }
    p.setBrush(Qt::NoBrush);
    const QRectF mouthBox(c - 7, c + 0.5, 14, 8);
    switch (mouth) {
    case 0: // smile
        p.drawArc(mouthBox, 200 * 16, 140 * 16);
        break;
    case 1: // laugh
        p.setBrush(ink);
        p.drawChord(mouthBox.adjusted(0, -2, 0, 0), 180 * 16, 180 * 16);
        break;
    case 2: // straight
        p.drawLine(QPointF(c - 5, c + 6), QPointF(c + 5, c + 6));
        break;
    case 3: // surprised
        p.drawEllipse(QPointF(c, c + 6), 2.5, 3);
        break;
    case 4: // sad
        p.drawArc(mouthBox.translated(0, 5), 20 * 16, 140 * 16);
        break;
    default: // tongue out
        p.drawLine(QPointF(c - 5, c + 5), QPointF(c + 5, c + 5));
        p.setBrush(QColor(220, 60, 80));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c + 1.5, c + 7.5), 2.5, 2.5);
        break;
    }
    return pixmap;
}

QPixmap EmoticonKeyboard::hiddenPicture() {
    QPixmap pixmap(kCell, kCell);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 70));
    p.drawRoundedRect(QRectF(3, 3, kCell - 6, kCell - 6), 5, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(kCell / 2.0, kCell / 2.0), 5, 5);
    return pixmap;
}

EmoticonKeyboard::EmoticonKeyboard(QWidget* parent) : QDialog(parent) {
    warn = [](QWidget* owner, const QString& text) {
        QMessageBox::warning(owner, crypto::productDisplayName(), text);
    };
    setWindowTitle(u"Emoticons Keyboard"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    for (int v = 1; v <= kEmoticonCount; ++v) {
        auto* button = new QToolButton(this);
        button->setObjectName(u"emo"_s + QString::number(v));
        button->setIcon(QIcon(emoticonPicture(v)));
        button->setIconSize(QSize(kCell, kCell));
        button->setAutoRaise(false);
        connect(button, &QToolButton::clicked, this, [this, v] { emoClick(v); });
        grid->addWidget(button, (v - 1) / kColumns, (v - 1) % kColumns);
        buttons_.push_back(button);
    }

    Strip = new QLabel(this);
    Strip->setObjectName(u"Strip"_s);
    Strip->setFixedSize(kMaxLength * kCell + 4, kCell + 4);
    Strip->setFrameShape(QFrame::StyledPanel);
    Strip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    ShowPasswordCB = new QCheckBox(u"&Show Password"_s, this);
    connect(ShowPasswordCB, &QCheckBox::toggled, this, [this] { redrawStrip(); });
    OKBtn = new QPushButton(u"OK"_s, this);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &EmoticonKeyboard::acceptPassword);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ShowPasswordCB);
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Strip, 0, Qt::AlignHCenter);
    layout->addLayout(bottom);

    // The window sees keys before its controls, so Backspace and Delete edit the password
    // whichever button has the focus.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    installEventFilter(this);
    redrawStrip();
}

EmoticonKeyboard::~EmoticonKeyboard() {
    std::fill(values_.begin(), values_.end(), 0);
    crypto::wipe(password_);
}

QString EmoticonKeyboard::takePassword() {
    QString out;
    out.swap(password_);
    return out;
}

void EmoticonKeyboard::showEvent(QShowEvent* event) {
    clearValues();
    QDialog::showEvent(event);
}

void EmoticonKeyboard::emoClick(int value) {
    if (length() >= kMaxLength)
        warn(this, kMaxLengthWarning);
    else
        values_.push_back(value);
    redrawStrip();
    QTimer::singleShot(500, this, [this] {
        for (QToolButton* b : buttons_)
            b->setDown(false);
    });
}

void EmoticonKeyboard::acceptPassword() {
    crypto::wipe(password_);
    password_.reserve(length());
    for (int v : values_)
        password_.append(emoticonChar(v));
    clearValues();
    accept();
}

void EmoticonKeyboard::clearValues() {
    std::fill(values_.begin(), values_.end(), 0);
    values_.clear();
    redrawStrip();
}

void EmoticonKeyboard::redrawStrip() {
    QPixmap strip(kMaxLength * kCell, kCell);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    const bool show = ShowPasswordCB && ShowPasswordCB->isChecked();
    const QPixmap hidden = hiddenPicture();
    for (size_t i = 0; i < values_.size(); ++i)
        p.drawPixmap(int(i) * kCell, 0, show ? emoticonPicture(values_[i]) : hidden);
    p.end();
    Strip->setPixmap(strip);
}

bool EmoticonKeyboard::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypadDecimal =
        modifiers.testFlag(Qt::KeypadModifier) && (key == Qt::Key_Period || key == Qt::Key_Comma);
    if (key == Qt::Key_Backspace) {
        if (!values_.empty()) {
            values_.back() = 0;
            values_.pop_back();
        }
        redrawStrip();
        return true;
    }
    if (key == Qt::Key_Delete || keypadDecimal) {
        clearValues();
        return true;
    }
    return false;
}

bool EmoticonKeyboard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qp::app::ui
