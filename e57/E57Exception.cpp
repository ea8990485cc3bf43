/*
 * Turns error codes into short English names and builds the message and diagnostic report of the
 * library's exception. The constructor stores the code, the context and the place that raised the
 * error, and composes the what() text once, so what() returns a pointer into a member string that
 * lives as long as the exception. report writes a multi-line block to a stream, std::cerr by
 * default, and adds the reporting place only when the caller gives one.
 */
#include "e57/E57Exception.h"

#include <iostream>

namespace e57 {

// The switch names every enumerator of ErrorCode, so a new code needs a case here or it is
// reported as "unknown error".
const char* errorCodeToString(ErrorCode code) noexcept
{
    switch (code) {
    case Success: return "success";
    case ErrorBadCVHeader: return "bad compressed vector header";
    case ErrorBadCVPacket: return "bad compressed vector packet";
    case ErrorChildIndexOutOfBounds: return "child index out of bounds";
    case ErrorSetTwice: return "element set twice";
    case ErrorHomogeneousViolation: return "homogeneous vector violation";
    case ErrorValueNotRepresentable: return "value not representable in the buffer";
    case ErrorScaledValueNotRepresentable: return "scaled value not representable";
    case ErrorExpectingNumeric: return "numeric and text mixed";
    case ErrorInternal: return "internal error";
    case ErrorBadXMLFormat: return "bad XML format";
    case ErrorXMLParser: return "XML parser error";
    case ErrorBadAPIArgument: return "bad API argument";
    case ErrorFileReadOnly: return "file is read only";
    case ErrorBadChecksum: return "bad checksum";
    case ErrorOpenFailed: return "open failed";
    case ErrorCloseFailed: return "close failed";
    case ErrorReadFailed: return "read failed";
    case ErrorWriteFailed: return "write failed";
    case ErrorPathUndefined: return "path undefined";
    case ErrorBadBuffer: return "bad buffer";
    case ErrorNoBufferForElement: return "no buffer for element";
    case ErrorBufferSizeMismatch: return "buffer size mismatch";
    case ErrorBufferDuplicatePathName: return "duplicate buffer path name";
    case ErrorBadFileSignature: return "bad file signature";
    case ErrorUnknownFileVersion: return "unknown file version";
    case ErrorBadFileLength: return "bad file length";
    case ErrorBadPrototype: return "bad prototype";
    case ErrorBadCodecs: return "bad codecs";
    case ErrorValueOutOfBounds: return "value out of bounds";
    case ErrorConversionRequired: return "conversion required";
    case ErrorBadPathName: return "bad path name";
    case ErrorBadNodeDowncast: return "bad node downcast";
    case ErrorWriterNotOpen: return "writer not open";
    case ErrorReaderNotOpen: return "reader not open";
    case ErrorNodeUnattached: return "node unattached";
    case ErrorAlreadyHasParent: return "node already has a parent";
    case ErrorDifferentDestImageFile: return "node of another image file";
    case ErrorImageFileNotOpen: return "image file not open";
    case ErrorTooManyWriters: return "too many writers";
    case ErrorTooManyReaders: return "too many readers";
    case ErrorBadConfiguration: return "bad configuration";
    case ErrorDuplicateNamespacePrefix: return "duplicate namespace prefix";
    case ErrorDuplicateNamespaceUri: return "duplicate namespace URI";
    case ErrorBadBufferCount: return "too many buffers";
    }
    // Only a value outside the enumeration, such as an integer cast to ErrorCode, reaches this
    // line; a code of 99 gives "unknown error".
    return "unknown error";
}

// The file and function names are kept as pointers, not copied, so what they point to must outlive
// the exception; a null pointer is stored as an empty text so that report can stream it.
E57Exception::E57Exception(ErrorCode code, std::string context, const char* srcFileName, int srcLineNumber,
                           const char* srcFunctionName)
    : m_code(code), m_context(std::move(context)), m_srcFile(srcFileName ? srcFileName : ""), m_srcLine(srcLineNumber),
      m_srcFunction(srcFunctionName ? srcFunctionName : "")
{
    // For ErrorBadChecksum (14) with context "page=3" this gives "E57 error 14 (bad checksum):
    // page=3"; with an empty context the text ends after the closing parenthesis.
    m_what = std::string("E57 error ") + std::to_string(static_cast<int>(code)) + " (" + errorCodeToString(code) + ")";
    if (!m_context.empty())
        m_what += ": " + m_context;
}

// The defaults pass null reporting names, so a bare report() prints only the raising place, to
// std::cerr.
void E57Exception::report(const char* reportingFileName, int reportingLineNumber,
                          const char* reportingFunctionName) const
{
    report(reportingFileName, reportingLineNumber, reportingFunctionName, std::cerr);
}

void E57Exception::report(const char* reportingFileName, int reportingLineNumber, const char* reportingFunctionName,
                          std::ostream& os) const
{
    os << "**** Got an e57 exception: " << errorCodeToString(m_code) << '\n';
    os << "  Debug info:\n";
    os << "    context: " << m_context << '\n';
    os << "    sourceFunctionName: " << m_srcFunction << '\n';
    os << "    sourceFileName: " << m_srcFile << ':' << m_srcLine << '\n';
    // The reporting line number is printed only together with a non-null reporting file name.
    if (reportingFileName)
        os << "    reportingFileName: " << reportingFileName << ':' << reportingLineNumber << '\n';
    if (reportingFunctionName)
        os << "    reportingFunctionName: " << reportingFunctionName << '\n';
}

} // namespace e57
