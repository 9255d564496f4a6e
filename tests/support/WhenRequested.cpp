/*
 * Listens for a request to one path and disconnects itself before reacting, so later requests pass
 * unnoticed.
 */
#include "support/WhenRequested.h"

#include "faketv/FakeTV.h"

#include <memory>

void whenRequested(FakeTV& tv, const QString& path, std::function<void()> react) {
    // Shared, because the lambda needs the connection that connect() returns only after the lambda
    // is made.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &tv, &FakeTV::requestReceived, &tv,
        [connection, path, react = std::move(react)](const RecordedRequest& request) {
            if (request.path != path)
                return;
            QObject::disconnect(*connection);
            react();
        });
}
