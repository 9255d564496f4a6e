/*
 * Follows a thumbnail from its address to the painted frame: the request, the retries, the size
 * cap, the cache and the drawing. A FakeTV answers over real sockets, so tests wait for results
 * with a generous timeout. The retry delays do not run in real time: ManualClock records each one
 * and holds the retry until the test calls elapse(). A test therefore often waits for isWaiting(),
 * which shows that an attempt has failed, and then looks at the loader. The cache and the network
 * manager are shared by the whole process, and fresh addresses keep the tests apart.
 */
#include "faketv/FakeTV.h"
#include "support/Screenshots.h"
#include "support/WhenRequested.h"
#include "views/CachedThumbnailView.h"
#include "views/ThumbnailCache.h"
#include "views/ThumbnailFetch.h"
#include "views/ThumbnailLoader.h"

#include <QApplication>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QTest>
#include <QUrlQuery>
#include <numeric>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Limits for events that do come; they only bound a failing test.
constexpr int kEventTimeoutMs = 60'000;
const QString kThumbnailPath = u"/api/thumbnail"_s;

QByteArray encoded(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// RGB32 takes four bytes a pixel, which the cache test uses to make pictures of a known size in
// memory.
QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

FakeReply picture(const QImage& image, const char* format = "PNG") {
    return FakeReply::empty()
        .withBody(encoded(image, format))
        .withHeader("Content-Type", "image/png");
}

FakeReply picture(QColor colour) {
    return picture(filled(QSize(320, 180), colour));
}

// Every address is new to the process's cache: each test starts with an empty cache for its
// own pictures.
QUrl thumbnailUrl(const FakeTV& tv, const QString& token = u"token-1"_s) {
    static int made = 0;
    QUrl url = tv.baseUrl().resolved(QUrl(u"api/thumbnail"_s));
    QUrlQuery query;
    // The running number makes the address new. The spaces and the ampersand in the name have to
    // stay encoded, or the query would split at the wrong place.
    query.addQueryItem(u"name"_s, u"Film %1 & more.mkv"_s.arg(++made));
    query.addQueryItem(u"clientId"_s, u"client-7"_s);
    query.addQueryItem(u"authToken"_s, token);
    url.setQuery(query);
    return url;
}

// Turns the loaders' clock by hand: a retry comes when the test says, never by itself.
class ManualClock {
public:
    // Gives the loader a function that starts a wait and returns its handle. The loader owns the
    // handle, and destroying it cancels the wait. The function captures this clock, so the clock
    // must outlive the loaders; the tests declare it first. It keeps one wait at a time, and a
    // second would replace the first.
    ThumbnailLoader::Timings timings(std::chrono::milliseconds transferTimeout = 20s) {
        return {transferTimeout,
                [this](std::chrono::milliseconds delay, std::function<void()> elapsed) {
                    auto wait = std::make_unique<QObject>();
                    delays.append(delay);
                    // The QPointer turns null when the loader drops the handle, so isWaiting()
                    // also notices a cancelled retry.
                    pending_ = wait.get();
                    elapsed_ = std::move(elapsed);
                    return wait;
                }};
    }

    bool isWaiting() const { return !pending_.isNull(); }

    // Ends the pending wait as its timer would.
    void elapse() {
        QVERIFY(isWaiting());
        // The old wait is cleared and the callback moved out before it is called. The callback may
        // start the next wait at once, which sets both members again; clearing them afterwards
        // would wipe out that new wait.
        pending_ = nullptr;
        std::exchange(elapsed_, {})();
    }

    QList<std::chrono::milliseconds> delays;

private:
    QPointer<QObject> pending_;
    std::function<void()> elapsed_;
};

// A view on screen whose retries the test's clock runs.
struct ShownThumbnail {
    explicit ShownThumbnail(ManualClock& clock, std::chrono::milliseconds transferTimeout = 20s) {
        // Set before an address is given, so that the first request already runs with the test's
        // timeout and clock.
        view.loader().setTimings(clock.timings(transferTimeout));
    }

    void show(const std::optional<QUrl>& url) {
        view.setURL(url);
        view.show();
    }

    CachedThumbnailView view;
};

bool hasPixelOtherThan(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != colour)
                return true;
        }
    }
    return false;
}

