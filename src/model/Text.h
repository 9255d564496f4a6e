#pragma once

#include <QString>

// Text rules that every comparison, sort and clean-up in the application shares,
// so that the library order, name matching and input checks never depend on the
// user's locale.
namespace text {

// Removes Unicode white space and line breaks (including U+0085, U+00A0, U+2028,
// U+2029 and U+3000) from both ends. Zero-width characters are not white space.
QString trimmed(const QString& value);

// The text without control (Cc) and format (Cf) characters, judged by code point. Format
// characters are invisible or change the direction of what follows (U+202E shows "gpj.exe" as
// "exe.jpg"), so a name that keeps them does not read as what it is. Broken surrogate pairs come
// back as U+FFFD.
QString withoutControlAndFormatCharacters(const QString& value);

// Locale-independent Unicode case mappings (full mappings: "ß" upper-cases to "SS").
QString lowercased(const QString& value);
QString uppercased(const QString& value);

// Whether needle occurs in haystack when letter case is ignored; canonically
// equivalent spellings (composed or decomposed accents) match each other.
bool containsIgnoringCase(const QString& haystack, const QString& needle);

// Orders the canonical composed (NFC) forms by Unicode scalar value: negative,
// zero or positive like strcmp. Canonically equivalent texts compare equal, and
// characters beyond U+FFFF order after every BMP character.
int compareScalars(const QString& a, const QString& b);

// Strict weak order for sorting by compareScalars.
bool precedes(const QString& a, const QString& b);

// The one test for a character of a pairing code: the Unicode numeric
// property (digits of any script, and other numbers such as "½"), by code point.
bool isNumeric(char32_t codePoint);

// Whether the character is a control or format character (Unicode Cc and Cf):
// NUL, ESC, line breaks, and the invisible characters that change the direction
// of the text around them (U+202E) or how it joins.
bool isControlOrFormat(char32_t codePoint);

// The most characters that messageLine() gives, an ellipsis included.
inline constexpr qsizetype kMessageLineLength = 200;

// Text from a TV, such as its error text, made fit for the one-line status: its
// first line, trimmed, without control and format characters, and when longer
// than kMessageLineLength characters cut to them with an ellipsis, never inside
// a surrogate pair. Empty when nothing is left.
QString messageLine(QStringView value);

} // namespace text
