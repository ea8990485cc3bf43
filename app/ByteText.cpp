/*
 * Converts record bytes to widget text and back so that the round trip gives the same bytes.
 * ToQString decodes each valid UTF-8 sequence with DecodeOne and stores it as one or two UTF-16
 * units, and turns every other byte into one escape unit, 0xDC00 plus the byte. FromQString
 * reverses this: it joins surrogate pairs, turns escape units back into their single byte and
 * re-encodes everything else with AppendUtf8.
 */
#include "app/ByteText.h"

#include <cstdint>

namespace ByteText {

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // + a byte from 0x80 to 0xFF
constexpr char32_t kReplacement = 0xFFFD;

// The length of the valid UTF-8 sequence at 'at' and its code point; 0 when
// the bytes there are not one (a stray continuation byte, a cut sequence,
// an overlong form, a surrogate, a value past U+10FFFF).
size_t DecodeOne(std::string_view bytes, size_t at, char32_t& codePoint)
{
    // The lambda reads relative to at; the caller keeps at below bytes.size(), and the length
    // check below guards the continuation bytes.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // ASCII is always a one-byte sequence and needs no further checks, so a byte that fails
    // decoding is never below 0x80.
    if (lead < 0x80)
        return codePoint = lead, 1;
    // smallest is the least value each length may encode; a value under it is an overlong form, so
    // C0 80 decodes to 0, which is below 0x80, and is rejected.
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, smallest = 0x10000;
    else
        return 0;
    if (at + length > bytes.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

QString ToQString(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t at = 0; at < bytes.size();) {
        char32_t c = 0;
        const size_t length = DecodeOne(bytes, at, c);
        if (length == 0) {
            // Only one byte is escaped per failure, and decoding resumes at the next byte: E2 41
            // gives the escape unit 0xDCE2 for E2 and then 'A'.
            text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<uint8_t>(bytes[at])));
            ++at;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair: U+1F600 gives v = 0xF600, a high unit
        // of 0xD83D and a low unit of 0xDE00.
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            text += QChar(static_cast<char16_t>(0xD800 + (v >> 10)));
            text += QChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            text += QChar(static_cast<char16_t>(c));
        }
        at += length;
    }
    return text;
}

std::string FromQString(const QString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // A high surrogate followed by a low one is a single character and is re-encoded as four
        // UTF-8 bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char16_t low = text[i + 1].unicode();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Escape units DC80 to DCFF give back their single byte: 0xDCE2 gives the byte E2.
        if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF)
            out += static_cast<char>(unit - kEscapeBase);
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            AppendUtf8(out, kReplacement); // a surrogate no byte text gives
        else
            AppendUtf8(out, unit);
    }
    return out;
}

} // namespace ByteText
