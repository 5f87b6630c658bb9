#pragma once
// A document with a parser's settings and a document type node, for the
// tests of the DTD model, the entities, the references and the resolver.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"

namespace dtd_testing {

using namespace icxml;

class DTDTest : public ::testing::Test {
protected:
  DTDTest() {
    doc.AssignParser(&parser);
    auto docType = std::make_unique<TIcDocumentType>("root", &doc);
    doc.SetDocType(docType.get());
    dt = docType.release();
  }

  // An internal general entity, declared and then given its literal the way
  // the DTD parser does it.
  TIcGEntityDecl* General(const std::string& name, const std::string& literal) {
    auto entity = std::make_unique<TIcGEntityDecl>(name, &doc);
    EXPECT_TRUE(dt->AddEntityDecl(entity.get()));
    auto* added = entity.release();
    added->SetValue(literal);
    return added;
  }
  TIcPEntityDecl* Parameter(const std::string& name, const std::string& literal) {
    auto entity = std::make_unique<TIcPEntityDecl>(name, &doc);
    EXPECT_TRUE(dt->AddEntityDecl(entity.get()));
    auto* added = entity.release();
    added->SetValue(literal);
    return added;
  }
  // An external general entity named by a system (and public) identifier.
  TIcGEntityDecl* External(const std::string& name, const std::string& systemId, const std::string& publicId = "") {
    auto entity = std::make_unique<TIcGEntityDecl>(name, &doc);
    entity->SetIsInternal(false);
    entity->SetSystemId(systemId);
    entity->SetPublicId(publicId);
    EXPECT_TRUE(dt->AddEntityDecl(entity.get()));
    return entity.release();
  }

  static std::string Written(TIcXMLNode& node, int indent = 0) {
    rtl::TStringStream out;
    node.WriteTo(out, indent);
    return out.DataString();
  }

  TIcParserSettings parser;
  TIcXMLDocument doc;
  TIcDocumentType* dt = nullptr;  // owned by doc
};

}  // namespace dtd_testing
