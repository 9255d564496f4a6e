#include "views/ThumbnailFetch.h"

#include "client/HttpTransport.h"
#include "views/ThumbnailCache.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QNetworkRequest thumbnailRequest(const QUrl& url, std::chrono::milliseconds transferTimeout) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(transferTimeout.count()));
    return request;
}

// Decoded no larger than the view needs, which keeps the cache's entries small; the reader
// keeps Qt's limit on what one picture may allocate.
QImage decodedPicture(const QByteArray& body, QSize cover) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const QSize scaled = size.scaled(cover, Qt::KeepAspectRatioByExpanding);
    if (size.isValid() && scaled.width() < size.width())
        reader.setScaledSize(scaled);
    return reader.read();
}

} // namespace

ThumbnailFetch::ThumbnailFetch(const QUrl& url, QSize cover,
                               std::chrono::milliseconds transferTimeout, QObject* parent)
    : QObject(parent), url_(url), cover_(cover),
      reply_(network().get(thumbnailRequest(url, transferTimeout))) {
    reply_->setParent(this);
    HttpTransport::limitReadBuffer(*reply_);
    connect(reply_, &QNetworkReply::metaDataChanged, this,
            &ThumbnailFetch::refuseAnnouncedOversize);
    connect(reply_, &QNetworkReply::readyRead, this, &ThumbnailFetch::readBody);
    connect(reply_, &QNetworkReply::finished, this, &ThumbnailFetch::finish);
}

void ThumbnailFetch::abandon() {
    abandoned_ = true;
    reply_->abort();
}

// Made on first use and never destroyed: it must not outlive the application object, which
// may go before the process ends.
QNetworkAccessManager& ThumbnailFetch::network() {
    static QNetworkAccessManager* const session = [] {
        auto* manager = new QNetworkAccessManager;
        manager->setProxy(QNetworkProxy::NoProxy);
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return manager;
    }();
    return *session;
}

void ThumbnailFetch::refuseAnnouncedOversize() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMaxBodyBytes)
        giveUpAsTooLarge();
}

void ThumbnailFetch::readBody() {
    if (tooLarge_)
        return;
    if (body_.size() + reply_->bytesAvailable() > kMaxBodyBytes) {
        giveUpAsTooLarge();
        return;
    }
    body_.append(reply_->readAll());
}

// Aborting finishes the reply at once, and finish() runs inside this call.
void ThumbnailFetch::giveUpAsTooLarge() {
    tooLarge_ = true;
    reply_->abort();
}

void ThumbnailFetch::finish() {
    const QImage picture = answeredWithSuccess() ? receivedPicture() : QImage();
    if (!picture.isNull())
        ThumbnailCache::insert(url_, picture);
    if (!abandoned_) {
        if (picture.isNull())
            emit failed();
        else
            emit loaded(picture);
    }
    deleteLater();
}

// The rest of the body may have come with the end of the reply.
QImage ThumbnailFetch::receivedPicture() {
    readBody();
    return tooLarge_ ? QImage() : decodedPicture(body_, cover_);
}

bool ThumbnailFetch::answeredWithSuccess() const {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return !tooLarge_ && reply_->error() == QNetworkReply::NoError && status >= 200 &&
           status <= 299;
}
