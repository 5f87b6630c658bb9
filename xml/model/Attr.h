#pragma once
// Attributes of elements, and the pseudo-attributes of the XML declaration
// that the document keeps.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xml/model/Node.h"

namespace icxml {

// An attribute: the name, and the value after normalisation. Its parent is
// the element (or the document) that holds it.
class TIcXMLAttr : public TIcXMLNode {
public:
  // The value is plain text: it is escaped, then normalised, so that every
  // "&" and "<" in it stays data.
  TIcXMLAttr(std::string_view name, TIcXMLDocument* ownerDocument, const std::string& value);
  // An attribute for a value as written in markup: references in it are
  // expanded, and it is normalised as CDATA (the declared type applies once
  // the attribute is in its element, ApplyDeclaredType). asWritten: the
  // value StaysAsWritten and is taken as it is. Made in the arena when one
  // is given; rule says whether the name is still to be checked.
  static std::unique_ptr<TIcXMLAttr> FromMarkup(std::string_view name, TIcXMLDocument* ownerDocument,
                                                std::string_view value, bool asWritten, TNodeArena* arena,
                                                NameRule rule);

  // Whether a value as written in markup is already the attribute's value
  // whatever its declared type: nothing to expand, no white space other
  // than single spaces between other characters.
  static bool StaysAsWritten(std::string_view value) noexcept;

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

  // Plain: escaped text, normalised; Source: markup, normalised; Copy: the
  // value of another attribute or markup that stays as written, taken as it is.
  enum class ValueForm { Plain, Source, Copy };
  TIcXMLAttr(std::string_view name, TIcXMLDocument* ownerDocument, std::string_view value, ValueForm form, NameRule rule);
};

}  // namespace icxml
