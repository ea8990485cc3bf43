// The element tree: path handling, attaching children, and the node handles.

#include "e57/Common.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace e57 {
namespace {

// ASCII letters and any UTF-8 byte start a name; the classic locale's
// classification is not used so that names never depend on the locale.
bool isNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
// Adds digits, '-' and '.' to the start set. ':' is in neither set, so isNcName fails on any colon
// and only isValidElementName may split one off.
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Needs a non-empty string whose first byte can start a name and whose every byte is a name byte.
// For example, "a1" passes, while "1a" and "" fail.
bool isNcName(const std::string& s)
{
    if (s.empty() || !isNameStart(static_cast<unsigned char>(s[0])))
        return false;
    for (unsigned char c : s)
        if (!isNameChar(c))
            return false;
    return true;
}

// The 18-digit cap keeps every accepted index below 10^18, so std::stoull in childByName cannot
// overflow. Leading zeros pass, so "007" names index 7.
bool isIndex(const std::string& s)
{
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Used only to build error text. An out-of-enum value falls through to "?".
const char* typeName(NodeType t)
{
    switch (t) {
    case TypeStructure: return "Structure";
    case TypeVector: return "Vector";
    case TypeCompressedVector: return "CompressedVector";
    case TypeInteger: return "Integer";
    case TypeScaledInteger: return "ScaledInteger";
    case TypeFloat: return "Float";
    case TypeString: return "String";
    case TypeBlob: return "Blob";
    }
    return "?";
}

// Fails unless the ImageFile handle has an implementation and the file is open. The new node keeps
// only a weak link to that file.
std::shared_ptr<NodeImpl> newNode(NodeType t, const ImageFile& f)
{
    const auto& file = Access::impl(f);
    if (!file)
        E57_THROW(ErrorImageFileNotOpen, "");
    file->checkOpen("create a node");
    return std::make_shared<NodeImpl>(t, file);
}

} // namespace

// Splits at the first colon only. A second colon stays in the local part and fails there, so
// "a:b:c" is rejected, and so are ":x" and "x:" because of the empty half.
bool isValidElementName(const std::string& name)
{
    size_t colon = name.find(':');
    if (colon == std::string::npos)
        return isNcName(name);
    return isNcName(name.substr(0, colon)) && isNcName(name.substr(colon + 1));
}

std::vector<std::string> splitPath(const std::string& path, bool& absolute)
{
    absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> names;
    size_t start = absolute ? 1 : 0;
    if (path.empty())
        E57_THROW(ErrorBadPathName, kv("pathName", path));
    // Runs while start <= size, so a trailing slash ("a/") yields one final empty name. That empty
    // name is rejected, just as "a//b" is. The only exempt empty name is the one after the lone
    // "/", which gives an empty list.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string name = path.substr(start, slash - start);
        if (name.empty() && !(absolute && path.size() == 1))
            E57_THROW(ErrorBadPathName, kv("pathName", path));
        if (!name.empty()) {
            // Each piece must be an element name or a decimal index. Whether it exists in the tree
            // is decided later by childByName.
            if (!isValidElementName(name) && !isIndex(name))
                E57_THROW(ErrorBadPathName, kv("pathName", path) + kv("elementName", name));
            names.push_back(std::move(name));
        }
        start = slash + 1;
    }
    return names;
}

// The node holds only a weak link, so a file whose implementation is gone makes every operation
// needing it throw here, with the node's path.
std::shared_ptr<ImageFileImpl> NodeImpl::lockFile() const
{
    auto f = file.lock();
    if (!f)
        E57_THROW(ErrorImageFileNotOpen, kv("pathName", pathName()));
    return f;
}

std::shared_ptr<NodeImpl> NodeImpl::childByName(const std::string& n) const
{
    // A structure is searched linearly by element name. A vector is addressed only by decimal
    // position. A compressed vector answers only "prototype" and "codecs", which index children 0
    // and 1 directly.
    if (type == TypeStructure) {
        for (const auto& c : children)
            if (c->name == n)
                return c;
        return nullptr;
    }
    if ((type == TypeVector) && isIndex(n)) {
        // isIndex limits n to 18 digits, so this conversion always fits.
        uint64_t i = std::stoull(n);
        return i < children.size() ? children[i] : nullptr;
    }
    if (type == TypeCompressedVector && (n == "prototype" || n == "codecs"))
        return n == "prototype" ? children[0] : children[1];
    return nullptr;
}

