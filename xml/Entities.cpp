#include "xml/Entities.h"

#include <algorithm>
#include <memory>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/Document.h"
#include "xml/Errors.h"
#include "xml/References.h"
#include "xml/Settings.h"
#include "xml/XMLFileStream.h"
#include "xml/Writers.h"
#include "xml/XMLStrings.h"

namespace icxml {

namespace detail {

std::int32_t CurrentParserLine(const TIcXMLDocument* document) {
  if (document == nullptr) throw EIcXMLParserError(msg::ParserNotAssigned);
  return document->GetParser().CurrentLine();
}

std::unique_ptr<TIcCustomReference> MakeAmpersandReference(const std::string& name, TIcXMLDocument* document) {
  if (!name.empty() && name[0] == '#') return std::make_unique<TIcCharReference>(name, document);
  return std::make_unique<TIcGEntityReference>(name, document);
}

}  // namespace detail

namespace {

// The value as the text of an entity literal that reads back as the same
// replacement text: "&", "%" and the double quote become character
// references, which entity-value expansion turns back into themselves
// (an entity reference such as "&amp;" would be kept as written instead).
// Tab, line feed and carriage return become references too: written as
// they are, expansion would fold them into spaces.
// A parameter entity's value keeps its references as written (character
// references included), so it is written as it is, but for the quote.
std::string EntityLiteralText(const std::string& value, bool parameter) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += parameter ? "&" : "&#38;"; break;
      case '%': out += parameter ? "%" : "&#37;"; break;
      case '"': out += "&#34;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Expansion bounds

TEntityExpansionBudget* ExpansionBudgetOf(TIcXMLDocument* document) {
  if (document == nullptr) return nullptr;
  if (document->Parser() != nullptr) return &document->Parser()->EntityExpansion;
  if (TIcDocumentType* docType = document->DocType()) return &docType->FallbackExpansionBudget();
  return nullptr;
}

TEntityExpansionScope::TEntityExpansionScope(TIcCustomEntityDecl& declaration, TEntityExpansionBudget* budget)
    : Declaration(declaration), Budget(budget) {
  if (declaration.FBeingExpanded) {
    throw EIcXMLParserError(rtl::Format(msg::RecursiveEntity, {declaration.NodeName()}));
  }
  if (Budget != nullptr) {
    Budget->Enter(declaration.NodeName());
    try {
      Budget->Charge(static_cast<std::int64_t>(declaration.NodeValue().size()), declaration.NodeName());
    } catch (...) {
      Budget->Leave();
      throw;
    }
  }
  declaration.FBeingExpanded = true;
}

TEntityExpansionScope::~TEntityExpansionScope() {
  Declaration.FBeingExpanded = false;
  if (Budget != nullptr) Budget->Leave();
}

// ---------------------------------------------------------------------------
// TIcCustomEntityDecl

TIcCustomEntityDecl::TIcCustomEntityDecl(std::string name, TIcXMLDocument* ownerDocument)
    : TIcExternalNode(std::move(name), ownerDocument, ntEntityDecl) {}

void TIcCustomEntityDecl::SetValue(const std::string& text) {
  if (!FIsInternal) throw EIcXMLParserError(msg::SetValueOfExternalEntity);
  SetNodeValue(text);
  NormalizeValue();
}

void TIcCustomEntityDecl::NormalizeValue() {
  const std::string& value = NodeValue();
  const std::size_t length = static_cast<std::size_t>(LengthFunc(value));
  TStringBuffer out(100);
  auto keepReference = [&out](const std::string& name) {
    out.AppendChar('&');
    out.AppendString(name);
    out.AppendChar(';');
  };
  for (std::size_t i = 0; i < length; ++i) {
    // Characters that stay as they are go across in one run.
    static constexpr TByteSet specials("\t\n\r &");
    const std::size_t special = std::min(specials.FindIn(value, i), length);
    if (special > i) {
      out.AppendString(std::string_view(value).substr(i, special - i));
      i = special;
      if (i == length) break;
    }
    const char c = value[i];
    switch (c) {
      case '\t':
      case '\r':
      case ' ':
        if (i == 0 || value[i - 1] != ' ') out.AppendChar(' ');
        break;
      case '\n':
        if (i == 0 || value[i - 1] != '\r') out.AppendChar(' ');
        break;
      case '&': {
        if (i + 1 == length) {
          throw EIcXMLParserError(msg::EntityValueAmpersandLast, detail::CurrentParserLine(OwnerDocument()));
        }
        const std::size_t semicolon = value.find(';', i + 1);
        if (semicolon == std::string::npos || semicolon >= length) {
          throw EIcXMLParserError(msg::EntityValueUnterminated);
        }
        const std::string name = value.substr(i + 1, semicolon - i - 1);
        if (TrimsToEmpty(name)) {
          throw EIcXMLParserError(msg::EmptyReferenceName, detail::CurrentParserLine(OwnerDocument()));
        }
        std::unique_ptr<TIcCustomReference> reference = detail::MakeAmpersandReference(name, OwnerDocument());
        switch (reference->ReferenceKind()) {
          case rkUnparsedEntity: throw EIcXMLParserError(msg::UnparsedInEntityValue);
          case rkInternalEntity:
          case rkExternalEntity:
          case rkUndeclared:
            // General entities are expanded where the entity is used, not here.
            keepReference(name);
            break;
          case rkCharacter:
            if (IsParameterEntity()) {
              // A parameter entity keeps its character references as
              // written until it is referenced, where they are replaced in
              // the same pass as its references: a "%" or "&" one stands
              // for is then a plain character and never starts another
              // reference. A bad one is refused here all the same.
              TIcCharReference::CharacterOf(name, OwnerDocument());
              keepReference(name);
              break;
            }
            [[fallthrough]];
          default:
            if (reference->Resolve()) {
              out.AppendString(reference->NodeValue());
            } else {
              keepReference(name);
            }
        }
        i = semicolon;
        break;
      }
      default: out.AppendChar(c);
    }
  }
  SetNodeValue(out.GetText());
}

void TIcCustomEntityDecl::LoadExternal() {
  rtl::TStringStream content;
  if (!OpenExternal(content)) return;
  std::string text = content.TakeDataString();
  // A UTF-8 byte order mark is no part of the replacement text.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  // The replacement text is taken as bytes. A 16-bit text (byte order mark
  // FE FF or FF FE) or any NUL byte would put NULs into the tree, and the
  // written document would end at the first of them: refused instead.
  const char* problem = nullptr;
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) {
    problem = msg::SixteenBitEntity;
  } else if (text.find('\0') != std::string::npos) {
    problem = msg::NulInEntity;
  }
  if (problem != nullptr) {
    TIcXMLDocument* document = OwnerDocument();
    const std::int32_t line =
        document != nullptr && document->Parser() != nullptr ? document->Parser()->CurrentLine() : 0;
    throw EIcXMLParserError(rtl::Format(problem, {NodeName()}), line);
  }
  SetNodeValue(std::move(text));
}

void TIcCustomEntityDecl::WriteTo(rtl::TStream& stream, int indent) {
  constexpr int ContinuationIndent = 10;
  writer::Put(stream, Indent(indent) + "<!ENTITY ");
  if (IsParameterEntity()) writer::Put(stream, "% ");
  writer::Put(stream, NodeName());
  writer::Put(stream, " ");

  TIcXMLDocument* document = OwnerDocument();
  const std::uint8_t mode = document != nullptr ? document->DTDSaveMode() : dtdsave::AsRead;
  std::string externalName = PublicId().empty() ? SystemId() : PublicId();

  auto* general = dynamic_cast<const TIcGEntityDecl*>(this);
  const bool unparsed = general != nullptr && general->IsUnparsed();
  // An unparsed entity has no replacement text to show inline: it keeps its
  // identifier and notation in every mode.
  if (unparsed || mode == dtdsave::AllReferences || (mode == dtdsave::AsRead && !externalName.empty())) {
    if (externalName.empty() && mode == dtdsave::AllReferences) externalName = NodeName() + ".ent";
    if (!PublicId().empty()) {
      writer::Put(stream, " PUBLIC " + detail::QuotedLiteral(PublicId()) + " " + detail::QuotedLiteral(SystemId()));
    } else {
      writer::Put(stream, " SYSTEM " + detail::QuotedLiteral(externalName));
    }
    if (unparsed) {
      writer::Put(stream, "\r\n" + Indent(indent + ContinuationIndent) + "NDATA " + general->NotationName());
    } else if (document != nullptr && document->SaveExternalFiles()) {
      // The file holds the replacement text as it is, so that loading it
      // again gives the same value.
      std::unique_ptr<TXMLFileStream> file;
      try {
        file = TXMLFileStream::CreateForWriting(externalName);
      } catch (const std::exception&) {
        file = TXMLFileStream::CreateForWriting(PublicId().empty() ? NodeName() + ".ent" : SystemId());
      }
      file->WriteString(NodeValue());
    }
  } else {
    writer::Put(stream, "\"" + EntityLiteralText(NodeValue(), IsParameterEntity()) + "\"");
  }
  writer::Put(stream, ">\r\n");
}

// ---------------------------------------------------------------------------
// TIcGEntityDecl, TIcPEntityDecl

TIcGEntityDecl::TIcGEntityDecl(std::string name, TIcXMLDocument* ownerDocument)
    : TIcCustomEntityDecl(std::move(name), ownerDocument) {}

void TIcGEntityDecl::LoadExternal() {
  if (!FIsUnparsed) TIcCustomEntityDecl::LoadExternal();
}

TIcPEntityDecl::TIcPEntityDecl(std::string name, TIcXMLDocument* ownerDocument)
    : TIcCustomEntityDecl(std::move(name), ownerDocument) {}

}  // namespace icxml
