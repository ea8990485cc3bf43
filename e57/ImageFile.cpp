// Opening, closing and cancelling an E57 file; the file header and the
// extension table.

#include "e57/Common.h"
#include "e57/CompressedVectorImpl.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"
#include "e57/XmlText.h"
#include "platform/Endian.h"

#include <cstring>

namespace e57 {
namespace {

// Caps the XML length taken from a header at 2^31 bytes, so a corrupt header cannot make
// openForRead allocate an arbitrarily large string.
constexpr uint64_t kMaxXmlLength = uint64_t(1) << 31; // far above any real scan tree

} // namespace

ImageFileImpl::ImageFileImpl(const std::string& fname, bool writing) : fileName(fname), writing(writing) {}

// close moves the file out of this object, so a file still held while writing here is one whose
// close never completed.
ImageFileImpl::~ImageFileImpl()
{
    // A file never closed is an unfinished one: it does not stay behind.
    if (file && writing)
        file->abandon();
}

void ImageFileImpl::openForWrite()
{
    file = std::make_unique<CheckedFile>(fileName, CheckedFile::Mode::Write);
    // A zero-filled placeholder reserves the header's place, so payload data starts after it;
    // close later patches the real header in at offset 0.
    uint8_t header[kFileHeaderSize] = {};
    file->write(header, sizeof header);
    // shared_from_this needs the object already owned by a shared_ptr, so opening is a step after
    // construction, not part of the constructor.
    root = std::make_shared<NodeImpl>(TypeStructure, shared_from_this());
    root->isRootNode = true;
}

void ImageFileImpl::openForRead()
{
    file = std::make_unique<CheckedFile>(fileName, CheckedFile::Mode::Read);
    uint8_t h[kFileHeaderSize];
    file->read(0, h, sizeof h);
    if (std::memcmp(h, "ASTM-E57", 8) != 0)
        E57_THROW(ErrorBadFileSignature, kv("fileName", fileName));
    // The header fields are little-endian at fixed offsets: major at 8, minor at 12, physical
    // length at 16, XML physical offset at 24, XML logical length at 32, page size at 40.
    uint32_t major = le::GetU32(h, 8);
    uint32_t minor = le::GetU32(h, 12);
    // Only the major version is checked; any minor version is accepted.
    if (major != E57_FORMAT_MAJOR)
        E57_THROW(ErrorUnknownFileVersion,
                  kv("fileName", fileName) + kv("majorVersion", major) + kv("minorVersion", minor));
    uint64_t physLength = le::GetU64(h, 16);
    uint64_t xmlOffset = le::GetU64(h, 24);
    uint64_t xmlLength = le::GetU64(h, 32);
    uint64_t pageSize = le::GetU64(h, 40);
    std::string where = kv("fileName", fileName);
    if (pageSize != CheckedFile::kPageSize)
        E57_THROW(ErrorBadFileLength, where + kv("pageSize", pageSize));
    // The recorded length must equal the real file size, which rejects a truncated or extended
    // file.
    if (physLength != file->physicalLength())
        E57_THROW(ErrorBadFileLength, where + kv("headerLength", physLength) + kv("fileSize", file->physicalLength()));
    // The XML offset must lie in a page's payload bytes and before the file's end.
    if (!CheckedFile::isPayload(xmlOffset) || xmlOffset >= physLength)
        E57_THROW(ErrorBadFileLength, where + kv("xmlPhysicalOffset", xmlOffset));
    uint64_t xmlStart = CheckedFile::physicalToLogical(xmlOffset);
    // The length is compared with the room left after xmlStart instead of being added to it.
    if (xmlStart < kFileHeaderSize || xmlLength == 0 || xmlLength > kMaxXmlLength ||
        xmlLength > file->logicalLength() - xmlStart)
        E57_THROW(ErrorBadFileLength, where + kv("xmlPhysicalOffset", xmlOffset) + kv("xmlLogicalLength", xmlLength));
    std::string xml(static_cast<size_t>(xmlLength), '\0');
    file->read(xmlStart, xml.data(), xml.size());
    root = ParseXml(xml, shared_from_this());
}

void ImageFileImpl::checkOpen(const char* what) const
{
    if (!file)
        E57_THROW(ErrorImageFileNotOpen, kv("fileName", fileName) + kv("action", what));
}

void ImageFileImpl::checkWritable(const char* what) const
{
    checkOpen(what);
    if (!writing)
        E57_THROW(ErrorFileReadOnly, kv("fileName", fileName) + kv("action", what));
}

bool ImageFileImpl::lookupPrefix(const std::string& prefix, std::string* uri) const
{
    for (const auto& [p, u] : extensions)
        if (p == prefix) {
            if (uri)
                *uri = u;
            return true;
        }
    return false;
}

// A second close does nothing; a file opened for reading is only released.
void ImageFileImpl::close()
{
    if (!file)
        return;
    if (!writing) {
        file.reset();
        return;
    }
    // An open writer is closed first, so its data come before the XML appended at the logical end.
    if (openWriter)
        openWriter->close();
    std::string xml = WriteXml(*root, extensions);
    uint64_t xmlStart = file->logicalLength();
    file->write(xml.data(), xml.size());
    uint8_t h[kFileHeaderSize] = {};
    std::memcpy(h, "ASTM-E57", 8);
    le::PutU32(h, 8, E57_FORMAT_MAJOR);
    le::PutU32(h, 12, E57_FORMAT_MINOR);
    // The physical length and XML offset are converted from logical positions by the page layout;
    // the XML length stays logical.
    le::PutU64(h, 16, CheckedFile::physicalLengthFor(file->logicalLength()));
    le::PutU64(h, 24, CheckedFile::logicalToPhysical(xmlStart));
    le::PutU64(h, 32, xml.size());
    le::PutU64(h, 40, CheckedFile::kPageSize);
    file->patch(0, h, sizeof h);
    // The file is moved out before finish, so the object counts as closed, and the destructor
    // leaves the file alone, even if finish throws.
    std::unique_ptr<CheckedFile> f = std::move(file);
    f->finish();
}

void ImageFileImpl::cancel()
{
    if (!file)
        return;
    // An open writer is abandoned before the file, so that nothing is written after cancel.
    if (openWriter)
        openWriter->abandon();
    file->abandon();
    file.reset();
}

// ---- ImageFile ---------------------------------------------------------

ImageFile::ImageFile(const std::string& fname, const std::string& mode, const std::string& configuration)
{
    // Only an empty configuration is accepted.
    if (!configuration.empty())
        E57_THROW(ErrorBadConfiguration, kv("configuration", configuration));
    if (mode != "w" && mode != "r")
        E57_THROW(ErrorBadAPIArgument, kv("fileName", fname) + kv("mode", mode));
    if (fname.empty())
        E57_THROW(ErrorBadAPIArgument, "reason=empty file name");
    m_impl = std::make_shared<ImageFileImpl>(fname, mode == "w");
    if (mode == "w")
        m_impl->openForWrite();
    else
        m_impl->openForRead();
}

StructureNode ImageFile::root() const
{
    m_impl->checkOpen("root");
    // After close or cancel the file pointer is null and checkOpen throws ErrorImageFileNotOpen.
    return StructureNode(Access::node(m_impl->root));
}

void ImageFile::close() { m_impl->close(); }
void ImageFile::cancel() { m_impl->cancel(); }
bool ImageFile::isOpen() const { return m_impl->file != nullptr; }
bool ImageFile::isWritable() const { return m_impl->writing; }
std::string ImageFile::fileName() const { return m_impl->fileName; }
// At most one writer is tracked, so the count is 0 or 1.
int ImageFile::writerCount() const { return m_impl->openWriter ? 1 : 0; }
int ImageFile::readerCount() const { return m_impl->readerCount; }

void ImageFile::extensionsAdd(const std::string& prefix, const std::string& uri)
{
    m_impl->checkWritable("extensionsAdd");
    // A prefix must be non-empty, contain no colon and be a valid element name.
    if (prefix.empty() || prefix.find(':') != std::string::npos || !isValidElementName(prefix))
        E57_THROW(ErrorBadAPIArgument, kv("prefix", prefix));
    if (m_impl->lookupPrefix(prefix, nullptr))
        E57_THROW(ErrorDuplicateNamespacePrefix, kv("prefix", prefix));
    std::string other;
    // Prefixes and URIs are each unique; lookups scan the table in insertion order, the order that
    // the index accessors also follow.
    if (extensionsLookupUri(uri, other))
        E57_THROW(ErrorDuplicateNamespaceUri, kv("uri", uri));
    m_impl->extensions.emplace_back(prefix, uri);
}

bool ImageFile::extensionsLookupPrefix(const std::string& prefix, std::string& uri) const
{
    return m_impl->lookupPrefix(prefix, &uri);
}

bool ImageFile::extensionsLookupUri(const std::string& uri, std::string& prefix) const
{
    for (const auto& [p, u] : m_impl->extensions)
        if (u == uri) {
            prefix = p;
            return true;
        }
    return false;
}

size_t ImageFile::extensionsCount() const { return m_impl->extensions.size(); }

std::string ImageFile::extensionsPrefix(size_t index) const
{
    if (index >= m_impl->extensions.size())
        E57_THROW(ErrorBadAPIArgument, kv("index", index));
    return m_impl->extensions[index].first;
}

std::string ImageFile::extensionsUri(size_t index) const
{
    if (index >= m_impl->extensions.size())
        E57_THROW(ErrorBadAPIArgument, kv("index", index));
    return m_impl->extensions[index].second;
}

} // namespace e57