// Climbs weak parent links to the topmost node. For a subtree not yet attached, this is the
// subtree's top rather than the file root, so absolute paths resolve inside that subtree.
std::shared_ptr<NodeImpl> NodeImpl::rootOf()
{
    auto n = shared_from_this();
    while (auto p = n->parent.lock())
        n = p;
    return n;
}

bool NodeImpl::isAttached() const
{
    const NodeImpl* n = this;
    // Holds each parent alive while the raw pointer n points into it. Without it, the parent could
    // be freed between steps.
    std::shared_ptr<NodeImpl> hold;
    while (!n->isRootNode) {
        hold = n->parent.lock();
        if (!hold)
            return false;
        n = hold.get();
    }
    return true;
}

std::string NodeImpl::pathName() const
{
    if (isRootNode)
        return "/";
    std::string path = name;
    auto p = parent.lock();
    while (p && !p->isRootNode) {
        path = p->name + "/" + path;
        p = p->parent.lock();
    }
    // A leading "/" is added only when the climb ended at the root, because p is non-null only if
    // the loop stopped on the root.
    return p ? "/" + path : path;
}

std::shared_ptr<NodeImpl> NodeImpl::lookup(const std::string& path)
{
    bool absolute = false;
    std::vector<std::string> names = splitPath(path, absolute);
    // An empty name list (path "/") returns the starting node itself. A missing child gives null,
    // while malformed syntax has already thrown in splitPath.
    std::shared_ptr<NodeImpl> n = absolute ? rootOf() : shared_from_this();
    for (const auto& name : names) {
        n = n->childByName(name);
        if (!n)
            return nullptr;
    }
    return n;
}

void NodeImpl::attach(const std::string& childName, const std::shared_ptr<NodeImpl>& child)
{
    auto f = lockFile();
    f->checkWritable("attach a node");
    // The child must be non-null, not a root and without a parent. Since a child has exactly one
    // owning parent, a node already placed elsewhere is refused.
    if (!child || child->isRootNode || !child->parent.expired())
        E57_THROW(ErrorAlreadyHasParent, kv("pathName", pathName()) + kv("elementName", childName));
    if (child->file.lock() != f)
        E57_THROW(ErrorDifferentDestImageFile, kv("pathName", pathName()) + kv("elementName", childName));
    // Walks from this node to its top. If the parentless child is this node or its top ancestor,
    // attaching would make a loop of owning pointers.
    for (auto p = shared_from_this(); p; p = p->parent.lock())
        if (p == child)
            E57_THROW(ErrorAlreadyHasParent, kv("elementName", childName) + "reason=would make a cycle");
    if (type == TypeStructure) {
        if (!isValidElementName(childName))
            E57_THROW(ErrorBadPathName, kv("elementName", childName));
        size_t colon = childName.find(':');
        // A prefixed name needs its prefix declared in the file's extensions. Passing nullptr asks
        // only whether the prefix exists.
        if (colon != std::string::npos && !f->lookupPrefix(childName.substr(0, colon), nullptr))
            E57_THROW(ErrorBadPathName, kv("elementName", childName) + "reason=undeclared extension prefix");
        if (childByName(childName))
            E57_THROW(ErrorSetTwice, kv("pathName", pathName()) + kv("elementName", childName));
    } else if (type == TypeVector) {
        // Compares only with the first child. Every earlier append passed this same test, so all
        // children of a homogeneous vector share one type.
        if (!allowHetero && !children.empty() && children[0]->type != child->type)
            E57_THROW(ErrorHomogeneousViolation, kv("pathName", pathName()) + kv("type", typeName(child->type)));
    } else {
        E57_THROW(ErrorBadAPIArgument, kv("pathName", pathName()) + "reason=element cannot hold children");
    }
    // The links are set only after every check has passed, so a failed attach leaves both nodes
    // unchanged. The parent link is weak; the children vector owns the child.
    child->parent = weak_from_this();
    child->name = childName;
    children.push_back(child);
}

// ---- Node -------------------------------------------------------------

Node::Node(const Node& n, NodeType wanted) : m_impl(n.m_impl)
{
    // Checked downcast: a null handle or a different node type throws, naming both the actual and
    // the wanted type.
    if (!m_impl || m_impl->type != wanted)
        E57_THROW(ErrorBadNodeDowncast, kv("pathName", m_impl ? m_impl->pathName() : std::string()) +
                                            kv("type", m_impl ? typeName(m_impl->type) : "none") +
                                            kv("wanted", typeName(wanted)));
}

