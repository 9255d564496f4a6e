/*
 * Prepares text from elsewhere for labels and buttons so that it appears literally, without
 * markup, shortcuts or, where asked, line breaks.
 */
#include "views/PlainText.h"

#include <QLabel>

namespace {

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    // Unicode's next line, line separator and paragraph separator, which also break lines in
    // displayed text.
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString oneLineText(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c)) {
            line.append(c);
            continue;
        }
        // CR LF is one break.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        // Each break becomes its own space: "a\r\nb" gives "a b", while "a\n\nb" keeps two spaces.
        line.append(u' ');
    }
    return line;
}

void setPlainText(QLabel* label, const QString& text) {
    // The format is set first, because a label's default is to guess and treat text that looks
    // like HTML as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setOneLinePlainText(QLabel* label, const QString& text) {
    setPlainText(label, oneLineText(text));
}

QLabel* makePlainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    setPlainText(label, text);
    return label;
}

QString buttonText(const QString& text) {
    QString escaped = oneLineText(text);
    escaped.replace(u'\t', u' ');
    // A single ampersand would vanish and mark a shortcut key; "R&D" becomes "R&&D" and shows as
    // "R&D".
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}
