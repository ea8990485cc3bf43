// Compressed vector elements, the caller's buffers and the binding of buffers
// to the fields of a prototype.

#include "e57/Common.h"
#include "e57/CompressedVectorImpl.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace e57 {

// Returns room for n more bytes at the end and leaves them unset for the caller to write. It first
// slides the held bytes back to the start, then reallocates only if there is still no room. For
// example, with capacity 100, size 90, head 40 and n 30, the 50 held bytes move to offset 0 and no
// allocation is needed. Either step moves the data, so a pointer from front() or an earlier grow()
// is stale afterwards.
uint8_t* ByteQueue::grow(size_t n)
{
    // Bytes already taken are dropped from the front only when the end is
    // reached, so little is moved each time.
    if (n > m_capacity - m_size && m_head > 0) {
        std::memmove(m_data.get(), m_data.get() + m_head, m_size - m_head);
        m_size -= m_head;
        m_head = 0;
    }
    if (n > m_capacity - m_size) {
        // Capacity at least doubles, so repeated small growth is amortised. From empty, n = 8
        // gives 8; the next 8 bytes give max(16, 16) = 16.
        size_t capacity = std::max(m_size + n, 2 * m_capacity);
        // The new storage is left uninitialised, which matches the class rule that callers fill
        // every added byte.
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        // Before the first growth m_data is null and m_size is 0, so the copy is skipped.
        if (m_size)
            std::memcpy(bigger.get(), m_data.get(), m_size);
        m_data = std::move(bigger);
        m_capacity = capacity;
    }
    uint8_t* at = m_data.get() + m_size;
    m_size += n;
    return at;
}

void ByteQueue::append(const uint8_t* p, size_t n)
{
    uint8_t* at = grow(n);
    // memcpy with a null pointer is undefined even for zero bytes, so an empty append copies
    // nothing.
    if (n)
        std::memcpy(at, p, n);
}

// The caller must keep n within size(). Once the queue empties, both ends reset to 0, so the next
// grow() writes at the start without moving anything.
void ByteQueue::drop(size_t n)
{
    m_head += n;
    if (m_head == m_size) {
        m_size = 0;
        m_head = 0;
    }
}

namespace {

// Walks the prototype depth first in child order, so the field order is also the bytestream order.
// Structures and vectors add no field of their own; their leaves get relative paths joined by "/",
// for example "color/red". Any leaf that is not an integer, scaled integer or float is refused.
void collect(const std::shared_ptr<NodeImpl>& n, const std::string& path, std::vector<FieldCodec>& out)
{
    switch (n->type) {
    case TypeStructure:
    case TypeVector:
        for (const auto& c : n->children)
            collect(c, path.empty() ? c->name : path + "/" + c->name, out);
        return;
    case TypeInteger:
    case TypeScaledInteger:
    case TypeFloat: break;
    default: E57_THROW(ErrorBadPrototype, kv("path", path) + "reason=only integer, scaled integer and float fields");
    }
    // The check runs before the push, so at most kMaxFields fields are kept.
    if (out.size() >= kMaxFields)
        E57_THROW(ErrorBadPrototype, kv("fieldCount", out.size()) + "reason=too many fields");
    FieldCodec f;
    f.node = n;
    f.path = path;
    f.type = n->type;
    f.single = n->type == TypeFloat && n->precision == PrecisionSingle;
    if (f.isInteger()) {
        // Taking the difference as unsigned also works for negative minimums. Minimum -1 and
        // maximum 2 give a range of 3 and 2 bits. Equal limits give a range of 0, so 0 bits and no
        // bytes. The full int64 range gives 64 bits.
        uint64_t range = static_cast<uint64_t>(n->intMaximum) - static_cast<uint64_t>(n->intMinimum);
        f.bits = static_cast<unsigned>(std::bit_width(range));
    }
    out.push_back(std::move(f));
}

} // namespace

std::vector<FieldCodec> CollectFields(const std::shared_ptr<NodeImpl>& prototype)
{
    std::vector<FieldCodec> fields;
    collect(prototype, "", fields);
    return fields;
}

// Every buffer must have the first buffer's capacity and must name a distinct field of the
// prototype. A buffer whose kind differs from its field's needs doConversion, unless it scales a
// scaled integer. Readers may leave fields without buffers; writers must cover all of them.
void BindBuffers(std::vector<FieldCodec>& fields, const std::vector<SourceDestBuffer>& bufs, bool writing)
{
    if (bufs.empty())
        E57_THROW(ErrorBadAPIArgument, "reason=no buffers");
    std::set<std::string> seen;
    for (const auto& b : bufs) {
        if (b.capacity() != bufs[0].capacity())
            E57_THROW(ErrorBufferSizeMismatch, kv("pathName", b.pathName()) + kv("capacity", b.capacity()) +
                                                   kv("firstCapacity", bufs[0].capacity()));
        std::string path = b.pathName();
        // With the leading slash dropped, "/x" and "x" name the same field and count as
        // duplicates.
        if (!path.empty() && path[0] == '/')
            path.erase(0, 1);
        if (!seen.insert(path).second)
            E57_THROW(ErrorBufferDuplicatePathName, kv("pathName", b.pathName()));
        FieldCodec* match = nullptr;
        for (auto& f : fields)
            if (f.path == path)
                match = &f;
        if (!match)
            E57_THROW(ErrorPathUndefined, kv("pathName", b.pathName()) + "reason=not a field of the prototype");
        bool floatBuffer = b.memoryRepresentation() == Real32 || b.memoryRepresentation() == Real64;
        bool scaledIntoFloat = match->type == TypeScaledInteger && b.doScaling();
        // A float buffer on an integer field, or an integer buffer on a float field, passes only
        // with doConversion. A scaled-integer field with doScaling passes either way.
        if (floatBuffer == match->isInteger() && !scaledIntoFloat && !b.doConversion())
            E57_THROW(ErrorConversionRequired, kv("pathName", b.pathName()));
        // The pointer refers into bufs, so that vector must not be resized or moved while the
        // fields are used. Both implementations pass their own m_buffers.
        match->buffer = &b;
    }
    if (writing)
        for (const auto& f : fields)
            if (!f.buffer)
                E57_THROW(ErrorNoBufferForElement, kv("pathName", f.path));
}