NodeType Node::type() const { return m_impl->type; }
bool Node::isRoot() const { return m_impl->isRootNode; }
std::string Node::pathName() const { return m_impl->pathName(); }
// The root has no element name, so "" is returned for it.
std::string Node::elementName() const { return m_impl->isRootNode ? "" : m_impl->name; }
bool Node::isAttached() const { return m_impl->isAttached(); }
ImageFile Node::destImageFile() const { return Access::file(m_impl->lockFile()); }

Node Node::parent() const
{
    auto p = m_impl->parent.lock();
    // A node with no parent (the root or a detached top) returns itself.
    return Access::node(p ? p : m_impl);
}

// ---- StructureNode ------------------------------------------------------

StructureNode::StructureNode(const ImageFile& f) : Node(newNode(TypeStructure, f)) {}
StructureNode::StructureNode(const Node& n) : Node(n, TypeStructure) {}
int64_t StructureNode::childCount() const { return static_cast<int64_t>(m_impl->children.size()); }
bool StructureNode::isDefined(const std::string& path) const { return m_impl->lookup(path) != nullptr; }

Node StructureNode::get(int64_t index) const
{
    // Rejects negatives explicitly before the unsigned index is used.
    if (index < 0 || index >= childCount())
        E57_THROW(ErrorChildIndexOutOfBounds, kv("pathName", pathName()) + kv("index", static_cast<long long>(index)));
    return Access::node(m_impl->children[static_cast<size_t>(index)]);
}

Node StructureNode::get(const std::string& path) const
{
    auto n = m_impl->lookup(path);
    if (!n)
        E57_THROW(ErrorPathUndefined, kv("pathName", pathName()) + kv("path", path));
    return Access::node(n);
}

void StructureNode::set(const std::string& path, const Node& n)
{
    bool absolute = false;
    std::vector<std::string> names = splitPath(path, absolute);
    // "/" splits to no names and has nothing to set, so it is rejected.
    if (names.empty())
        E57_THROW(ErrorBadPathName, kv("pathName", path));
    std::shared_ptr<NodeImpl> at = absolute ? m_impl->rootOf() : m_impl;
    // Walks every name but the last. Each intermediate element must already exist, because set
    // never creates them.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        at = at->childByName(names[i]);
        if (!at)
            E57_THROW(ErrorPathUndefined, kv("pathName", path));
    }
    // Needed because attach would accept a vector parent without checking the name. Without this
    // check, set("v/x") would append under a vector.
    if (at->type != TypeStructure)
        E57_THROW(ErrorBadPathName, kv("pathName", path) + "reason=parent is not a structure");
    at->attach(names.back(), Access::impl(n));
}

// ---- VectorNode --------------------------------------------------------

VectorNode::VectorNode(const ImageFile& f, bool allowHeteroChildren) : Node(newNode(TypeVector, f))
{
    // Read by attach. When true, children of differing types are allowed.
    m_impl->allowHetero = allowHeteroChildren;
}
VectorNode::VectorNode(const Node& n) : Node(n, TypeVector) {}
bool VectorNode::allowHeteroChildren() const { return m_impl->allowHetero; }
int64_t VectorNode::childCount() const { return static_cast<int64_t>(m_impl->children.size()); }
bool VectorNode::isDefined(const std::string& path) const { return m_impl->lookup(path) != nullptr; }

Node VectorNode::get(int64_t index) const
{
    if (index < 0 || index >= childCount())
        E57_THROW(ErrorChildIndexOutOfBounds, kv("pathName", pathName()) + kv("index", static_cast<long long>(index)));
    return Access::node(m_impl->children[static_cast<size_t>(index)]);
}

Node VectorNode::get(const std::string& path) const
{
    auto n = m_impl->lookup(path);
    if (!n)
        E57_THROW(ErrorPathUndefined, kv("pathName", pathName()) + kv("path", path));
    return Access::node(n);
}

// The child is named by the current count, so names "0", "1", … always equal positions. Vector
// lookup nonetheless goes by position, not by this name.
void VectorNode::append(const Node& n) { m_impl->attach(std::to_string(m_impl->children.size()), Access::impl(n)); }

// ---- terminal nodes ----------------------------------------------------

