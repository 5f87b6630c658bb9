// The written form of the DTD: the document type declaration and every
// declaration inside it. Declarations end their text with a line break (the
// one of the write's options); continuation lines stand 10 columns deeper
// than the declaration.
#include <memory>
#include <vector>

#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/model/ParseState.h"
#include "xml/model/References.h"
#include "xml/text/XMLFileStream.h"
#include "xml/write/Writers.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// The value as the text of an entity literal that reads back as the same
// replacement text: "&", "%" and the double quote become character
// references, which entity-value expansion turns back into themselves
// (an entity reference such as "&amp;" would be kept as written instead).
// Tab, line feed and carriage return become references too: written as
// they are, expansion would fold them into spaces.
// A parameter entity's value keeps its references as written (character
// references included), so it is written as it is, but for the quote.
std::string EntityLiteralText(std::string_view value, bool parameter) {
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

constexpr int ContinuationIndent = 10;

// The end of a declaration: ">" and the line break.
void PutDeclarationEnd(rtl::TStream& stream) {
  writer::Put(stream, ">");
  writer::PutLineBreak(stream);
}

// A line break and the indent of a declaration's continuation line.
std::string Continuation(const rtl::TStream& stream, int indent) {
  return std::string(writer::LineBreakOf(stream)) + Indent(indent + ContinuationIndent);
}

const char* OccurrenceMark(std::uint8_t occurrence) {
  switch (occurrence) {
    case ocOptional: return "?";
    case ocOneOrMore: return "+";
    case ocZeroOrMore: return "*";
    default: return "";
  }
}

const char* AttTypeWord(std::uint8_t type) {
  switch (type) {
    case atID: return " ID";
    case atIDREF: return " IDREF";
    case atIDREFS: return " IDREFS";
    case atENTITY: return " ENTITY";
    case atENTITIES: return " ENTITIES";
    case atNMTOKEN: return " NMTOKEN";
    case atNMTOKENS: return " NMTOKENS";
    case atCDATA: return " CDATA";
    default: return "";
  }
}

using writer::TTextPlace;

// A name of the node in the write's encoding.
void PutName(rtl::TStream& stream, const TIcXMLNode& node, std::string_view name) {
  writer::PutEncoded(stream, node, name, TTextPlace::Name);
}

// A literal (identifier, default value) made from text of the node, in the
// write's encoding.
std::string EncodedLiteral(rtl::TStream& stream, const TIcXMLNode& node, std::string_view text,
                           TTextPlace place = TTextPlace::Literal) {
  return detail::QuotedLiteral(writer::Encoded(stream, node, text, place));
}

}  // namespace

namespace detail {

std::string QuotedLiteral(std::string_view text) {
  if (text.find('"') == std::string_view::npos) return '"' + std::string(text) + '"';
  if (text.find('\'') == std::string_view::npos) return '\'' + std::string(text) + '\'';
  std::string escaped;
  for (char c : text) {
    if (c == '"') {
      escaped += "&#34;";
    } else {
      escaped += c;
    }
  }
  return '"' + escaped + '"';
}

}  // namespace detail

void TIcContentModel::WriteTo(rtl::TStream& stream, int indent) {
  if (IsNamedParticle()) {
    PutName(stream, *this, NodeName());
    return;
  }
  switch (FContentKind) {
    case ckEmpty: writer::Put(stream, " EMPTY"); return;
    case ckAny: writer::Put(stream, " ANY"); return;
    case ckMixed: {
      writer::Put(stream, "(#PCDATA");
      for (TIcXMLNode* p = FParticles.First(); p != nullptr; p = p->NextSibling()) {
        writer::Put(stream, "|");
        p->WriteTo(stream, indent);
      }
      writer::Put(stream, FParticles.First() != nullptr ? ")*" : ")");
      return;
    }
    case ckChildren: WriteChildren(stream, indent); return;
    default: return;
  }
}

