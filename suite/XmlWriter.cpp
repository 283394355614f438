/*
 * Builds pugixml trees and turns them into text. startPage lays out an HTML skeleton and hands
 * back its body, callers fill that through addElement and setAttribute, and savePage serializes
 * the tree through saveDocument. Text and attribute values pass through xmlText before pugixml
 * stores them, while element names, attribute names and classes go in as given.
 */
#include "XmlWriter.h"

#include <sstream>

#include "SuiteUtil.h"

pugi::xml_node addElement(pugi::xml_node parent, const char* name, const std::string& text, const char* cls)
{
    pugi::xml_node node = parent.append_child(name);
    if (cls != nullptr) {
        node.append_attribute("class") = cls;
    }
    // Empty text adds no text node, so the element stays childless; savePage still writes it as an
    // opening and a closing tag.
    if (!text.empty()) {
        node.append_child(pugi::node_pcdata).set_value(xmlText(text).c_str());
    }
    return node;
}

void setAttribute(pugi::xml_node node, const char* name, const std::string& value)
{
    node.append_attribute(name) = xmlText(value).c_str();
}

pugi::xml_node startPage(pugi::xml_document* document, const std::string& title, const char* style)
{
    // Children are saved in the order they were appended, so the doctype has to come before html.
    document->append_child(pugi::node_doctype).set_value("html");
    pugi::xml_node html = document->append_child("html");
    html.append_attribute("lang") = "en";
    pugi::xml_node head = html.append_child("head");
    head.append_child("meta").append_attribute("charset") = "utf-8";
    addElement(head, "title", title);
    addElement(head, "style", style);
    return html.append_child("body");
}

std::string saveDocument(const pugi::xml_document& document, unsigned flags)
{
    std::ostringstream out;
    document.save(out, "  ", flags, pugi::encoding_utf8);
    return out.str();
}

std::string savePage(const pugi::xml_document& document)
{
    return saveDocument(document, pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags) +
           "\n";
}