// ---- SourceDestBuffer ------------------------------------------------------

SourceDestBuffer::SourceDestBuffer(const ImageFile&, const std::string& pathName, int32_t* b, size_t capacity,
                                   bool doConversion, bool doScaling, size_t stride)
    : m_pathName(pathName), m_base(b), m_rep(Int32), m_capacity(capacity), m_doConversion(doConversion),
      m_doScaling(doScaling), m_stride(stride)
{
    check(sizeof *b);
}

SourceDestBuffer::SourceDestBuffer(const ImageFile&, const std::string& pathName, uint32_t* b, size_t capacity,
                                   bool doConversion, bool doScaling, size_t stride)
    : m_pathName(pathName), m_base(b), m_rep(UInt32), m_capacity(capacity), m_doConversion(doConversion),
      m_doScaling(doScaling), m_stride(stride)
{
    check(sizeof *b);
}

SourceDestBuffer::SourceDestBuffer(const ImageFile&, const std::string& pathName, float* b, size_t capacity,
                                   bool doConversion, bool doScaling, size_t stride)
    : m_pathName(pathName), m_base(b), m_rep(Real32), m_capacity(capacity), m_doConversion(doConversion),
      m_doScaling(doScaling), m_stride(stride)
{
    check(sizeof *b);
}

SourceDestBuffer::SourceDestBuffer(const ImageFile&, const std::string& pathName, double* b, size_t capacity,
                                   bool doConversion, bool doScaling, size_t stride)
    : m_pathName(pathName), m_base(b), m_rep(Real64), m_capacity(capacity), m_doConversion(doConversion),
      m_doScaling(doScaling), m_stride(stride)
{
    check(sizeof *b);
}

// Refuses a null base, zero capacity, or a stride smaller than one element. The ImageFile argument
// of the constructors is not used.
void SourceDestBuffer::check(size_t elementSize) const
{
    if (!m_base || m_capacity == 0 || m_stride < elementSize)
        E57_THROW(ErrorBadBuffer, kv("pathName", m_pathName) + kv("capacity", m_capacity) + kv("stride", m_stride));
    bool absolute = false;
    // Only splitPath is called here; its result and the absolute flag are not used.
    splitPath(m_pathName, absolute);
}

// ---- CompressedVectorNode --------------------------------------------------

namespace {

// The child must exist, must not be a root, must have no parent yet and must belong to the same
// file as cv. Its parent and name are set only after every check passes.
void adopt(const std::shared_ptr<NodeImpl>& cv, const std::shared_ptr<NodeImpl>& child, const char* name)
{
    if (!child || child->isRootNode || !child->parent.expired())
        E57_THROW(ErrorAlreadyHasParent, kv("elementName", name));
    if (child->file.lock() != cv->file.lock())
        E57_THROW(ErrorDifferentDestImageFile, kv("elementName", name));
    child->parent = cv;
    child->name = name;
    cv->children.push_back(child);
}

} // namespace

// Checks that the file is writable before any other step.
CompressedVectorNode::CompressedVectorNode(const ImageFile& f, const Node& prototype, const VectorNode& codecs)
    : Node(std::make_shared<NodeImpl>(TypeCompressedVector, Access::impl(f)))
{
    Access::impl(f)->checkWritable("create a compressed vector");
    // The returned fields are discarded; only the throw matters.
    CollectFields(Access::impl(prototype)); // refuses a prototype that cannot be coded
    if (codecs.childCount() != 0)
        E57_THROW(ErrorBadCodecs, "reason=only the default bit-pack codec is written");
    adopt(m_impl, Access::impl(prototype), "prototype");
    adopt(m_impl, Access::impl(codecs), "codecs");
}

CompressedVectorNode::CompressedVectorNode(const Node& n) : Node(n, TypeCompressedVector) {}
// The writer sets recordCount only in close, so an open writer's records are not counted yet.
int64_t CompressedVectorNode::childCount() const { return static_cast<int64_t>(m_impl->recordCount); }
Node CompressedVectorNode::prototype() const { return Access::node(m_impl->prototype()); }
VectorNode CompressedVectorNode::codecs() const { return VectorNode(Access::node(m_impl->codecs())); }

CompressedVectorWriter CompressedVectorNode::writer(std::vector<SourceDestBuffer>& sbufs)
{
    // The impl's constructor takes the vector by value, so the writer works on a copy of sbufs.
    return CompressedVectorWriter(std::make_shared<CompressedVectorWriterImpl>(m_impl, sbufs));
}

CompressedVectorReader CompressedVectorNode::reader(const std::vector<SourceDestBuffer>& dbufs)
{
    return CompressedVectorReader(std::make_shared<CompressedVectorReaderImpl>(m_impl, dbufs));
}

void CompressedVectorWriter::write(size_t recordCount) { m_impl->write(recordCount); }
void CompressedVectorWriter::close() { m_impl->close(); }
bool CompressedVectorWriter::isOpen() const { return m_impl->isOpen(); }

unsigned CompressedVectorReader::read() { return m_impl->read(); }
void CompressedVectorReader::close() { m_impl->close(); }
bool CompressedVectorReader::isOpen() const { return m_impl->isOpen(); }

} // namespace e57
