/*
 * Turns a command-line text such as "refuse:413" into a scripted upload fault, and prints the list
 * of texts it accepts. One static table drives both directions: fromText() picks the row whose
 * keyword matches and lets its maker check the argument, while textForms() prints the same rows. A
 * new form therefore needs just a new row to be both read and listed.
 */
#include "TVUploadFault.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <limits>

namespace {

struct TextForm {
    QString keyword;
    QString argument; // empty: the form takes none
    QString meaning;
    // None when the argument does not fit.
    std::function<std::optional<TVUploadFault>(const QString& argument)> make;
};

// Text that is no whole number, is negative or overflows 64 bits gives none. Zero passes, so
// "close-at:0" is a valid form.
std::optional<qint64> count(const QString& text) {
    bool isNumber = false;
    const qint64 value = text.toLongLong(&isNumber);
    return isNumber && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// The delay is kept as an int, so a count above its maximum is refused here rather than cut short
// by the cast.
std::optional<int> milliseconds(const QString& text) {
    const std::optional<qint64> value = count(text);
    return value && *value <= std::numeric_limits<int>::max() ? std::optional<int>(int(*value))
                                                              : std::nullopt;
}

// Takes just the HTTP error range: 399 and 600 give none, 400 and 599 pass.
std::optional<int> errorStatus(const QString& text) {
    const std::optional<qint64> value = count(text);
    return value && *value >= 400 && *value <= 599 ? std::optional<int>(int(*value)) : std::nullopt;
}

// Passes an argument that did not fit on as none, so that the makers below need no check of their
// own.
template <typename Value, typename Make>
std::optional<TVUploadFault> madeFrom(std::optional<Value> argument, Make make) {
    return argument ? std::optional<TVUploadFault>(make(*argument)) : std::nullopt;
}

const QList<TextForm>& textFormList() {
    using Fault = TVUploadFault;
    static const QList<TextForm> forms = {
        {"close-at", "BYTES", "close the connection once BYTES of the body came",
         [](const QString& a) { return madeFrom(count(a), &Fault::closeAtByte); }},
        {"close-after-body", "", "store the file, then close without a reply",
         [](const QString&) { return Fault::closeAfterBody(); }},
        {"refuse", "STATUS", "answer STATUS (413, 507) before the body, read it and close",
         [](const QString& a) { return madeFrom(errorStatus(a), &Fault::refuseEarly); }},
        {"refuse-and-close", "STATUS", "answer STATUS before the body and close under it",
         [](const QString& a) { return madeFrom(errorStatus(a), &Fault::refuseEarlyAndClose); }},
        {"error-after-storing", "", "store the file, and yet answer 500",
         [](const QString&) { return Fault::errorAfterStoring(); }},
        {"stall", "", "store the file and never answer",
         [](const QString&) { return Fault::stall(); }},
        {"slow", "MS", "answer MS milliseconds after the body",
         [](const QString& a) { return madeFrom(milliseconds(a), &Fault::slowReply); }},
        {"store-as", "NAME", "store the file as NAME and report that",
         [](const QString& a) {
             // An empty name could not become a file, so "store-as:" is refused here.
             return a.isEmpty() ? std::nullopt : std::optional(Fault::storeAs(a));
         }},
        {"huge-reply", "BYTES", "answer with a JSON reply of BYTES bytes",
         [](const QString& a) { return madeFrom(count(a), &Fault::hugeReply); }},
        {"reply-name", "TEXT", "report TEXT, verbatim, as the stored name",
         [](const QString& a) { return Fault::replyFileName(a); }},
    };
    return forms;
}

} // namespace

std::optional<TVUploadFault> TVUploadFault::fromText(const QString& text) {
    // The split is at the first colon, so an argument may hold more of them: "reply-name:a:b"
    // reports "a:b".
    const qsizetype colon = text.indexOf(':');
    const QString keyword = colon < 0 ? text : text.first(colon);
    for (const TextForm& form : textFormList()) {
        // The colon must be there exactly when the form takes an argument: "refuse" and "stall:"
        // both match no row.
        if (form.keyword != keyword || form.argument.isEmpty() != (colon < 0))
            continue;
        return form.make(colon < 0 ? QString() : text.sliced(colon + 1));
    }
    return std::nullopt;
}

QString TVUploadFault::textForms() {
    QStringList lines;
    for (const TextForm& form : textFormList()) {
        const QString usage =
            form.argument.isEmpty() ? form.keyword : form.keyword + ':' + form.argument;
        // The negative width pads on the right, which lines up the meanings; the longest usage,
        // "refuse-and-close:STATUS", has 23 characters.
        lines.append(QStringLiteral("  %1  %2").arg(usage, -24).arg(form.meaning));
    }
    return lines.join('\n');
}