// A children model with its nested groups, from an explicit stack of open
// groups: nesting depth costs no call stack.
void TIcContentModel::WriteChildren(rtl::TStream& stream, int indent) const {
  struct OpenGroup {
    const TIcContentModel* Group;
    TIcXMLNode* Next;  // the particle to write next, nil when all are written
  };
  std::vector<OpenGroup> open{{this, FParticles.First()}};
  writer::Put(stream, "(");
  while (!open.empty()) {
    OpenGroup& top = open.back();
    const TIcContentModel* group = top.Group;
    TIcXMLNode* particle = top.Next;
    if (particle == nullptr) {
      writer::Put(stream, ")");
      writer::Put(stream, OccurrenceMark(group->Occurrence()));
      open.pop_back();
      continue;
    }
    top.Next = particle->NextSibling();
    if (particle != group->FParticles.First()) writer::Put(stream, std::string(1, group->FSeparator));
    auto* model = dynamic_cast<TIcContentModel*>(particle);
    if (model != nullptr && !model->IsNamedParticle() && model->FContentKind == ckChildren) {
      writer::Put(stream, "(");
      open.push_back({model, model->FParticles.First()});
      continue;
    }
    particle->WriteTo(stream, indent);
    if (model != nullptr && model->IsNamedParticle()) writer::Put(stream, OccurrenceMark(model->Occurrence()));
  }
}

void TIcElementDecl::WriteTo(rtl::TStream& stream, int indent) {
  writer::Put(stream, Indent(indent) + "<!ELEMENT ");
  PutName(stream, *this, NodeName());
  writer::Put(stream, " ");
  if (FContentModel) {
    FContentModel->WriteTo(stream, indent);
  } else {
    writer::Put(stream, " ANY");
  }
  PutDeclarationEnd(stream);
}

void TIcEnumeration::WriteTo(rtl::TStream& stream, int indent) {
  writer::Put(stream, " (");
  if (FValues.First() == nullptr) writer::Put(stream, ")");
  for (TIcXMLNode* value = FValues.First(); value != nullptr; value = value->NextSibling()) {
    value->WriteTo(stream, indent);
    writer::Put(stream, value->NextSibling() != nullptr ? "|" : ")");
  }
}

void TIcAttDef::WriteTo(rtl::TStream& stream, int indent) {
  const std::string continuation = Continuation(stream, indent);
  writer::Put(stream, continuation);
  PutName(stream, *this, NodeName());
  if (FAttType == atNOTATION || FAttType == atEnumerated) {
    writer::Put(stream, continuation);
    if (FAttType == atNOTATION) writer::Put(stream, " NOTATION");
    if (FEnumeration) {
      FEnumeration->WriteTo(stream, indent);
    } else {
      writer::Put(stream, " ()");
    }
  } else {
    writer::Put(stream, AttTypeWord(FAttType));
  }
  switch (FDefaultKind) {
    case dkRequired: writer::Put(stream, " #REQUIRED"); break;
    case dkImplied: writer::Put(stream, " #IMPLIED"); break;
    case dkFixed:
      writer::Put(stream, " #FIXED " + EncodedLiteral(stream, *this, FDefaultValue, TTextPlace::AttributeValue));
      break;
    case dkDefault:
      writer::Put(stream, " " + EncodedLiteral(stream, *this, FDefaultValue, TTextPlace::AttributeValue));
      break;
    default: break;
  }
}

void TIcAttListDecl::WriteTo(rtl::TStream& stream, int indent) {
  writer::Put(stream, Indent(indent) + "<!ATTLIST ");
  PutName(stream, *this, NodeName());
  for (TIcXMLNode* definition = FAttDefs.First(); definition != nullptr; definition = definition->NextSibling()) {
    definition->WriteTo(stream, indent);
  }
  PutDeclarationEnd(stream);
}