// Shows the view with the address and waits until it has its picture.
bool showsPicture(ShownThumbnail& thumbnail, const std::optional<QUrl>& url) {
    thumbnail.show(url);
    // Runs the event loop until a picture is there and gives false on timeout. It does not tell
    // whose picture it is.
    return QTest::qWaitFor([&thumbnail] { return thumbnail.view.loader().image().has_value(); },
                           kEventTimeoutMs);
}

QRgb middlePixel(const QImage& image) {
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

class CachedThumbnailTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void retryDelaysGrowToThreeSeconds_data();
    void retryDelaysGrowToThreeSeconds();
    void requestIsAPlainGetOfTheAddress();
    void notFoundFourTimesThenShownAfterGrowingWaits();
    void cachedPictureShowsWithoutARequest();
    void noAddressSendsNothing();
    void newAddressDropsThePicture_data();
    void newAddressDropsThePicture();
    void sameAddressAgainKeepsThePendingRetry();
    void retriesEndAfter45AndAShowMakesOneAttemptMore();
    void bodyThatIsNoPictureIsAFailure_data();
    void bodyThatIsNoPictureIsAFailure();
    void oversizedBodyIsAbandonedEarly_data();
    void oversizedBodyIsAbandonedEarly();
    void largePictureUnderTheCapIsDecodedSmall();
    void silentServerFailsAfterTheTransferTimeout();
    void addressChangeStopsTheRequestInFlight();
    void lateReplyIsCachedButNotShown();
    void cacheKeepsToItsBound();
    void pictureFillsTheRoundedFrame();
    void placeholderShowsWithoutAPicture();
};

void CachedThumbnailTest::initTestCase() {
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

// The expected values follow 600 + 300 * retry milliseconds with a ceiling of 3000: retry 7 gives
// 2700 and retry 8 gives 3000, where it stays.
void CachedThumbnailTest::retryDelaysGrowToThreeSeconds_data() {
    QTest::addColumn<int>("retry");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("first") << 1 << 900;
    QTest::newRow("second") << 2 << 1200;
    QTest::newRow("seventh") << 7 << 2700;
    QTest::newRow("eighth reaches the longest") << 8 << 3000;
    QTest::newRow("ninth stays there") << 9 << 3000;
    QTest::newRow("last") << ThumbnailLoader::kMaxRetries << 3000;
    QTest::newRow("below the first counts as the first") << 0 << 900;
}

void CachedThumbnailTest::retryDelaysGrowToThreeSeconds() {
    QFETCH(int, retry);
    QFETCH(int, delayMs);
    QCOMPARE(ThumbnailLoader::retryDelay(retry), std::chrono::milliseconds(delayMs));
}

void CachedThumbnailTest::requestIsAPlainGetOfTheAddress() {
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, picture(Qt::red));
    const QUrl url = thumbnailUrl(tv);

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    QVERIFY(showsPicture(thumbnail, url));

    QCOMPARE(tv.requests().size(), 1);
    const RecordedRequest request = tv.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    // Compares the encoded bytes, so a query that was decoded and put together differently on the
    // way would show.
    QCOMPARE(request.rawQuery, url.query(QUrl::FullyEncoded).toUtf8());
    // The credentials travel in the address only.
    for (const RecordedRequest::Header& header : request.headers) {
        QVERIFY2(!header.first.startsWith("X-Yoxa"), header.first.constData());
        QVERIFY2(header.first.compare("Authorization", Qt::CaseInsensitive) != 0,
                 header.first.constData());
    }
}

