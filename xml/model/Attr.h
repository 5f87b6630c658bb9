#pragma once
// Attributes of elements, and the pseudo-attributes of the XML declaration
// that the document keeps.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xml/model/Node.h"

namespace icxml {

class TIcContainer;

// An attribute: the name, and the value after normalisation. Its parent is
// the element (or the document) that holds it.
class TIcXMLAttr : public TIcXMLNode {
public:
  // The value is plain text: it is escaped, then normalised, so that every
  // "&" and "<" in it stays data.
  TIcXMLAttr(std::string name, TIcXMLDocument* ownerDocument, const std::string& value);
  // The value as written in markup: references in it are expanded. The
  // attribute is made in the arena when one is given. nameChecked: the
  // caller has found name to be an XML name already.
  static std::unique_ptr<TIcXMLAttr> CreateFromSource(std::string_view name, TIcXMLDocument* ownerDocument,
                                                       std::string_view value, TNodeArena* arena = nullptr,
                                                       bool nameChecked = false);

  // Whether a value as written in markup is already the attribute's value
  // whatever its declared type: nothing to expand, no white space other
  // than single spaces between other characters.
  static bool StaysAsWritten(std::string_view value) noexcept;
  // CreateFromSource for a value that StaysAsWritten: taken as it is.
  static std::unique_ptr<TIcXMLAttr> CreateAsWritten(std::string_view name, TIcXMLDocument* ownerDocument,
                                                      std::string_view value, TNodeArena* arena, bool nameChecked);
  // The same for a checked name, made in the arena and appended to
  // element's members; element is in the same arena. The way a parse adds
  // the attributes of a new element: each field written once.
  static TIcXMLAttr* AppendAsWrittenInArena(TNodeArena& arena, TIcContainer& element, std::string_view name,
                                            std::string_view value);

  // The declared type of the attribute, CDATA when it has no parent or no
  // definition in the document type.
  std::uint8_t AttributeType() const;

  // Writes ' name = "value"' with "&", "<" and the double quote escaped.
  void WriteTo(rtl::TStream& stream, int indent) override;
  // Normalises the value by the declared type and expands its references.
  void NormalizeValue() override;
  // For an attribute read from markup, once it is in its element: a value
  // already normalised as CDATA loses its leading and trailing spaces and
  // keeps one space of each run when the declared type is not CDATA.
  void ApplyDeclaredType();
  // A copy with the same value, not normalised again.
  std::unique_ptr<TIcXMLNode> cloneNode() const override;

private:
  template <class T, class... Args>
  friend std::unique_ptr<T> MakeNode(TNodeArena* arena, Args&&... args);

  enum class ValueForm { Plain, Source, Copy };
  TIcXMLAttr(std::string name, TIcXMLDocument* ownerDocument, std::string value, ValueForm form);
  // The name and value copied once from where they were read; in an arena
  // the value stays in its kept text until first asked for.
  TIcXMLAttr(std::string_view name, TIcXMLDocument* ownerDocument, std::string_view value, ValueForm form,
             NameRule rule);
  TIcXMLAttr(std::string_view name, std::string_view keptValue, const LinkedInArena& links);
  void NormalizeUnlessCopy(ValueForm form);
};

}  // namespace icxml
