#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>
#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// One GET of a thumbnail, sent as its address is, with no headers of ours: the address carries
// the credentials. It ends in loaded() or failed(), once, and then deletes itself. A picture it
// receives goes into the cache even when nobody waits for it any more.
//
// The body comes from the TV: one past kMaxBodyBytes is given up as soon as its length or its
// bytes say so, and one that does not decode is a failure. Nothing of the reply's error is
// kept, since Qt's error texts name the address and with it the token.
class ThumbnailFetch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

    // `cover` is the smallest size the picture must still cover when it is decoded smaller.
    ThumbnailFetch(const QUrl& url, QSize cover, std::chrono::milliseconds transferTimeout,
                   QObject* parent);

    // Nobody waits for the picture any more: the request stops unless its reply is already in
    // whole, and no signal comes from now on.
    void abandon();

    // The one session of every thumbnail request in the process.
    static QNetworkAccessManager& network();

signals:
    void loaded(const QImage& picture);
    void failed();

private:
    void refuseAnnouncedOversize();
    void readBody();
    void finish();
    bool answeredWithSuccess() const;
    QImage receivedPicture();
    void giveUpAsTooLarge();

    QUrl url_;
    QSize cover_;
    QNetworkReply* reply_;
    QByteArray body_;
    bool tooLarge_ = false;
    bool abandoned_ = false;
};
