// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/MessageViewer.h"

#include "display/MessageBody.h"
#include "keys/KeysContext.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>

namespace qp::display::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// Local image files larger than this are not read into a page.
constexpr qint64 kMaxLocalImage = 32 * 1024 * 1024;

} // namespace

QString MessageViewer::userAgent() {
    return u"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)"_s;
}

MessageViewer::MessageViewer(keys::KeysContext& ctx, QWidget* parent)
    : QTextBrowser(parent), ctx_(ctx), diskCache_(store::getImageCacheFolder(ctx)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    network_ = new QNetworkAccessManager(this);
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    Timer.setInterval(100);
    Timer.setSingleShot(false);
    connect(&Timer, &QTimer::timeout, this, [this] { insertDownloadedImages(); });
    connect(network_, &QNetworkAccessManager::finished, this,
            [this](QNetworkReply* r) { requestDone(r); });
}

MessageViewer::~MessageViewer() {
    // Downloads still running are abandoned and never reported.
    for (QNetworkReply* r : std::as_const(HTTPList)) {
        r->disconnect();
        r->abort();
        r->deleteLater();
    }
}

void MessageViewer::setBaseFont(const QString& family, int pointSize) {
    fontFamily_ = family;
    fontSize_ = pointSize;
    applyZoom();
}

void MessageViewer::applyZoom() {
    QFont f(fontFamily_.isEmpty() ? font().family() : fontFamily_);
    f.setPointSizeF(std::max(1.0, fontSize_ * ctx_.options.FontZoom / 100.0));
    document()->setDefaultFont(f);
}

void MessageViewer::loadPage(const QString& html) {
    applyZoom();
    // Linked style sheets are never fetched, and the document model would drop the whole page
    // after such a tag; they go before the page is parsed.
    static const QRegularExpression link(u"<link\\b[^>]*>"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    if (html.contains(u"<link"_s, Qt::CaseInsensitive)) {
        QString page = html;
        page.remove(link);
        setHtml(page);
    } else {
        setHtml(html);
    }
}

QVariant MessageViewer::loadResource(int type, const QUrl& name) {
    // Style sheets and frames from outside would be remote content too; only images load.
    if (type != QTextDocument::ImageResource || !imagesOn_)
        return {};
    return imageResource(name);
}

QVariant MessageViewer::imageResource(const QUrl& name) {
    const QString source = QUrl::fromPercentEncoding(name.toEncoded());
    if (source.contains(u"cid:"_s, Qt::CaseInsensitive)) {
        const int part = findCidPart(parts_, source);
        if (part >= 0)
            return parts_[part].data;
    }
    QString cached;
    int docType = 0;
    if (diskCache_.getCacheFilename(source, cached, docType) && docType == 2 &&
        QFile::exists(cached)) {
        QFile f(cached);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    const QUrl url(source.section(u'?', 0, 0));
    const QString scheme = url.scheme().toLower();
    if (scheme == u"file"_s) {
        // Read at once; only plain files of a sane size (never a device or a pipe).
        const QFileInfo info(QUrl(source).toLocalFile());
        if (!info.isFile() || info.size() > kMaxLocalImage)
            return {};
        QFile f(info.filePath());
        return f.open(QIODevice::ReadOnly) ? QVariant(f.readAll()) : QVariant();
    }
    if (scheme != u"http"_s && scheme != u"https"_s)
        return {};
    QNetworkRequest request{QUrl(source)};
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::User, name);
    QNetworkReply* reply = network_->get(request);
    if (!reply)
        return {};
    HTTPList.append(reply);
    // The wait marker: an empty place that the image fills when it arrives.
    QImage marker(1, 1, QImage::Format_ARGB32);
    marker.fill(Qt::transparent);
    return marker;
}

void MessageViewer::requestDone(QNetworkReply* reply) {
    HTTPList.removeOne(reply);
    reply->deleteLater();
    if (reply->operation() != QNetworkAccessManager::GetOperation)
        return;
    ImageRec rec;
    rec.ID = reply->request().attribute(QNetworkRequest::User).toUrl();
    rec.URL = QUrl::fromPercentEncoding(rec.ID.toEncoded());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status > 0 && status < 300)
        rec.Stream = reply->readAll();
    Pending.append(rec);
    Timer.start();
}

bool MessageViewer::insertImage(const QUrl& id, const std::optional<QByteArray>& stream) {
    QImage image;
    if (!stream || !image.loadFromData(*stream))
        image = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16).toImage();
    document()->addResource(QTextDocument::ImageResource, id, image);
    // Lay the page out again so the image takes its real size.
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
    return true;
}

void MessageViewer::insertDownloadedImages() {
    Timer.stop();
    if (!Pending.isEmpty()) {
        const ImageRec& rec = Pending.first();
        if (insertImage(rec.ID, rec.Stream)) {
            if (rec.Stream) {
                const QString path = diskCache_.addNameToCache(rec.URL, 2);
                QFile f(path);
                if (!path.isEmpty() && f.open(QIODevice::WriteOnly))
                    f.write(*rec.Stream);
            }
            const QString id = rec.URL;
            Pending.removeFirst();
            Q_EMIT imageInserted(id);
        }
    }
    if (!Pending.isEmpty() || !HTTPList.isEmpty())
        Timer.start();
}

} // namespace qp::display::ui
