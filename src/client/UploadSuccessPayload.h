#pragma once

#include <QString>
#include <optional>

class JsonObjectReader;

// The body of a successful upload.
struct UploadSuccessPayload {
    std::optional<QString> fileName; // the name under which the TV stored the file

    static UploadSuccessPayload fromJson(const JsonObjectReader& json);

    friend bool operator==(const UploadSuccessPayload&, const UploadSuccessPayload&) = default;
};
