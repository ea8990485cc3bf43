#pragma once
// The XML section's text: writing the element tree (numbers in the classic
// form whatever the process locale, strings in CDATA) and parsing it back
// with expat into a tree.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e57 {

class NodeImpl;
class ImageFileImpl;

std::string FormatDouble(double v, bool single);
std::string WriteXml(const NodeImpl& root, const std::vector<std::pair<std::string, std::string>>& extensions);

// Builds the tree of an XML section; fills the file's extensions. Throws
// ErrorXMLParser or ErrorBadXMLFormat with the file name in the context.
std::shared_ptr<NodeImpl> ParseXml(const std::string& xml, const std::shared_ptr<ImageFileImpl>& file);

} // namespace e57
