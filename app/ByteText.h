#pragma once
// Texts of the records are bytes (folder names above all: a path on this
// platform is any byte string without a NUL), while the widgets hold
// UTF-16. Valid UTF-8 is shown as the characters it encodes; every byte
// that is not part of a valid sequence is carried as the lone surrogate
// U+DC80 + (byte - 0x80), which no valid UTF-8 can produce, so a text read
// back from a widget gives the very bytes it was shown from.

#include <QString>

#include <string>
#include <string_view>

namespace ByteText {

QString ToQString(std::string_view bytes);
std::string FromQString(const QString& text);

} // namespace ByteText