IntegerNode::IntegerNode(const ImageFile& f, int64_t value, int64_t minimum, int64_t maximum)
    : Node(newNode(TypeInteger, f))
{
    // Requires minimum <= value <= maximum. Equal bounds allow exactly one value.
    if (minimum > maximum || value < minimum || value > maximum)
        E57_THROW(ErrorValueOutOfBounds, kv("value", static_cast<long long>(value)) +
                                             kv("minimum", static_cast<long long>(minimum)) +
                                             kv("maximum", static_cast<long long>(maximum)));
    m_impl->intValue = value;
    m_impl->intMinimum = minimum;
    m_impl->intMaximum = maximum;
}
IntegerNode::IntegerNode(const Node& n) : Node(n, TypeInteger) {}
int64_t IntegerNode::value() const { return m_impl->intValue; }
int64_t IntegerNode::minimum() const { return m_impl->intMinimum; }
int64_t IntegerNode::maximum() const { return m_impl->intMaximum; }

ScaledIntegerNode::ScaledIntegerNode(const ImageFile& f, int64_t rawValue, int64_t minimum, int64_t maximum,
                                     double scale, double offset)
    : Node(newNode(TypeScaledInteger, f))
{
    if (minimum > maximum || rawValue < minimum || rawValue > maximum)
        E57_THROW(ErrorValueOutOfBounds, kv("rawValue", static_cast<long long>(rawValue)) +
                                             kv("minimum", static_cast<long long>(minimum)) +
                                             kv("maximum", static_cast<long long>(maximum)));
    // A zero or infinite scale, or a non-finite offset, would make scaledValue meaningless, so the
    // constructor rejects them.
    if (scale == 0.0 || !std::isfinite(scale) || !std::isfinite(offset))
        E57_THROW(ErrorBadAPIArgument, "reason=scale must be finite and non-zero, offset finite");
    m_impl->intValue = rawValue;
    m_impl->intMinimum = minimum;
    m_impl->intMaximum = maximum;
    m_impl->scale = scale;
    m_impl->offset = offset;
}
ScaledIntegerNode::ScaledIntegerNode(const Node& n) : Node(n, TypeScaledInteger) {}
int64_t ScaledIntegerNode::rawValue() const { return m_impl->intValue; }
double ScaledIntegerNode::scaledValue() const
{
    // For example, raw 1000 with scale 0.001 and offset 2 gives 3.0.
    return static_cast<double>(m_impl->intValue) * m_impl->scale + m_impl->offset;
}
int64_t ScaledIntegerNode::minimum() const { return m_impl->intMinimum; }
int64_t ScaledIntegerNode::maximum() const { return m_impl->intMaximum; }
double ScaledIntegerNode::scale() const { return m_impl->scale; }
double ScaledIntegerNode::offset() const { return m_impl->offset; }

FloatNode::FloatNode(const ImageFile& f, double value, FloatPrecision precision, double minimum, double maximum)
    : Node(newNode(TypeFloat, f))
{
    if (precision == PrecisionSingle) {
        // The double-precision default bounds mean "any single value".
        minimum = std::max(minimum, E57_FLOAT_MIN);
        maximum = std::min(maximum, E57_FLOAT_MAX);
    } else if (precision != PrecisionDouble) {
        E57_THROW(ErrorBadAPIArgument, kv("precision", static_cast<int>(precision)));
    }
    // NaN is tested explicitly because every comparison with NaN is false, so NaN would otherwise
    // pass the range test.
    if (std::isnan(value) || std::isnan(minimum) || std::isnan(maximum) || minimum > maximum || value < minimum ||
        value > maximum)
        E57_THROW(ErrorValueOutOfBounds, kv("value", std::to_string(value)) + kv("minimum", std::to_string(minimum)) +
                                             kv("maximum", std::to_string(maximum)));
    // The value is checked first against the clamped bounds, then rounded to float. It is stored
    // as a double either way.
    m_impl->floatValue = precision == PrecisionSingle ? static_cast<float>(value) : value;
    m_impl->floatMinimum = minimum;
    m_impl->floatMaximum = maximum;
    m_impl->precision = precision;
}
FloatNode::FloatNode(const Node& n) : Node(n, TypeFloat) {}
double FloatNode::value() const { return m_impl->floatValue; }
FloatPrecision FloatNode::precision() const { return m_impl->precision; }
double FloatNode::minimum() const { return m_impl->floatMinimum; }
double FloatNode::maximum() const { return m_impl->floatMaximum; }

StringNode::StringNode(const ImageFile& f, const std::string& value) : Node(newNode(TypeString, f))
{
    // Such a text would make the XML section unreadable, so the whole file
    // would be lost at its next reading.
    if (xmlCarriableText(value) != value)
        E57_THROW(ErrorBadAPIArgument, "reason=text holds characters XML cannot carry");
    m_impl->text = value;
}
StringNode::StringNode(const Node& n) : Node(n, TypeString) {}
std::string StringNode::value() const { return m_impl->text; }

} // namespace e57