void CachedThumbnailTest::notFoundFourTimesThenShownAfterGrowingWaits() {
    FakeTV tv;
    QVERIFY(tv.listen());
    // Queued replies are used up before the route answers, so the first four requests get a 404
    // and the fifth the picture.
    for (int i = 0; i < 4; ++i)
        tv.enqueueReply("GET", kThumbnailPath, FakeReply::text(u"no thumbnail yet"_s, 404));
    tv.setRoute("GET", kThumbnailPath, picture(Qt::red));

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    thumbnail.show(thumbnailUrl(tv));
    for (int retry = 1; retry <= 4; ++retry) {
        QTRY_VERIFY_WITH_TIMEOUT(clock.isWaiting(), kEventTimeoutMs);
        QVERIFY(!thumbnail.view.loader().image());
        QCOMPARE(thumbnail.view.loader().retryAttemptCount(), retry);
        clock.elapse();
    }
    QTRY_VERIFY_WITH_TIMEOUT(thumbnail.view.loader().image(), kEventTimeoutMs);

    // One delay for each failure, and five requests in all: the first attempt and four retries.
    // Success sets the retry count back to 0.
    QCOMPARE(clock.delays, (QList<std::chrono::milliseconds>{900ms, 1200ms, 1500ms, 1800ms}));
    QCOMPARE(tv.requestsTo(kThumbnailPath).size(), 5);
    QCOMPARE(thumbnail.view.loader().retryAttemptCount(), 0);
    QVERIFY(!clock.isWaiting());
    QCOMPARE(middlePixel(thumbnail.view.grab().toImage()), QColor(Qt::red).rgb());
}

void CachedThumbnailTest::cachedPictureShowsWithoutARequest() {
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, picture(Qt::red));
    const QUrl url = thumbnailUrl(tv);

    ManualClock clock;
    ShownThumbnail first(clock);
    QVERIFY(showsPicture(first, url));

    ShownThumbnail second(clock);
    second.show(url);
    // No event loop runs between show() and this check, so the picture must come from the cache
    // within the call itself. The request count stays at the one the first view made.
    QVERIFY(second.view.loader().image());
    QVERIFY(!second.view.loader().isFetching());
    QCOMPARE(tv.requestsTo(kThumbnailPath).size(), 1);
}

void CachedThumbnailTest::noAddressSendsNothing() {
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, picture(Qt::red));

    ManualClock clock;
    ShownThumbnail withoutVideo(clock);
    withoutVideo.show(std::nullopt);
    // Showing the view again starts an attempt when there is an address; without one it must not.
    withoutVideo.view.hide();
    withoutVideo.view.show();
    QVERIFY(!withoutVideo.view.loader().isFetching());
    QVERIFY(!clock.isWaiting());

    // A request sent after it is the first the TV sees.
    ShownThumbnail withVideo(clock);
    QVERIFY(showsPicture(withVideo, thumbnailUrl(tv)));
    QCOMPARE(tv.requests().size(), 1);
    QVERIFY(!withoutVideo.view.loader().image());
}

void CachedThumbnailTest::newAddressDropsThePicture_data() {
    QTest::addColumn<bool>("renewedToken");

    QTest::newRow("renewed token") << true;
    QTest::newRow("no video any more") << false;
}

