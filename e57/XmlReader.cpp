// Parses the XML section with expat into the element tree. Namespace
// processing is off: the root's "xmlns:prefix" attributes are read as the
// file's extensions and "prefix:name" element names are kept whole (extension
// URIs may hold blanks, which expat's namespace mode would refuse). A DOCTYPE
// or entity declaration stops the parse, so no entity is ever expanded.

#include "e57/Common.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"
#include "e57/XmlText.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace e57 {
namespace {

// Bounds the stack of open elements: start refuses a 257th nesting level, so a deeply nested
// document fails instead of growing the stack without limit.
constexpr size_t kMaxDepth = 256;

// One open element: its node, its tag as written in the XML, and the character data gathered for
// it so far, which expat may deliver in several pieces.
struct Frame {
    std::shared_ptr<NodeImpl> node;
    std::string tag;
    std::string text;
};

// Driven by expat's callbacks: onStart and onEnd push and pop Frames while the tree grows under
// m_root, and any error is stored by fail so that parse can throw it after XML_Parse has returned.
class Parser {
public:
    Parser(const std::shared_ptr<ImageFileImpl>& file) : m_file(file) {}
    std::shared_ptr<NodeImpl> parse(const std::string& xml);

private:
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** atts);
    static void XMLCALL onEnd(void* self, const XML_Char* name);
    static void XMLCALL onText(void* self, const XML_Char* s, int len);
    static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
    static void XMLCALL onEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*);

    void start(const std::string& tag, const XML_Char** atts);
    void end();
    void fail(ErrorCode code, const std::string& context);
    std::shared_ptr<NodeImpl> makeNode(const std::string& tag, const XML_Char** atts);
    void attachToParent(Frame& parent, const std::string& tag, const std::shared_ptr<NodeImpl>& child);
    void finishValue(Frame& f);

    std::shared_ptr<ImageFileImpl> m_file;
    XML_Parser m_parser = nullptr;
    std::vector<Frame> m_stack;
    std::shared_ptr<NodeImpl> m_root;
    // Set by the first call to fail only; once set, the element callbacks return at once and
    // m_code and m_context keep that first error.
    bool m_failed = false;
    ErrorCode m_code = Success;
    std::string m_context;
};

// atts alternates names and values and ends with a null pointer; the first value whose name
// matches is returned, or null when none does.
const char* findAttr(const XML_Char** atts, const char* name)
{
    for (size_t i = 0; atts[i]; i += 2)
        if (std::strcmp(atts[i], name) == 0)
            return atts[i + 1];
    return nullptr;
}

