// Writes the XML section. Each element carries its E57 type in a "type"
// attribute; vector children are "vectorChild" elements; integers, scaled
// integers and floats hold their value as text and their limits as
// attributes; strings are CDATA, with "]]>" split over two sections.

#include "e57/E57Format.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"
#include "e57/XmlText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace e57 {
namespace {

// Escapes for attribute values, which attr always writes in double quotes, so the apostrophe needs
// no entity.
void appendEscaped(std::string& out, const std::string& s)
{
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

// Each "]]>" is cut after its "]]": "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>", and a reader
// joining the two sections gets "a]]>b" back. The next search starts at the '>', so a later "]]>"
// is split in the same way.
void appendCdata(std::string& out, const std::string& s)
{
    out += "<![CDATA[";
    size_t start = 0;
    for (size_t at = s.find("]]>"); at != std::string::npos; at = s.find("]]>", start)) {
        out.append(s, start, at + 2 - start);
        out += "]]><![CDATA[";
        start = at + 2;
    }
    out.append(s, start, std::string::npos);
    out += "]]>";
}

std::string intText(int64_t v) { return std::to_string(v); }

void attr(std::string& out, const char* name, const std::string& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

// Indents two spaces per level. Value and blob elements finish inside the switch; only structures,
// vectors and compressed vectors fall through to write children. A compressed vector writes its
// prototype and codecs, vector children are tagged vectorChild, and structure children carry their
// own names.
void writeElement(std::string& out, const std::string& tag, const NodeImpl& n, int depth)
{
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += '<' + tag;
    switch (n.type) {
    case TypeStructure: attr(out, "type", "Structure"); break;
    case TypeVector:
        attr(out, "type", "Vector");
        attr(out, "allowHeterogeneousChildren", n.allowHetero ? "1" : "0");
        break;
    case TypeCompressedVector:
        attr(out, "type", "CompressedVector");
        attr(out, "fileOffset", std::to_string(n.fileOffset));
        attr(out, "recordCount", std::to_string(n.recordCount));
        break;
    case TypeInteger:
        attr(out, "type", "Integer");
        attr(out, "minimum", intText(n.intMinimum));
        attr(out, "maximum", intText(n.intMaximum));
        out += '>' + intText(n.intValue) + "</" + tag + ">\n";
        return;
    case TypeScaledInteger:
        attr(out, "type", "ScaledInteger");
        attr(out, "minimum", intText(n.intMinimum));
        attr(out, "maximum", intText(n.intMaximum));
        attr(out, "scale", FormatDouble(n.scale, false));
        attr(out, "offset", FormatDouble(n.offset, false));
        out += '>' + intText(n.intValue) + "</" + tag + ">\n";
        return;
    case TypeFloat: {
        bool single = n.precision == PrecisionSingle;
        attr(out, "type", "Float");
        attr(out, "precision", single ? "single" : "double");
        attr(out, "minimum", FormatDouble(n.floatMinimum, single));
        attr(out, "maximum", FormatDouble(n.floatMaximum, single));
        out += '>' + FormatDouble(n.floatValue, single) + "</" + tag + ">\n";
        return;
    }
    case TypeString:
        attr(out, "type", "String");
        out += '>';
        appendCdata(out, n.text);
        out += "</" + tag + ">\n";
        return;
    case TypeBlob:
        attr(out, "type", "Blob");
        attr(out, "fileOffset", std::to_string(n.fileOffset));
        attr(out, "length", std::to_string(n.blobLength));
        out += "/>\n";
        return;
    }
    out += ">\n";
    if (n.type == TypeCompressedVector) {
        writeElement(out, "prototype", *n.prototype(), depth + 1);
        writeElement(out, "codecs", *n.codecs(), depth + 1);
    } else {
        for (const auto& c : n.children)
            writeElement(out, n.type == TypeVector ? "vectorChild" : c->name, *c, depth + 1);
    }
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += "</" + tag + ">\n";
}

} // namespace

// NaN and infinities get fixed words instead of to_chars' "nan" and "inf". With no precision
// given, scientific to_chars yields the shortest digits that read back exactly, whatever the
// locale. A single value is formatted as a float: for 0.1f widened to double this gives "1e-01",
// where double formatting would give "1.0000000149011612e-01".
std::string FormatDouble(double v, bool single)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "INF" : "-INF";
    char buf[64];
    // Shortest text that reads back to the same value: full precision.
    auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
                    : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return std::string(buf, r.ptr);
}

// The root is written directly as e57Root with the E57 namespace and one xmlns:prefix attribute
// per extension, in the given order; its children start at depth 1.
std::string WriteXml(const NodeImpl& root, const std::vector<std::pair<std::string, std::string>>& extensions)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e57Root";
    attr(out, "type", "Structure");
    attr(out, "xmlns", kE57Namespace);
    for (const auto& [prefix, uri] : extensions)
        attr(out, ("xmlns:" + prefix).c_str(), uri);
    out += ">\n";
    for (const auto& c : root.children)
        writeElement(out, c->name, *c, 1);
    out += "</e57Root>\n";
    return out;
}

} // namespace e57

namespace e57 {
namespace {

// Length of the well-formed UTF-8 sequence of an XML character at s[i], or 0.
size_t xmlCharLength(const std::string& s, size_t i)
{
    // Bytes past the end read as 0, which is no continuation byte, so a truncated sequence gives
    // 0.
    auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    unsigned c = byte(0);
    // In ASCII only tab, newline and 0x20 to 0x7E are accepted; other control bytes, carriage
    // return and DEL give 0.
    if (c < 0x80)
        return (c >= 0x20 || c == '\t' || c == '\n') && c != 0x7F ? 1 : 0;
    // The lead byte gives the length; 0x80 to 0xBF cannot start a sequence, and a lead above 0xF4
    // would encode past U+10FFFF.
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || c > 0xF4)
        return 0;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned b = byte(k);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Least code point for each length, which refuses overlong forms: C0 80 decodes to 0, below
    // 0x80, and gives 0, while C3 A9 decodes to 0xE9 and gives 2. Surrogates, U+FFFE and U+FFFF
    // are refused as well.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return n;
}

} // namespace

// A byte that starts no valid character becomes one replacement character and the scan moves on by
// a single byte, so "a\xFFb" with '?' gives "a?b" and a broken sequence is picked up again at the
// next byte.
std::string xmlCarriableText(const std::string& text, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = xmlCharLength(text, i);
        if (n == 0) {
            out += replacement;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

} // namespace e57
