#pragma once
// Internal state of one open E57 file: the paged body, the element tree, the
// declared extensions and the writers and readers open on it.
//
// File header (48 bytes at the start of page 0, little-endian):
//   0 char[8] "ASTM-E57"   8 u32 major (1)   12 u32 minor (0)
//   16 u64 physical length of the file   24 u64 physical offset of the XML
//   32 u64 logical length of the XML     40 u64 page size (1024)

#include "e57/CheckedFile.h"
#include "e57/E57Format.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e57 {

constexpr const char* kE57Namespace = "http://www.astm.org/COMMIT/E57/2010-e57-v1.0";
constexpr size_t kFileHeaderSize = 48;

class ImageFileImpl : public std::enable_shared_from_this<ImageFileImpl> {
public:
    ImageFileImpl(const std::string& fname, bool writing);
    ~ImageFileImpl();
    void openForWrite();
    void openForRead();

    void close();
    void cancel();
    void checkOpen(const char* what) const;
    void checkWritable(const char* what) const;

    std::string fileName;
    bool writing;
    std::unique_ptr<CheckedFile> file; // null once closed
    std::shared_ptr<NodeImpl> root;
    std::vector<std::pair<std::string, std::string>> extensions; // prefix, URI
    CompressedVectorWriterImpl* openWriter = nullptr;
    int readerCount = 0;

    bool lookupPrefix(const std::string& prefix, std::string* uri) const;
};

} // namespace e57