// Cuts blanks, tabs, carriage returns and newlines from both ends: "  ab\n" gives "ab", and text
// made only of them gives "".
std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// from_chars takes no leading '+', so one is dropped first: " +12 " becomes "12" and parses as 12.
// The whole trimmed text must be consumed and must not be empty; a value outside int64 fails
// through ec.
bool parseInt(const std::string& text, int64_t& v)
{
    std::string t = trim(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// No '+' is stripped here, so "+5" fails, and so does "-5", since from_chars accepts no minus sign
// for unsigned types.
bool parseUint(const std::string& text, uint64_t& v)
{
    std::string t = trim(text);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// As parseInt, but for doubles in from_chars' general format, which also reads forms such as "inf"
// and "nan".
bool parseDouble(const std::string& text, double& v)
{
    std::string t = trim(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// The nearest single-precision value, widened back.
double toSingle(double v)
{
    // The volatile float store makes the value really pass through single precision.
    volatile float narrowed = static_cast<float>(v);
    return narrowed;
}

} // namespace

// Only the first error is kept; XML_StopParser then makes the pending XML_Parse call return an
// error, which parse sets aside in favour of the stored code.
void Parser::fail(ErrorCode code, const std::string& context)
{
    if (!m_failed) {
        m_failed = true;
        m_code = code;
        m_context = context;
        XML_StopParser(m_parser, XML_FALSE);
    }
}

// Exceptions from start are turned into a stored failure here rather than left to unwind through
// expat's C frames; anything other than an E57Exception becomes ErrorBadXMLFormat with its message
// as the reason.
void XMLCALL Parser::onStart(void* self, const XML_Char* name, const XML_Char** atts)
{
    auto* p = static_cast<Parser*>(self);
    if (p->m_failed)
        return;
    try {
        p->start(name, atts);
    } catch (const E57Exception& e) {
        p->fail(e.errorCode(), e.context());
    } catch (const std::exception& e) {
        p->fail(ErrorBadXMLFormat, std::string("reason=") + e.what());
    }
}

// After a failure end is never run, so frames are neither finished nor popped past the error.
void XMLCALL Parser::onEnd(void* self, const XML_Char*)
{
    auto* p = static_cast<Parser*>(self);
    if (p->m_failed)
        return;
    try {
        p->end();
    } catch (const E57Exception& e) {
        p->fail(e.errorCode(), e.context());
    } catch (const std::exception& e) {
        p->fail(ErrorBadXMLFormat, std::string("reason=") + e.what());
    }
}

// Only integer, scaled integer, float and string elements keep their text; whitespace between the
// children of containers is dropped. The size check comes before the append, so one element's text
// never exceeds 2^30 bytes.
void XMLCALL Parser::onText(void* self, const XML_Char* s, int len)
{
    auto* p = static_cast<Parser*>(self);
    if (p->m_failed || p->m_stack.empty())
        return;
    Frame& f = p->m_stack.back();
    NodeType t = f.node->type;
    if (t == TypeInteger || t == TypeScaledInteger || t == TypeFloat || t == TypeString) {
        if (f.text.size() + static_cast<size_t>(len) > (size_t(1) << 30))
            p->fail(ErrorBadXMLFormat, kv("element", f.tag) + "reason=text too long");
        else
            f.text.append(s, static_cast<size_t>(len));
    }
}

// Any DOCTYPE, even one with no declarations, fails the parse as soon as expat reports its start.
void XMLCALL Parser::onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Parser*>(self)->fail(ErrorBadXMLFormat, "reason=DOCTYPE not allowed");
}

void XMLCALL Parser::onEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                              const XML_Char*, const XML_Char*)
{
    static_cast<Parser*>(self)->fail(ErrorBadXMLFormat, "reason=entity declarations not allowed");
}

// The type attribute picks the node kind. Attributes not required below may be absent and leave
// the NodeImpl defaults; one that is present but does not parse throws through bad.
std::shared_ptr<NodeImpl> Parser::makeNode(const std::string& tag, const XML_Char** atts)
{
    const char* type = findAttr(atts, "type");
    if (!type)
        E57_THROW(ErrorBadXMLFormat, kv("element", tag) + "reason=no type attribute");
    std::string t = type;
    auto bad = [&](const char* what) {
        E57_THROW(ErrorBadXMLFormat, kv("element", tag) + kv("attribute", what) + "reason=bad value");
    };
    std::shared_ptr<NodeImpl> n;
    if (t == "Structure") {
        n = std::make_shared<NodeImpl>(TypeStructure, m_file);
    } else if (t == "Vector") {
        n = std::make_shared<NodeImpl>(TypeVector, m_file);
        // Absent means 0, so heterogeneous children are then refused; only 0 or 1, after trimming
        // and with an optional '+', is accepted.
        const char* h = findAttr(atts, "allowHeterogeneousChildren");
        int64_t v = 0;
        if (h && (!parseInt(h, v) || v < 0 || v > 1))
            bad("allowHeterogeneousChildren");
        n->allowHetero = v == 1;
    } else if (t == "CompressedVector") {
        n = std::make_shared<NodeImpl>(TypeCompressedVector, m_file);
        // fileOffset is required; recordCount may be missing.
        const char* off = findAttr(atts, "fileOffset");
        const char* cnt = findAttr(atts, "recordCount");
        if (!off || !parseUint(off, n->fileOffset))
            bad("fileOffset");
        if (cnt && !parseUint(cnt, n->recordCount))
            bad("recordCount");
        n->hasSection = true;
    } else if (t == "Integer" || t == "ScaledInteger") {
        n = std::make_shared<NodeImpl>(t == "Integer" ? TypeInteger : TypeScaledInteger, m_file);
        const char* mn = findAttr(atts, "minimum");
        const char* mx = findAttr(atts, "maximum");
        if (mn && !parseInt(mn, n->intMinimum))
            bad("minimum");
        if (mx && !parseInt(mx, n->intMaximum))
            bad("maximum");
        // Checked after both limits are read, so a file giving only one limit is tested against
        // the default of the other.
        if (n->intMinimum > n->intMaximum)
            E57_THROW(ErrorValueOutOfBounds, kv("element", tag) + "reason=minimum above maximum");
        if (t == "ScaledInteger") {
            const char* sc = findAttr(atts, "scale");
            const char* of = findAttr(atts, "offset");
            if (sc && (!parseDouble(sc, n->scale) || n->scale == 0.0 || !std::isfinite(n->scale)))
                bad("scale");
            if (of && (!parseDouble(of, n->offset) || !std::isfinite(n->offset)))
                bad("offset");
        }
    } else if (t == "Float") {
        n = std::make_shared<NodeImpl>(TypeFloat, m_file);
        const char* pr = findAttr(atts, "precision");
        // Single precision first sets the limits to plus and minus FLT_MAX, and the minimum and
        // maximum attributes read next override them; absent precision or "double" keeps the
        // defaults.
        if (pr && std::strcmp(pr, "single") == 0) {
            n->precision = PrecisionSingle;
            n->floatMinimum = -FLT_MAX;
            n->floatMaximum = FLT_MAX;
        } else if (pr && std::strcmp(pr, "double") != 0) {
            bad("precision");
        }
        const char* mn = findAttr(atts, "minimum");
        const char* mx = findAttr(atts, "maximum");
        if (mn && !parseDouble(mn, n->floatMinimum))
            bad("minimum");
        if (mx && !parseDouble(mx, n->floatMaximum))
            bad("maximum");
        // Written negated so that a NaN limit also fails.
        if (!(n->floatMinimum <= n->floatMaximum))
            E57_THROW(ErrorValueOutOfBounds, kv("element", tag) + "reason=minimum above maximum");
    } else if (t == "String") {
        n = std::make_shared<NodeImpl>(TypeString, m_file);
    } else if (t == "Blob") {
        n = std::make_shared<NodeImpl>(TypeBlob, m_file);
        // A blob needs both its file offset and its length.
        const char* off = findAttr(atts, "fileOffset");
        const char* len = findAttr(atts, "length");
        if (!off || !parseUint(off, n->fileOffset))
            bad("fileOffset");
        if (!len || !parseUint(len, n->blobLength))
            bad("length");
    } else {
        E57_THROW(ErrorBadXMLFormat, kv("element", tag) + kv("type", t) + "reason=unknown type");
    }
    return n;
}

// Names the child by the parent's kind: structures use the tag itself, vectors the child's
// position, compressed vectors the slot name.
void Parser::attachToParent(Frame& parent, const std::string& tag, const std::shared_ptr<NodeImpl>& child)
{
    NodeImpl& p = *parent.node;
    child->parent = p.weak_from_this();
    if (p.type == TypeStructure) {
        // A prefixed name must use a prefix declared in the root's xmlns attributes, which start
        // registered before any child arrived.
        if (!isValidElementName(tag))
            E57_THROW(ErrorBadXMLFormat, kv("element", tag) + "reason=bad element name");
        size_t colon = tag.find(':');
        if (colon != std::string::npos && !m_file->lookupPrefix(tag.substr(0, colon), nullptr))
            E57_THROW(ErrorBadXMLFormat, kv("element", tag) + "reason=undeclared prefix");
        if (p.childByName(tag))
            E57_THROW(ErrorBadXMLFormat, kv("element", tag) + "reason=duplicate element");
        child->name = tag;
    } else if (p.type == TypeVector) {
        if (tag != "vectorChild")
            E57_THROW(ErrorBadXMLFormat, kv("element", tag) + "reason=vector child not named vectorChild");
        // Homogeneity is checked against the first child's type only, which every later child has
        // already matched.
        if (!p.allowHetero && !p.children.empty() && p.children[0]->type != child->type)
            E57_THROW(ErrorHomogeneousViolation, kv("element", parent.tag));
        // Children are named by position: the third vectorChild is named "2".
        child->name = std::to_string(p.children.size());
    } else if (p.type == TypeCompressedVector) {
        // children was sized to two when the compressed vector started, so slot 0 holds prototype
        // and slot 1 codecs. Any other tag maps to 2 and a repeated one finds its slot filled;
        // both throw. The early return skips the push_back below, which would add a third entry.
        size_t slot = tag == "prototype" ? 0 : tag == "codecs" ? 1 : 2;
        if (slot == 2 || p.children[slot])
            E57_THROW(ErrorBadXMLFormat, kv("element", tag) + "reason=unexpected child of a compressed vector");
        if (slot == 1 && child->type != TypeVector)
            E57_THROW(ErrorBadCodecs, kv("element", parent.tag) + "reason=codecs is not a vector");
        child->name = tag;
        p.children[slot] = child;
        return;
    } else {
        E57_THROW(ErrorBadXMLFormat, kv("element", parent.tag) + "reason=element cannot hold children");
    }
    p.children.push_back(child);
}

void Parser::start(const std::string& tag, const XML_Char** atts)
{
    if (m_stack.size() >= kMaxDepth)
        E57_THROW(ErrorBadXMLFormat, "reason=elements nested too deeply");
    // m_root is set whenever a frame is open, so this holds only if that rule was broken.
    if (!m_root && !m_stack.empty())
        E57_THROW(ErrorInternal, "");
    // After the root has closed, a further top-level element would otherwise become a second root.
    if (m_stack.empty() && m_root)
        E57_THROW(ErrorBadXMLFormat, "reason=second root element");
    if (m_stack.empty()) {
        if (tag != "e57Root")
            E57_THROW(ErrorBadXMLFormat, kv("element", tag) + "reason=root is not e57Root");
        // The namespace must equal kE57Namespace exactly. The xmlns:prefix attributes are recorded
        // before any child, so attachToParent can check element prefixes against them, and a
        // prefix seen twice throws.
        const char* ns = findAttr(atts, "xmlns");
        if (!ns || std::strcmp(ns, kE57Namespace) != 0)
            E57_THROW(ErrorBadXMLFormat, "reason=root lacks the E57 namespace");
        for (size_t i = 0; atts[i]; i += 2) {
            if (std::strncmp(atts[i], "xmlns:", 6) != 0)
                continue;
            std::string prefix = atts[i] + 6;
            if (m_file->lookupPrefix(prefix, nullptr))
                E57_THROW(ErrorDuplicateNamespacePrefix, kv("prefix", prefix));
            m_file->extensions.emplace_back(prefix, atts[i + 1]);
        }
    }
    auto n = makeNode(tag, atts);
    // Sized before the node's own children arrive, since attachToParent writes into these two
    // slots.
    if (n->type == TypeCompressedVector)
        n->children.resize(2);
    if (m_stack.empty()) {
        if (n->type != TypeStructure)
            E57_THROW(ErrorBadXMLFormat, "reason=root is not a structure");
        n->isRootNode = true;
        m_root = n;
    } else {
        attachToParent(m_stack.back(), tag, n);
    }
    // The frame is pushed only after the node is attached, so a failed attach leaves the stack
    // unchanged.
    m_stack.push_back(Frame{n, tag, {}});
}

// Runs at the closing tag, when all of the element's text has arrived.
void Parser::finishValue(Frame& f)
{
    NodeImpl& n = *f.node;
    std::string t = trim(f.text);
    switch (n.type) {
    case TypeInteger:
    case TypeScaledInteger:
        if (t.empty())
            n.intValue = 0;
        else if (!parseInt(t, n.intValue))
            E57_THROW(ErrorBadXMLFormat, kv("element", f.tag) + "reason=bad integer");
        // An empty value means 0, which may lie outside the limits of a
        // prototype field; only a stated value must respect them.
        if (!t.empty() && (n.intValue < n.intMinimum || n.intValue > n.intMaximum))
            E57_THROW(ErrorValueOutOfBounds, kv("element", f.tag) + kv("value", t));
        break;
    case TypeFloat:
        if (t.empty())
            n.floatValue = 0.0;
        else if (!parseDouble(t, n.floatValue))
            E57_THROW(ErrorBadXMLFormat, kv("element", f.tag) + "reason=bad number");
        // The value and both limits are rounded to the nearest float, so a value written with more
        // digits than single precision holds is stored as that float.
        if (n.precision == PrecisionSingle) {
            n.floatValue = toSingle(n.floatValue);
            n.floatMinimum = toSingle(n.floatMinimum);
            n.floatMaximum = toSingle(n.floatMaximum);
        }
        break;
    // The untrimmed text is kept, so blanks at either end of a string survive.
    case TypeString: n.text = f.text; break;
    case TypeCompressedVector:
        if (!n.children[0])
            E57_THROW(ErrorBadPrototype, kv("element", f.tag) + "reason=no prototype");
        // A missing codecs element becomes an empty heterogeneous vector named codecs, so both
        // slots are filled after the closing tag.
        if (!n.children[1]) {
            n.children[1] = std::make_shared<NodeImpl>(TypeVector, m_file);
            n.children[1]->allowHetero = true;
            n.children[1]->name = "codecs";
            n.children[1]->parent = n.weak_from_this();
        }
        break;
    default: break;
    }
}

void Parser::end()
{
    // finishValue reads the frame, so it must run before the pop.
    finishValue(m_stack.back());
    m_stack.pop_back();
}

std::shared_ptr<NodeImpl> Parser::parse(const std::string& xml)
{
    m_parser = XML_ParserCreate("UTF-8");
    if (!m_parser)
        E57_THROW(ErrorXMLParser, kv("fileName", m_file->fileName) + "reason=parser not created");
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, onStart, onEnd);
    XML_SetCharacterDataHandler(m_parser, onText);
    XML_SetStartDoctypeDeclHandler(m_parser, onDoctype);
    XML_SetEntityDeclHandler(m_parser, onEntity);
    XML_Status status = XML_STATUS_OK;
    // expat takes int lengths: feed large sections in pieces.
    constexpr size_t kPiece = size_t(1) << 24;
    // Pieces of 2^24 bytes each fit in an int. A 40,000,000-byte section takes three calls, the
    // third of 6,445,568 bytes marked final; an empty one gives a single final call of length 0.
    // The loop ends early on an error status or a stored failure.
    for (size_t at = 0; status == XML_STATUS_OK && !m_failed; at += kPiece) {
        size_t n = std::min(kPiece, xml.size() - at);
        bool last = at + n >= xml.size();
        status = XML_Parse(m_parser, xml.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        if (last)
            break;
    }
    std::string why;
    // expat's line and message are taken before the parser is freed, and only when the failure was
    // expat's own, since a stop from fail also yields an error status.
    if (status != XML_STATUS_OK && !m_failed)
        why = kv("line", static_cast<unsigned long>(XML_GetCurrentLineNumber(m_parser))) +
              kv("reason", XML_ErrorString(XML_GetErrorCode(m_parser)));
    XML_ParserFree(m_parser);
    m_parser = nullptr;
    // A stored failure outranks expat's error; a document that ends before its root closes is
    // checked last.
    if (m_failed)
        E57_THROW(m_code, kv("fileName", m_file->fileName) + m_context);
    if (!why.empty())
        E57_THROW(ErrorXMLParser, kv("fileName", m_file->fileName) + why);
    if (!m_root || !m_stack.empty())
        E57_THROW(ErrorBadXMLFormat, kv("fileName", m_file->fileName) + "reason=no complete root element");
    return m_root;
}

// Each call builds its own Parser, so no state carries from one section to the next.
std::shared_ptr<NodeImpl> ParseXml(const std::string& xml, const std::shared_ptr<ImageFileImpl>& file)
{
    Parser p(file);
    return p.parse(xml);
}

} // namespace e57
