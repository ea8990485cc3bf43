#pragma once
// Our E57 (ASTM E2807, version 1.0) library: the element tree of an E57 file
// and the block-wise reading and writing of its compressed vectors, with the
// class and member names of the widely used libE57Format API so that the
// export code reads like its design. Only what callers use is here; the
// implementation lives behind the handles.
//
// Handles share: copying a node, an ImageFile, a writer or a reader gives a
// second handle on the same object. Every failure throws E57Exception.

#include "e57/E57Exception.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace e57 {

constexpr int E57_FORMAT_MAJOR = 1;
constexpr int E57_FORMAT_MINOR = 0;
constexpr int64_t E57_INT64_MIN = INT64_MIN;
constexpr int64_t E57_INT64_MAX = INT64_MAX;
constexpr double E57_DOUBLE_MIN = -DBL_MAX;
constexpr double E57_DOUBLE_MAX = DBL_MAX;
constexpr double E57_FLOAT_MIN = -FLT_MAX;
constexpr double E57_FLOAT_MAX = FLT_MAX;

enum NodeType {
    TypeStructure = 1,
    TypeVector,
    TypeCompressedVector,
    TypeInteger,
    TypeScaledInteger,
    TypeFloat,
    TypeString,
    TypeBlob,
};

enum FloatPrecision { PrecisionSingle = 1, PrecisionDouble = 2 };

enum MemoryRepresentation { Int32 = 1, UInt32, Real32, Real64 };

// The text with every byte that an XML 1.0 document cannot carry (control
// characters other than tab and line feed, carriage returns, broken or
// non-character UTF-8 sequences) replaced by the given character. A
// StringNode refuses a text that this would change.
std::string xmlCarriableText(const std::string& text, char replacement = '_');

class ImageFileImpl;
class NodeImpl;
class CompressedVectorWriterImpl;
class CompressedVectorReaderImpl;
class StructureNode;
class VectorNode;
class CompressedVectorWriter;
class CompressedVectorReader;
class SourceDestBuffer;
struct Access;

class ImageFile {
public:
    // mode "w" creates (under a temporary name until close), "r" reads.
    ImageFile(const std::string& fname, const std::string& mode, const std::string& configuration = "");

    StructureNode root() const;
    // Writes the XML section and the header and puts the file in place.
    void close();
    // Stops without finishing; a file being written is deleted.
    void cancel();
    bool isOpen() const;
    bool isWritable() const;
    std::string fileName() const;
    int writerCount() const;
    int readerCount() const;

    void extensionsAdd(const std::string& prefix, const std::string& uri);
    bool extensionsLookupPrefix(const std::string& prefix, std::string& uri) const;
    bool extensionsLookupUri(const std::string& uri, std::string& prefix) const;
    size_t extensionsCount() const;
    std::string extensionsPrefix(size_t index) const;
    std::string extensionsUri(size_t index) const;