void CachedThumbnailTest::newAddressDropsThePicture() {
    QFETCH(bool, renewedToken);
    FakeTV tv;
    QVERIFY(tv.listen());
    // The colour depends on the token, so the picture itself tells which address it came from.
    tv.setRoute("GET", kThumbnailPath, [](const RecordedRequest& request) {
        return picture(request.queryValue(u"authToken"_s) == u"token-1"_s ? Qt::red : Qt::blue);
    });
    const QUrl first = thumbnailUrl(tv, u"token-1"_s);

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    QVERIFY(showsPicture(thumbnail, first));

    QUrl renewed = first;
    QUrlQuery query(renewed);
    query.removeQueryItem(u"authToken"_s);
    query.addQueryItem(u"authToken"_s, u"token-2"_s);
    renewed.setQuery(query);
    const std::optional<QUrl> next = renewedToken ? std::optional(renewed) : std::nullopt;
    thumbnail.view.setURL(next);
    // Checked straight after setURL(): the old picture must go at once, not when the new one
    // arrives. With a renewed token a request is already under way by then.
    QVERIFY(!thumbnail.view.loader().image());
    QCOMPARE(thumbnail.view.loader().isFetching(), renewedToken);

    if (renewedToken) {
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail.view.loader().image(), kEventTimeoutMs);
        QCOMPARE(middlePixel(thumbnail.view.grab().toImage()), QColor(Qt::blue).rgb());
        QCOMPARE(tv.requestsTo(kThumbnailPath).size(), 2);
        QCOMPARE(tv.requestsTo(kThumbnailPath).last().queryValue(u"authToken"_s), u"token-2"_s);
    }
    // The earlier picture stays in the cache for its own address.
    QVERIFY(ThumbnailCache::find(first));
}

void CachedThumbnailTest::sameAddressAgainKeepsThePendingRetry() {
    FakeTV tv;
    QVERIFY(tv.listen());
    const QUrl url = thumbnailUrl(tv);

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    // No route is set for the path, so the attempt fails and leaves a retry waiting.
    thumbnail.show(url);
    QTRY_VERIFY_WITH_TIMEOUT(clock.isWaiting(), kEventTimeoutMs);

    // The row's inputs come again with every poll.
    thumbnail.view.setURL(url);
    // A separately built QUrl with the same value: the view has to compare addresses by value to
    // see that nothing changed.
    thumbnail.view.setURL(QUrl(url.toString()));
    QVERIFY(clock.isWaiting());
    QVERIFY(!thumbnail.view.loader().isFetching());
    // The count stays at 1 and the wait goes on. If a repeated address started over, frequent
    // polls would keep sending requests and the delays would not grow.
    QCOMPARE(thumbnail.view.loader().retryAttemptCount(), 1);

    clock.elapse();
    QTRY_COMPARE_WITH_TIMEOUT(clock.delays.size(), 2, kEventTimeoutMs);
    QCOMPARE(clock.delays, (QList<std::chrono::milliseconds>{900ms, 1200ms}));
    QCOMPARE(thumbnail.view.loader().retryAttemptCount(), 2);
    QCOMPARE(tv.requestsTo(kThumbnailPath).size(), 2);
}

// With 45 retries there are 46 requests. The delays add up to 126'600 ms: the first seven, 900 to
// 2700, make 12'600, and the other 38 of 3000 each make 114'000.
void CachedThumbnailTest::retriesEndAfter45AndAShowMakesOneAttemptMore() {
    FakeTV tv;
    QVERIFY(tv.listen());

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    const ThumbnailLoader& loader = thumbnail.view.loader();
    thumbnail.show(thumbnailUrl(tv));
    for (int retry = 1; retry <= ThumbnailLoader::kMaxRetries; ++retry) {
        QTRY_VERIFY_WITH_TIMEOUT(clock.isWaiting(), kEventTimeoutMs);
        clock.elapse();
    }
    QTRY_COMPARE_WITH_TIMEOUT(tv.requestsTo(kThumbnailPath).size(), 46, kEventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isFetching(), kEventTimeoutMs);
    QVERIFY(!clock.isWaiting());
    QCOMPARE(clock.delays.size(), ThumbnailLoader::kMaxRetries);
    QCOMPARE(std::accumulate(clock.delays.begin(), clock.delays.end(), 0ms), 126'600ms);

    // Showing the view again allows a single attempt more, which makes 47 requests. Its failure
    // must not start a new wait, as the retries are used up.
    thumbnail.view.hide();
    thumbnail.view.show();
    QVERIFY(loader.isFetching());
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isFetching(), kEventTimeoutMs);
    QVERIFY(!clock.isWaiting());
    QCOMPARE(tv.requestsTo(kThumbnailPath).size(), 47);
    QVERIFY(!loader.image());
}

