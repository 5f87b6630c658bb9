#pragma once
// The leaves of a document tree: text, CDATA sections and comments, which
// share the DOM's character-data operations, and processing instructions.
#include <cstdint>
#include <memory>
#include <string>

#include "xml/model/Node.h"

namespace icxml {

// The DOM character-data operations. Offsets are 0-based character offsets
// into the value, counts numbers of characters. An offset must name an
// existing character (0 <= offset < length): appendData is the only way to
// add at the end, and on an empty value every offset is refused. A count
// past the end of the value is cut to what remains.
class TIcCharacterData : public TIcXMLNode {
public:
  virtual std::string getData() const;
  virtual int getLength() const;
  // Raises INDEX_SIZE_ERR for a bad offset or a negative count.
  virtual std::string substring(std::int32_t offset, std::int32_t count) const;
  virtual void appendData(const std::string& text);
  // Inserts before the character at offset; INDEX_SIZE_ERR for a bad offset.
  virtual void insertData(std::int32_t offset, const std::string& text);
  // INDEX_SIZE_ERR for a bad offset or a negative count.
  virtual void deleteData(std::int32_t offset, std::int32_t count);
  // deleteData, then insertData at the same offset. When the deleted range
  // reached the end, the insert refuses the offset after the value was cut.
  virtual void replaceData(std::int32_t offset, std::int32_t count, const std::string& text);

protected:
  TIcCharacterData(std::string_view data, TIcXMLDocument* ownerDocument, TIcNodeType nodeType);
};

// Character data of an element. The value is the text as given; the
// element's AddText expands the references in it once it is in the element.
class TIcXMLText : public TIcCharacterData {
public:
  TIcXMLText(std::string_view data, TIcXMLDocument* ownerDocument);

  // Escapes "&" and "<"; sets the document's LastWasText.
  void WriteTo(rtl::TStream& stream, int indent) override;
  // Expands character and general entity references; white space stays.
  // Replacement text that carries markup is merged into the parent element.
  void NormalizeValue() override;
  // The value becomes text with its references expanded, as NormalizeValue
  // expands the value: for a node made empty, so that the text read is
  // copied once, expanded, rather than as read and again expanded.
  void SetExpandedValue(std::string_view text);
  std::unique_ptr<TIcXMLNode> cloneNode() const override;

protected:
  // For the classes that share the text's operations under another type.
  TIcXMLText(std::string_view data, TIcXMLDocument* ownerDocument, TIcNodeType nodeType);

private:
  // The value becomes the expansion of text; textIsValue: text is the
  // value itself, which stays when nothing in it expands.
  void Expand(std::string_view text, bool textIsValue);
};

// A CDATA section: the content exactly as given, never expanded.
class TIcXMLCData : public TIcXMLText {
public:
  TIcXMLCData(std::string_view data, TIcXMLDocument* ownerDocument);

  void WriteTo(rtl::TStream& stream, int indent) override;
  std::unique_ptr<TIcXMLNode> cloneNode() const override;
};

// A comment; its value is the comment text as given.
class TIcXMLComment : public TIcXMLText {
public:
  TIcXMLComment(std::string_view data, TIcXMLDocument* ownerDocument);

  void WriteTo(rtl::TStream& stream, int indent) override;
  std::unique_ptr<TIcXMLNode> cloneNode() const override;
};

// A processing instruction: the target is the name, the data the value,
// with every tab, carriage return and line feed turned into a space (a
// carriage return and line feed pair into one).
class TIcXMLPi : public TIcXMLNode {
public:
  // Raises INVALID_CHARACTER_ERR when the target is not a valid target
  // ("xml" in any letter case is reserved).
  TIcXMLPi(std::string_view target, TIcXMLDocument* ownerDocument, const std::string& data);

  void WriteTo(rtl::TStream& stream, int indent) override;
  std::unique_ptr<TIcXMLNode> cloneNode() const override;
};

}  // namespace icxml
