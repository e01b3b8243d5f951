// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/DiskCache.h"
#include "mime/MailMessage.h"

#include <QByteArray>
#include <QList>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qp::keys {
class KeysContext;
}

namespace qp::display::ui {

// The HTML viewer of a message window. It never navigates or runs anything by itself: links
// are reported, and images come only from the message's own parts, this window's image cache,
// local files, or background downloads, and only while images are switched on.
class MessageViewer : public QTextBrowser {
    Q_OBJECT
public:
    MessageViewer(keys::KeysContext& ctx, QWidget* parent = nullptr);
    ~MessageViewer() override;

    // The message's parts and the data: addresses set aside from its page.
    void setParts(const QList<mime::MessagePart>& parts, const QList<QByteArray>& inlineData) {
        parts_ = parts;
        inlineData_ = inlineData;
        shownImage_.clear();
    }
    // One picture alone (an image attachment), from memory, scaled to the width when wider.
    void showImage(const QByteArray& bytes);
    void setImagesOn(bool on) { imagesOn_ = on; }
    bool imagesOn() const { return imagesOn_; }
    // Loads a page; the base font is the given one scaled by the shared zoom.
    void loadPage(const QString& html);
    void setBaseFont(const QString& family, int pointSize);
    void applyZoom();
    // The base font at 100 %, for printing.
    QFont unzoomedFont() const;
    // A picture of the page for printing: what the screen shows, never fetched for it.
    QVariant printResource(const QUrl& name);

    DiskCache& diskCache() { return diskCache_; }
    QNetworkAccessManager* network() const { return network_; }
    // Downloads under way and finished ones waiting for insertion.
    int downloadsInFlight() const { return int(HTTPList.size()); }
    int pendingInsertions() const { return int(Pending.size()); }

    // The user agent sent with image downloads.
    static QString userAgent();

Q_SIGNALS:
    // An image arrived late and was put into the page.
    void imageInserted(const QString& source);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    struct ImageRec {
        QUrl ID; // the source exactly as the page names it
        QString URL;
        std::optional<QByteArray> Stream; // none after a failed download
    };
    // fetch false: remote pictures only from the disk cache.
    QVariant imageResource(const QUrl& name, bool fetch = true);
    void requestDone(QNetworkReply* reply);
    void insertDownloadedImages();
    bool insertImage(const QUrl& id, const std::optional<QByteArray>& stream);

    keys::KeysContext& ctx_;
    QList<mime::MessagePart> parts_;
    bool imagesOn_ = false;
    // Remote pictures not fetched show a small marker of fixed size.
    void shrinkBlockedImages();
    QString fontFamily_;
    int fontSize_ = 12;
    // Set while printing asks for a picture: nothing is fetched for it.
    bool offline_ = false;
    DiskCache diskCache_;
    QNetworkAccessManager* network_ = nullptr;
    // Long data: addresses of the message, set aside so its page stays small to parse; the
    // page names them "quillpost-inline:N".
    QList<QByteArray> inlineData_;
    // The picture of showImage, named "quillpost-attachment:" by its page.
    QByteArray shownImage_;
    QList<QNetworkReply*> HTTPList;
    QList<ImageRec> Pending;
    QTimer Timer;
};

} // namespace qp::display::ui