void CachedThumbnailTest::bodyThatIsNoPictureIsAFailure_data() {
    QTest::addColumn<FakeReply>("reply");

    QTest::newRow("HTML page") << FakeReply::text(u"<html><body>Sign in</body></html>"_s)
                                      .withHeader("Content-Type", "text/html");
    QTest::newRow("empty body") << FakeReply::empty();
    // A PNG starts with an 8-byte signature and a 25-byte header chunk, so 40 bytes still hold the
    // picture's size but not its pixels. Reading the header alone is not enough to accept it.
    QTest::newRow("half a picture")
        << FakeReply::empty().withBody(encoded(filled(QSize(320, 180), Qt::red)).left(40));
    // The target does serve a good picture, so following the redirect would show one. The count of
    // one request proves that it was not followed.
    QTest::newRow("redirect to a picture")
        << FakeReply::empty(302).withHeader("Location", "/elsewhere.png");
}

void CachedThumbnailTest::bodyThatIsNoPictureIsAFailure() {
    QFETCH(FakeReply, reply);
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, reply);
    tv.setRoute("GET", u"/elsewhere.png"_s, picture(Qt::red));
    const QUrl url = thumbnailUrl(tv);

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    thumbnail.show(url);
    QTRY_VERIFY_WITH_TIMEOUT(clock.isWaiting(), kEventTimeoutMs);
    QCOMPARE(thumbnail.view.loader().retryAttemptCount(), 1);
    QVERIFY(!thumbnail.view.loader().image());
    QVERIFY(!ThumbnailCache::find(url));
    QCOMPARE(tv.requests().size(), 1);
}

void CachedThumbnailTest::oversizedBodyIsAbandonedEarly_data() {
    QTest::addColumn<bool>("chunked");

    // An announced length can be judged from the headers. In the chunked row there is none, so the
    // loader has to count the bytes as they come in.
    QTest::newRow("length announced") << false;
    QTest::newRow("chunked, length unknown") << true;
}

void CachedThumbnailTest::oversizedBodyIsAbandonedEarly() {
    QFETCH(bool, chunked);
    constexpr qint64 bodySize = 50 * 1024 * 1024;
    qint64 produced = 0;
    // Counts the bytes the TV generates for the reply. The lambda refers to the local counter,
    // which is declared before the TV and so outlives it.
    FakeReply reply = FakeReply::streamed(bodySize, [&produced](qint64 offset, qint64 length) {
        produced += length;
        return FakeReply::generatedBytes(offset, length);
    });
    if (chunked)
        reply = reply.chunked(64 * 1024);
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, reply);

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    thumbnail.show(thumbnailUrl(tv));
    QTRY_VERIFY_WITH_TIMEOUT(clock.isWaiting(), kEventTimeoutMs);
    QVERIFY(!thumbnail.view.loader().image());
    const quint64 connection = tv.requests().first().connectionId;
    // Waits for the connection to close before reading the counter, since the TV could go on
    // producing until then.
    QTRY_VERIFY_WITH_TIMEOUT(!tv.isConnectionOpen(connection), kEventTimeoutMs);
    // What the TV could still put into the sockets' buffers comes on top of the cap.
    QCOMPARE_LT(produced, bodySize / 2);
}

void CachedThumbnailTest::largePictureUnderTheCapIsDecodedSmall() {
    // An uncompressed picture of nearly the whole cap.
    const QByteArray bitmap = encoded(filled(QSize(1600, 1600), Qt::red), "BMP");
    QCOMPARE_LT(bitmap.size(), ThumbnailFetch::kMaxBodyBytes);
    QCOMPARE_GT(bitmap.size(), ThumbnailFetch::kMaxBodyBytes * 9 / 10);
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, FakeReply::empty().withBody(bitmap));

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    QVERIFY(showsPicture(thumbnail, thumbnailUrl(tv)));
    // Covers the view at twice its size, no more.
    QCOMPARE(thumbnail.view.loader().image()->size(), QSize(240, 240));
}