void TIcNotation::WriteTo(rtl::TStream& stream, int indent) {
  const std::string continuation = Continuation(stream, indent);
  writer::Put(stream, Indent(indent) + "<!NOTATION ");
  PutName(stream, *this, NodeName());
  if (!PublicId().empty()) {
    writer::Put(stream, continuation + "PUBLIC " + EncodedLiteral(stream, *this, PublicId()));
    if (!SystemId().empty()) writer::Put(stream, " " + EncodedLiteral(stream, *this, SystemId()));
  } else {
    // A notation declaration always carries an external identifier, so one
    // with neither identifier was declared with an empty system literal.
    writer::Put(stream, continuation + "SYSTEM " + EncodedLiteral(stream, *this, SystemId()));
  }
  PutDeclarationEnd(stream);
}

void TIcDocumentType::WriteTo(rtl::TStream& stream, int /*indent*/) {
  constexpr int InternalSubsetIndent = 3;
  writer::Put(stream, "<!DOCTYPE ");
  PutName(stream, *this, NodeName());

  TIcXMLDocument* document = OwnerDocument();
  const std::uint8_t mode = document != nullptr ? document->DTDSaveMode() : dtdsave::AsRead;
  const bool saveFiles = document != nullptr && document->SaveExternalFiles();
  std::string externalName = PublicId().empty() ? SystemId() : PublicId();

  // The end of a declaration whose internal subset holds nothing: " []>",
  // or only ">" when the options leave the empty subset out.
  auto putEmptySubsetEnd = [&stream] {
    writer::Put(stream, writer::OptionsOf(stream).EmptySubsetBrackets ? " []>" : ">");
    writer::PutLineBreak(stream);
  };

  if (mode == dtdsave::Inline || (mode == dtdsave::AsRead && externalName.empty())) {
    if (FDeclarations.First() == nullptr) {
      putEmptySubsetEnd();
      return;
    }
    writer::Put(stream, " [");
    writer::PutLineBreak(stream);
    for (TIcXMLNode* d = FDeclarations.First(); d != nullptr; d = d->NextSibling()) {
      d->WriteTo(stream, InternalSubsetIndent);
    }
    writer::Put(stream, "]>");
    writer::PutLineBreak(stream);
    return;
  }

  if (externalName.empty()) externalName = std::string(NodeName()) + ".dtd";
  if (!PublicId().empty()) {
    writer::Put(stream, " PUBLIC " + EncodedLiteral(stream, *this, PublicId()) + " " +
                            EncodedLiteral(stream, *this, SystemId()));
  } else {
    writer::Put(stream, " SYSTEM " + EncodedLiteral(stream, *this, externalName));
  }
  // Kept apart, the declarations read from the document itself stay in its
  // internal subset. The parse recorded the source of every declaration read
  // from elsewhere. Comments and instructions have none: as the internal
  // subset is read before the external one, those followed by one of the
  // document's own declarations are the document's too, and the others are
  // left where they came from unless the external subset was not read.
  const TParseState* state = document != nullptr ? document->ParseState() : nullptr;
  std::vector<TIcXMLNode*> own;
  if (writer::OptionsOf(stream).KeepInternalSubset && mode == dtdsave::AsRead && state) {
    std::size_t ownDeclarations = 0;  // the part of own up to its last declaration
    bool externalRead = false;
    for (TIcXMLNode* d = FDeclarations.First(); d != nullptr; d = d->NextSibling()) {
      const std::string* source = state->DeclarationSource(document, d);
      if (source && *source == ResolvedLocation()) {
        externalRead = true;
        break;
      }
      if (source) continue;
      own.push_back(d);
      const TIcNodeType type = d->NodeType();
      if (type != ntComment && type != ntProcessingInstruction) ownDeclarations = own.size();
    }
    if (externalRead) own.resize(ownDeclarations);
  }
  if (saveFiles && mode != dtdsave::ReferenceOnly) {
    // The other declarations go to the file, laid out by the same options.
    std::unique_ptr<TXMLFileStream> file = CreateExternalFile(externalName);
    writer::TWriteBuffer buffered(*file, writer::OptionsOf(stream));
    try {
      writer::PutTextDeclaration(buffered);
      std::size_t nextOwn = 0;
      for (TIcXMLNode* d = FDeclarations.First(); d != nullptr; d = d->NextSibling()) {
        if (nextOwn < own.size() && own[nextOwn] == d)
          ++nextOwn;
        else
          d->WriteTo(buffered, 0);
      }
    } catch (...) {
      buffered.Flush();
      throw;
    }
    buffered.Flush();
  }
  if (own.empty()) {
    putEmptySubsetEnd();
    return;
  }
  writer::Put(stream, " [");
  writer::PutLineBreak(stream);
  for (TIcXMLNode* d : own) d->WriteTo(stream, InternalSubsetIndent);
  writer::Put(stream, "]>");
  writer::PutLineBreak(stream);
}

