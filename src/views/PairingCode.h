#pragma once

#include <QString>

// What the pairing code field keeps of what was typed or pasted: the first three
// characters with the Unicode numeric property, the test the model's code check
// applies, counted by code point. "1a2b3c4" keeps "123".
QString sanitizedPairingCode(const QString& typed);