void CachedThumbnailTest::silentServerFailsAfterTheTransferTimeout() {
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, FakeReply::stall());

    ManualClock clock;
    // Only the retry delay is under the test's control. The transfer timeout runs in real time, so
    // it is cut from 20 seconds to 50 ms here.
    ShownThumbnail thumbnail(clock, 50ms);
    thumbnail.show(thumbnailUrl(tv));
    QTRY_VERIFY_WITH_TIMEOUT(clock.isWaiting(), kEventTimeoutMs);
    QVERIFY(!thumbnail.view.loader().isFetching());
    QCOMPARE(tv.requestsTo(kThumbnailPath).size(), 1);
}

void CachedThumbnailTest::addressChangeStopsTheRequestInFlight() {
    FakeTV tv;
    QVERIFY(tv.listen());
    // The first request gets no answer, so it is still open when the address changes. The next one
    // falls through to the route and gets the blue picture.
    tv.enqueueReply("GET", kThumbnailPath, FakeReply::stall());
    tv.setRoute("GET", kThumbnailPath, picture(Qt::blue));
    const QUrl first = thumbnailUrl(tv);
    const QUrl second = thumbnailUrl(tv);

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    whenRequested(tv, kThumbnailPath, [&] { thumbnail.view.setURL(second); });
    // The wait ends with the second address's picture, as the first has none to give.
    QVERIFY(showsPicture(thumbnail, first));

    QCOMPARE(middlePixel(thumbnail.view.grab().toImage()), QColor(Qt::blue).rgb());
    const QList<RecordedRequest> requests = tv.requestsTo(kThumbnailPath);
    QCOMPARE(requests.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!tv.isConnectionOpen(requests.first().connectionId), kEventTimeoutMs);
    QVERIFY(!ThumbnailCache::find(first));
    // A request given up because of a new address is not a failure and must not lead to a retry.
    QVERIFY(clock.delays.isEmpty());
}

void CachedThumbnailTest::lateReplyIsCachedButNotShown() {
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.enqueueReply("GET", kThumbnailPath, picture(Qt::red));
    // The second request stays open, so the view has no picture of its own yet and a wrongly shown
    // red one would be noticed.
    tv.enqueueReply("GET", kThumbnailPath, FakeReply::stall());
    const QUrl first = thumbnailUrl(tv);
    const QUrl second = thumbnailUrl(tv);

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    // The session tells of a finished reply before the reply's own receivers hear of it: the
    // address changes after the first picture has come in whole, before the view takes it.
    QObject::connect(&ThumbnailFetch::network(), &QNetworkAccessManager::finished, &thumbnail.view,
                     [&](QNetworkReply* reply) {
                         // The network manager is shared, so the handler picks out the one reply
                         // it is for. The view is the connection's context object: the connection
                         // ends with it, and later tests do not call a handler whose locals are
                         // gone.
                         if (reply->url() == first)
                             thumbnail.view.setURL(second);
                     });
    thumbnail.show(first);
    QTRY_COMPARE_WITH_TIMEOUT(tv.requestsTo(kThumbnailPath).size(), 2, kEventTimeoutMs);

    QVERIFY(ThumbnailCache::find(first));
    QVERIFY(!thumbnail.view.loader().image());
    QVERIFY(thumbnail.view.loader().isFetching());
    QVERIFY(!clock.isWaiting());
}