// The file for the external subset: the external name, or when that cannot
// be created the system identifier (with a public identifier) or root name +
// ".dtd"; a failure of the second attempt propagates.
std::unique_ptr<TXMLFileStream> TIcDocumentType::CreateExternalFile(const std::string& externalName) const {
  try {
    return TXMLFileStream::CreateForWriting(externalName);
  } catch (const std::exception&) {
    return TXMLFileStream::CreateForWriting(PublicId().empty() ? std::string(NodeName()) + ".dtd" : SystemId());
  }
}

void TIcCustomEntityDecl::WriteTo(rtl::TStream& stream, int indent) {
  writer::Put(stream, Indent(indent) + "<!ENTITY ");
  if (IsParameterEntity()) writer::Put(stream, "% ");
  PutName(stream, *this, NodeName());
  writer::Put(stream, " ");

  TIcXMLDocument* document = OwnerDocument();
  const std::uint8_t mode = document != nullptr ? document->DTDSaveMode() : dtdsave::AsRead;
  std::string externalName = PublicId().empty() ? SystemId() : PublicId();

  const TIcGEntityDecl* general = AsGeneralEntity(this);
  const bool unparsed = general != nullptr && general->IsUnparsed();
  // An unparsed entity has no replacement text to show inline: it keeps its
  // identifier and notation in every mode.
  if (unparsed || mode == dtdsave::AllReferences || (mode == dtdsave::AsRead && !externalName.empty())) {
    if (externalName.empty() && mode == dtdsave::AllReferences) externalName = std::string(NodeName()) + ".ent";
    if (!PublicId().empty()) {
      writer::Put(stream, " PUBLIC " + EncodedLiteral(stream, *this, PublicId()) + " " +
                              EncodedLiteral(stream, *this, SystemId()));
    } else {
      writer::Put(stream, " SYSTEM " + EncodedLiteral(stream, *this, externalName));
    }
    if (unparsed) {
      writer::Put(stream, Continuation(stream, indent) + "NDATA ");
      PutName(stream, *this, general->NotationName());
    } else if (document != nullptr && document->SaveExternalFiles()) {
      // The file holds the replacement text as it is, so that loading it
      // again gives the same value.
      std::unique_ptr<TXMLFileStream> file;
      try {
        file = TXMLFileStream::CreateForWriting(externalName);
      } catch (const std::exception&) {
        file = TXMLFileStream::CreateForWriting(PublicId().empty() ? std::string(NodeName()) + ".ent" : SystemId());
      }
      file->WriteString(NodeValue());
    }
  } else {
    const std::string literal = EntityLiteralText(NodeValue(), IsParameterEntity());
    writer::Put(stream, "\"" + writer::Encoded(stream, *this, literal, TTextPlace::EntityValue) + "\"");
  }
  PutDeclarationEnd(stream);
}

void TIcPEntityReference::WriteTo(rtl::TStream& stream, int indent) {
  writer::Put(stream, Indent(indent));
  PutName(stream, *this, NodeName());
  writer::PutLineBreak(stream);
}

}  // namespace icxml
