// What the suite's XML documents (JUnit files, pages) share: elements and
// attributes whose text goes through the XML filter, the page's head, and
// the document as text.
#pragma once

#include <pugixml.hpp>
#include <string>

// An element with its text and class; the text goes through the XML filter,
// pugixml escapes the markup characters.
pugi::xml_node addElement(pugi::xml_node parent, const char* name, const std::string& text = "",
                          const char* cls = nullptr);

void setAttribute(pugi::xml_node node, const char* name, const std::string& value);

// An HTML page's doctype, head (charset, title, style) and an empty body,
// which it returns.
pugi::xml_node startPage(pugi::xml_document* document, const std::string& title, const char* style);

// The document as text, indented by two spaces where flags ask for it.
std::string saveDocument(const pugi::xml_document& document, unsigned flags);

// A page as browsers and XML readers both take it: no declaration, no
// empty-element tags, one newline at the end.
std::string savePage(const pugi::xml_document& document);