void CachedThumbnailTest::cacheKeepsToItsBound() {
    FakeTV tv;
    QVERIFY(tv.listen());
    // 512 * 512 pixels of four bytes are exactly 1 MiB, so the cache's bound can be counted in
    // whole pictures. Twice as many as fit are inserted.
    const QImage mebibyte = filled(QSize(512, 512), Qt::green);
    QCOMPARE(mebibyte.sizeInBytes(), 1024 * 1024);
    QList<QUrl> urls;
    for (qsizetype i = 0; i < 2 * ThumbnailCache::kMaxBytes / mebibyte.sizeInBytes(); ++i) {
        urls.append(thumbnailUrl(tv));
        ThumbnailCache::insert(urls.last(), mebibyte);
    }
    QVERIFY(!ThumbnailCache::find(urls.first()));
    QVERIFY(ThumbnailCache::find(urls.last()));
    // The count has to match exactly: more would break the bound, and fewer would mean that
    // pictures were dropped while there was still room.
    const qsizetype kept = std::count_if(
        urls.begin(), urls.end(), [](const QUrl& url) { return bool(ThumbnailCache::find(url)); });
    QCOMPARE(kept, ThumbnailCache::kMaxBytes / mebibyte.sizeInBytes());
}

void CachedThumbnailTest::pictureFillsTheRoundedFrame() {
    // Wider than the view: filling it cuts the blue sides off, and only red shows.
    QImage wide = filled(QSize(400, 100), Qt::blue);
    // The temporary painter ends with this statement, before the image is encoded. Scaled to the
    // view's height, a view up to twice as wide as high shows at most the middle 200 of the 400
    // columns, and those are red.
    QPainter(&wide).fillRect(QRect(100, 0, 200, 100), Qt::red);
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, picture(wide));

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    QVERIFY(showsPicture(thumbnail, thumbnailUrl(tv)));

    const QImage shot = thumbnail.view.grab().toImage();
    saveScreenshot(shot, u"thumbnail-picture"_s);
    QCOMPARE(shot.size(), QSize(CachedThumbnailView::kWidth, CachedThumbnailView::kHeight));
    // One pixel in from the middle of three edges the picture must already show, so there is no
    // border. The corners are cut off by the rounding.
    const QRgb red = QColor(Qt::red).rgb();
    QCOMPARE(shot.pixel(1, shot.height() / 2), red);
    QCOMPARE(shot.pixel(shot.width() - 2, shot.height() / 2), red);
    QCOMPARE(shot.pixel(shot.width() / 2, 1), red);
    QVERIFY(shot.pixel(0, 0) != red);
    QVERIFY(shot.pixel(shot.width() - 1, shot.height() - 1) != red);
}

void CachedThumbnailTest::placeholderShowsWithoutAPicture() {
    FakeTV tv;
    QVERIFY(tv.listen());
    tv.setRoute("GET", kThumbnailPath, FakeReply::text(u"not found"_s, 404));

    ManualClock clock;
    ShownThumbnail thumbnail(clock);
    thumbnail.show(thumbnailUrl(tv));
    QTRY_VERIFY_WITH_TIMEOUT(clock.isWaiting(), kEventTimeoutMs);

    const QImage shot = thumbnail.view.grab().toImage();
    saveScreenshot(shot, u"thumbnail-placeholder"_s);
    const QColor background = QApplication::palette().color(QPalette::Window);
    // The grey frame darkens the window's ground a little, except at its rounded corners.
    QCOMPARE(QColor(shot.pixel(0, 0)), background);
    // Near the left edge at half height: clear of the rounded corners and outside the 20 by 20
    // area in the middle where the symbol is looked for.
    const QColor frame = shot.pixelColor(4, shot.height() / 2);
    QVERIFY(frame != background);
    QCOMPARE_LT(qAbs(frame.lightness() - background.lightness()), 40);
    // The film symbol stands on it, in the middle.
    QRect symbolArea(0, 0, 20, 20);
    symbolArea.moveCenter(shot.rect().center());
    QVERIFY(hasPixelOtherThan(shot.copy(symbolArea), frame));
}

QTEST_MAIN(CachedThumbnailTest)
#include "test_cached_thumbnail.moc"