    bool operator==(const ImageFile& other) const { return m_impl == other.m_impl; }

private:
    friend struct Access;
    explicit ImageFile(std::shared_ptr<ImageFileImpl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<ImageFileImpl> m_impl;
};

class Node {
public:
    NodeType type() const;
    bool isRoot() const;
    Node parent() const;
    std::string pathName() const;
    std::string elementName() const;
    bool isAttached() const;
    ImageFile destImageFile() const;
    bool operator==(const Node& other) const { return m_impl == other.m_impl; }

protected:
    friend struct Access;
    explicit Node(std::shared_ptr<NodeImpl> impl) : m_impl(std::move(impl)) {}
    Node(const Node& n, NodeType wanted); // checked downcast
    std::shared_ptr<NodeImpl> m_impl;
};

class StructureNode : public Node {
public:
    explicit StructureNode(const ImageFile& destImageFile);
    explicit StructureNode(const Node& n);
    int64_t childCount() const;
    bool isDefined(const std::string& pathName) const;
    Node get(int64_t index) const;
    Node get(const std::string& pathName) const;
    // Attaches n under the path's last name; the path's other names exist.
    void set(const std::string& pathName, const Node& n);
};

class VectorNode : public Node {
public:
    explicit VectorNode(const ImageFile& destImageFile, bool allowHeteroChildren = false);
    explicit VectorNode(const Node& n);
    bool allowHeteroChildren() const;
    int64_t childCount() const;
    bool isDefined(const std::string& pathName) const;
    Node get(int64_t index) const;
    Node get(const std::string& pathName) const;
    void append(const Node& n);
};

class CompressedVectorNode : public Node {
public:
    CompressedVectorNode(const ImageFile& destImageFile, const Node& prototype, const VectorNode& codecs);
    explicit CompressedVectorNode(const Node& n);
    int64_t childCount() const; // records written or stored
    Node prototype() const;
    VectorNode codecs() const;
    CompressedVectorWriter writer(std::vector<SourceDestBuffer>& sbufs);
    CompressedVectorReader reader(const std::vector<SourceDestBuffer>& dbufs);
};

class IntegerNode : public Node {
public:
    explicit IntegerNode(const ImageFile& destImageFile, int64_t value = 0, int64_t minimum = E57_INT64_MIN,
                         int64_t maximum = E57_INT64_MAX);
    explicit IntegerNode(const Node& n);
    int64_t value() const;
    int64_t minimum() const;
    int64_t maximum() const;
};

class ScaledIntegerNode : public Node {
public:
    ScaledIntegerNode(const ImageFile& destImageFile, int64_t rawValue, int64_t minimum, int64_t maximum,
                      double scale = 1.0, double offset = 0.0);
    explicit ScaledIntegerNode(const Node& n);
    int64_t rawValue() const;
    double scaledValue() const;
    int64_t minimum() const;
    int64_t maximum() const;
    double scale() const;
    double offset() const;
};

class FloatNode : public Node {
public:
    explicit FloatNode(const ImageFile& destImageFile, double value = 0.0, FloatPrecision precision = PrecisionDouble,
                       double minimum = E57_DOUBLE_MIN, double maximum = E57_DOUBLE_MAX);
    explicit FloatNode(const Node& n);
    double value() const;
    FloatPrecision precision() const;
    double minimum() const;
    double maximum() const;
};

class StringNode : public Node {
public:
    explicit StringNode(const ImageFile& destImageFile, const std::string& value = "");
    explicit StringNode(const Node& n);
    std::string value() const;
};

// A caller's array bound to one field of a compressed vector's records by
// the field's path in the prototype. Entry i of the block is at
// base + i * stride bytes. With conversion on, integer and floating-point
// values may cross; with scaling on, scaled integers are seen as
// raw * scale + offset.
class SourceDestBuffer {
public:
    SourceDestBuffer(const ImageFile& destImageFile, const std::string& pathName, int32_t* b, size_t capacity,
                     bool doConversion = false, bool doScaling = false, size_t stride = sizeof(int32_t));
    SourceDestBuffer(const ImageFile& destImageFile, const std::string& pathName, uint32_t* b, size_t capacity,
                     bool doConversion = false, bool doScaling = false, size_t stride = sizeof(uint32_t));
    SourceDestBuffer(const ImageFile& destImageFile, const std::string& pathName, float* b, size_t capacity,
                     bool doConversion = false, bool doScaling = false, size_t stride = sizeof(float));
    SourceDestBuffer(const ImageFile& destImageFile, const std::string& pathName, double* b, size_t capacity,
                     bool doConversion = false, bool doScaling = false, size_t stride = sizeof(double));

    const std::string& pathName() const { return m_pathName; }
    MemoryRepresentation memoryRepresentation() const { return m_rep; }
    size_t capacity() const { return m_capacity; }
    bool doConversion() const { return m_doConversion; }
    bool doScaling() const { return m_doScaling; }
    size_t stride() const { return m_stride; }
    void* base() const { return m_base; }

private:
    void check(size_t elementSize) const;
    std::string m_pathName;
    void* m_base;
    MemoryRepresentation m_rep;
    size_t m_capacity;
    bool m_doConversion;
    bool m_doScaling;
    size_t m_stride;
};

class CompressedVectorWriter {
public:
    // Appends recordCount records taken from the bound buffers.
    void write(size_t recordCount);
    void close();
    bool isOpen() const;

private:
    friend class CompressedVectorNode;
    explicit CompressedVectorWriter(std::shared_ptr<CompressedVectorWriterImpl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<CompressedVectorWriterImpl> m_impl;
};

class CompressedVectorReader {
public:
    // Fills the bound buffers with the next records; returns how many (0 at
    // the end).
    unsigned read();
    void close();
    bool isOpen() const;

private:
    friend class CompressedVectorNode;
    explicit CompressedVectorReader(std::shared_ptr<CompressedVectorReaderImpl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<CompressedVectorReaderImpl> m_impl;
};

} // namespace e57
