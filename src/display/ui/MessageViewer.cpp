// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/MessageViewer.h"

#include "display/MessageBody.h"
#include "keys/KeysContext.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <optional>
#include <vector>

namespace qp::display::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// Inline data: images larger than this (decoded) are not drawn.
constexpr qsizetype kMaxInlineImage = 4 * 1024 * 1024;

// What the viewer answers for a resource it will not serve: never nothing, because then the
// document loads the address itself, from the disk or the network.
QImage emptyImage() {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

bool isRemote(const QString& source) {
    const QString scheme = QUrl(source.trimmed()).scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

// What stands for a remote picture that was not fetched: a small frame with a crossed
// picture, always 16 x 16, whatever size the page asked for.
constexpr int kBlockedMarkerSize = 16;
QImage blockedImageMarker() {
    QImage image(kBlockedMarkerSize, kBlockedMarkerSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(130, 130, 130), 1));
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(QColor(110, 150, 190), 1.2));
    p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(7, 7), QPointF(10, 10), QPointF(13, 5)}));
    p.setPen(QPen(QColor(200, 40, 40), 1.5));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    return image;
}

// Remote images carry no cookies: a tracker must not link the opening of one message to
// another.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The bytes of a data: address holding an image, if it is one of a sane size.
std::optional<QByteArray> inlineImageData(QByteArrayView source) {
    const qsizetype comma = source.indexOf(',');
    if (comma < 0 || source.size() - comma > kMaxInlineImage * 4 / 3 + 4)
        return std::nullopt;
    const QByteArray header = source.first(comma).toByteArray().toLower();
    if (!header.startsWith("data:image/"))
        return std::nullopt;
    const QByteArray payload = source.sliced(comma + 1).toByteArray();
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload)
                                      : QByteArray::fromPercentEncoding(payload);
}

// Stands for an inline image too large to draw, so the reader sees that something is there.
QImage tooLargeImage(qsizetype bytes) {
    const QString text =
        u"Image too large to show ("_s + QLocale::system().formattedDataSize(bytes) + u')';
    QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 16, metrics.height() + 12,
                 QImage::Format_ARGB32);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

} // namespace

QString MessageViewer::userAgent() {
    return u"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)"_s;
}

MessageViewer::MessageViewer(keys::KeysContext& ctx, QWidget* parent)
    : QTextBrowser(parent), ctx_(ctx), diskCache_(store::getImageCacheFolder(ctx), ctx.secrets()) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    network_ = new QNetworkAccessManager(this);
    network_->setCookieJar(new NoCookies(network_));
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
    QString page = html;
    // Linked style sheets are never fetched, and the document model would drop the whole page
    // after such a tag; they go before the page is parsed.
    static const QRegularExpression link(u"<link\\b[^>]*>"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    if (page.contains(u"<link"_s, Qt::CaseInsensitive))
        page.remove(link);
    setHtml(limitNesting(page));
    if (!imagesOn_)
        shrinkBlockedImages();
}

void MessageViewer::shrinkBlockedImages() {
    // The page's sizes would stretch the marker into a large grey area per picture.
    struct Blocked {
        int position, length;
        QTextImageFormat format;
    };
    std::vector<Blocked> blocked;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!isRemote(QUrl::fromPercentEncoding(image.name().toUtf8())))
                continue;
            image.setWidth(kBlockedMarkerSize);
            image.setHeight(kBlockedMarkerSize);
            blocked.push_back({fragment.position(), fragment.length(), image});
        }
    }
    QTextCursor cursor(document());
    for (const Blocked& b : blocked) {
        cursor.setPosition(b.position);
        cursor.setPosition(b.position + b.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(b.format);
    }
}

void MessageViewer::showImage(const QByteArray& bytes) {
    shownImage_ = bytes;
    imagesOn_ = true;
    QBuffer buffer(&shownImage_);
    QImageReader reader(&buffer);
    int width = reader.size().width();
    if (width <= 0)
        width = bytes.size() > 499999 ? 99999 : 100;
    const bool scale = width > viewport()->width() - 20;
    loadPage(u"<img src=\"quillpost-attachment:\""_s + (scale ? u" width=\"100%\""_s : QString()) +
             u" />"_s);
}

QVariant MessageViewer::loadResource(int type, const QUrl& name) {
    // Every request is answered here. Style sheets and frames from outside would be remote
    // content too; only images load, and only the message's own parts, the cache and the
    // downloads the image policy allows: mail never reaches a local file.
    if (type != QTextDocument::ImageResource)
        return QString();
    if (imagesOn_) {
        const QVariant image = imageResource(name, !offline_);
        if (image.isValid())
            return image;
    } else if (isRemote(QUrl::fromPercentEncoding(name.toEncoded()))) {
        return blockedImageMarker();
    }
    return emptyImage();
}

QVariant MessageViewer::printResource(const QUrl& name) {
    // Printing shows what the screen shows: the page's pictures as placed, and for any other
    // the same answer as the screen's without going to the network.
    const QScopedValueRollback<bool> offline(offline_, true);
    const QVariant image = document()->resource(QTextDocument::ImageResource, name);
    return image.isValid() ? image : QVariant(emptyImage());
}

QFont MessageViewer::unzoomedFont() const {
    QFont f(fontFamily_.isEmpty() ? font().family() : fontFamily_);
    f.setPointSizeF(std::max(1, fontSize_));
    return f;
}

QVariant MessageViewer::imageResource(const QUrl& name, bool fetch) {
    const QString source = QUrl::fromPercentEncoding(name.toEncoded());
    if (source.contains(u"cid:"_s, Qt::CaseInsensitive)) {
        const int part = findCidPart(parts_, source);
        if (part >= 0)
            return parts_[part].data;
    }
    if (source == u"quillpost-attachment:"_s)
        return shownImage_;
    if (source.startsWith(kInlineDataScheme)) {
        const qsizetype n = source.mid(QStringView(kInlineDataScheme).size()).toLongLong();
        if (n < 0 || n >= inlineData_.size())
            return {};
        const std::optional<QByteArray> image = inlineImageData(inlineData_[n]);
        if (!image && inlineData_[n].size() > kMaxInlineImage)
            return tooLargeImage(inlineData_[n].size() / 4 * 3);
        return image ? QVariant(*image) : QVariant();
    }
    if (source.startsWith(u"data:"_s, Qt::CaseInsensitive)) {
        const std::optional<QByteArray> image = inlineImageData(source.toLatin1());
        return image ? QVariant(*image) : QVariant();
    }
    QUrl url(source);
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return {};
    int docType = 0;
    if (const auto cached = diskCache_.read(source, docType); cached && docType == 2)
        return *cached;
    if (!fetch)
        return {};
    // No stored credentials either: a user name and password in the address are dropped, and
    // a server that asks for them gets none.
    url.setUserInfo(QString());
    QNetworkRequest request{url};
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::User, name);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = network_->get(request);
    if (!reply)
        return {};
    HTTPList.append(reply);
    // The wait marker: an empty place that the image fills when it arrives.
    return emptyImage();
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
            // Stored encrypted; a failure only means it is fetched again next time.
            if (rec.Stream)
                diskCache_.write(rec.URL, 2, *rec.Stream);
            const QString id = rec.URL;
            Pending.removeFirst();
            Q_EMIT imageInserted(id);
        }
    }
    if (!Pending.isEmpty() || !HTTPList.isEmpty())
        Timer.start();
}

} // namespace qp::display::ui
