#pragma once
// Internal element tree: one NodeImpl per element, its kind in `type` and the
// fields of every kind side by side (a tree of a few thousand small nodes;
// simplicity beats a class per kind). Children are owned; the parent and the
// image file are weak links so that handles never keep a cycle alive.

#include "e57/E57Format.h"

#include <memory>
#include <string>
#include <vector>

namespace e57 {

class NodeImpl : public std::enable_shared_from_this<NodeImpl> {
public:
    NodeImpl(NodeType t, const std::shared_ptr<ImageFileImpl>& file) : type(t), file(file) {}

    NodeType type;
    std::weak_ptr<ImageFileImpl> file;
    std::weak_ptr<NodeImpl> parent;
    std::string name; // element name under its parent ("0", "1", ... in a vector)
    bool isRootNode = false;

    // Structure, Vector: children in order; CompressedVector: prototype, codecs.
    std::vector<std::shared_ptr<NodeImpl>> children;
    bool allowHetero = false;

    // Integer, ScaledInteger (raw values)
    int64_t intValue = 0;
    int64_t intMinimum = INT64_MIN;
    int64_t intMaximum = INT64_MAX;
    double scale = 1.0;
    double offset = 0.0;

    // Float
    double floatValue = 0.0;
    double floatMinimum = -DBL_MAX;
    double floatMaximum = DBL_MAX;
    FloatPrecision precision = PrecisionDouble;

    // String
    std::string text;

    // CompressedVector and Blob
    uint64_t recordCount = 0; // CompressedVector
    uint64_t fileOffset = 0; // physical offset of the binary section
    uint64_t blobLength = 0; // Blob
    bool hasSection = false; // a writer has written (or the file holds) its section

    std::shared_ptr<NodeImpl> prototype() const { return children.at(0); }
    std::shared_ptr<NodeImpl> codecs() const { return children.at(1); }

    std::shared_ptr<NodeImpl> childByName(const std::string& n) const;
    bool isAttached() const; // reaches the root
    std::shared_ptr<NodeImpl> rootOf();
    std::string pathName() const;
    // Follows a relative or absolute ("/a/b") path; null when undefined.
    std::shared_ptr<NodeImpl> lookup(const std::string& path);
    std::shared_ptr<ImageFileImpl> lockFile() const;

    // Adds a child after the checks of the standard (name, parent, file,
    // homogeneous vectors).
    void attach(const std::string& childName, const std::shared_ptr<NodeImpl>& child);
};

// Splits an element path into names; throws ErrorBadPathName on a bad one.
std::vector<std::string> splitPath(const std::string& path, bool& absolute);
// An element name: an XML name, optionally "prefix:local".
bool isValidElementName(const std::string& name);

// Gives the library's files access to handle internals.
struct Access {
    static const std::shared_ptr<NodeImpl>& impl(const Node& n) { return n.m_impl; }
    static Node node(std::shared_ptr<NodeImpl> impl) { return Node(std::move(impl)); }
    static const std::shared_ptr<ImageFileImpl>& impl(const ImageFile& f) { return f.m_impl; }
    static ImageFile file(std::shared_ptr<ImageFileImpl> impl) { return ImageFile(std::move(impl)); }
};

} // namespace e57
