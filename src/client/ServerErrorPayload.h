#pragma once

#include <QString>
#include <optional>

class JsonObjectReader;

// The JSON body the TV may send with a failed status.
struct ServerErrorPayload {
    std::optional<bool> ok;
    std::optional<QString> error; // the text to show

    static ServerErrorPayload fromJson(const JsonObjectReader& json);

    friend bool operator==(const ServerErrorPayload&, const ServerErrorPayload&) = default;
};
