#pragma once
// The one exception type of the E57 library. Every failure, from a bad API
// argument to a corrupt page in a file being read, is thrown as an
// E57Exception carrying an error code, a "key=value" context text and the
// place in the library that raised it.

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>

namespace e57 {

enum ErrorCode : int {
    Success = 0,
    ErrorBadCVHeader, // compressed vector section header is wrong
    ErrorBadCVPacket, // data or index packet is wrong
    ErrorChildIndexOutOfBounds, // child index past the child count
    ErrorSetTwice, // a child of that name exists already
    ErrorHomogeneousViolation, // child type differs in a homogeneous vector
    ErrorValueNotRepresentable, // value does not fit the destination buffer
    ErrorScaledValueNotRepresentable,
    ErrorExpectingNumeric, // numeric buffer on a string field or the reverse
    ErrorInternal, // a broken invariant of the library
    ErrorBadXMLFormat, // XML section is not an E57 element tree
    ErrorXMLParser, // XML section is not well formed
    ErrorBadAPIArgument, // caller passed an unusable argument
    ErrorFileReadOnly, // change asked of a file opened for reading
    ErrorBadChecksum, // a page's CRC-32C does not match
    ErrorOpenFailed, // file could not be opened or created
    ErrorCloseFailed, // file could not be finished
    ErrorReadFailed, // short read: file cut short
    ErrorWriteFailed, // short write
    ErrorPathUndefined, // no element at that path
    ErrorBadBuffer, // buffer pointer, capacity or stride unusable
    ErrorNoBufferForElement, // a prototype field without a buffer (write)
    ErrorBufferSizeMismatch, // buffers of different capacities
    ErrorBufferDuplicatePathName,
    ErrorBadFileSignature, // first 8 bytes are not "ASTM-E57"
    ErrorUnknownFileVersion,
    ErrorBadFileLength, // lengths and offsets do not fit the file
    ErrorBadPrototype, // prototype holds an element it may not hold
    ErrorBadCodecs, // codecs given that this library cannot apply
    ErrorValueOutOfBounds, // value outside its element's minimum..maximum
    ErrorConversionRequired, // buffer type differs and conversion is off
    ErrorBadPathName, // path text is not a valid element path
    ErrorBadNodeDowncast, // node is not of the asked type
    ErrorWriterNotOpen,
    ErrorReaderNotOpen,
    ErrorNodeUnattached, // node not attached to the root of its file
    ErrorAlreadyHasParent, // node attached twice
    ErrorDifferentDestImageFile,
    ErrorImageFileNotOpen,
    ErrorTooManyWriters, // a second compressed vector writer at once
    ErrorTooManyReaders,
    ErrorBadConfiguration,
    ErrorDuplicateNamespacePrefix,
    ErrorDuplicateNamespaceUri,
    ErrorBadBufferCount, // too many buffers or bytestreams
};

// Short English name of a code ("bad checksum").
const char* errorCodeToString(ErrorCode code) noexcept;

class E57Exception : public std::exception {
public:
    E57Exception(ErrorCode code, std::string context, const char* srcFileName = "", int srcLineNumber = 0,
                 const char* srcFunctionName = "");

    const char* what() const noexcept override { return m_what.c_str(); }
    ErrorCode errorCode() const noexcept { return m_code; }
    const std::string& context() const noexcept { return m_context; }
    const char* sourceFileName() const noexcept { return m_srcFile; }
    const char* sourceFunctionName() const noexcept { return m_srcFunction; }
    int sourceLineNumber() const noexcept { return m_srcLine; }

    // Writes the code, its name, the context and both the raising place and
    // the reporting place (given by the caller) to the stream.
    void report(const char* reportingFileName = nullptr, int reportingLineNumber = 0,
                const char* reportingFunctionName = nullptr) const;
    void report(const char* reportingFileName, int reportingLineNumber, const char* reportingFunctionName,
                std::ostream& os) const;

private:
    ErrorCode m_code;
    std::string m_context;
    const char* m_srcFile;
    int m_srcLine;
    const char* m_srcFunction;
    std::string m_what;
};

} // namespace e57
