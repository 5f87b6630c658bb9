// Builds a small document through the installed headers and library and
// checks what the writer makes of it.
#include <cstdio>
#include <string>

#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/text/XMLStrings.h"

int main() {
  using namespace icxml;
  if (!IsName("book") || IsName("1book")) return 1;
  TIcXMLDocument doc;
  auto* root = new TIcXMLElement("book", &doc);
  doc.setDocumentElement(root);
  root->setAttribute("id", "b1");
  rtl::TStringStream out;
  root->WriteTo(out, 0);
  const std::string& text = out.DataString();
  std::printf("%s\n", text.c_str());
  return text.find("<book id = \"b1\"/>") != std::string::npos ? 0 : 2;
}
