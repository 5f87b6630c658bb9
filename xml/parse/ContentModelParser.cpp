/*
 * Reads what follows the name in an element type declaration and builds a tree of content model
 * groups from it. Parse takes over the lexer state, then ParseContentSpec tells EMPTY, ANY and a
 * mixed list from a children model, which ParseChildren and ParseParticle read by calling each
 * other. They report what they read to HandleValue and HandlePair, which find the group being
 * filled on top of the shared Stack: opening a group pushes it, closing it pops it. After Parse
 * the caller has to take the state back with SaveState, on failure too.
 */
#include "xml/parse/ContentModelParser.h"

#include "rtl/Format.h"
#include "xml/model/DTDModel.h"
#include "xml/model/ParseState.h"
#include "xml/text/Errors.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// Anything but the three marks gives ocOnce. That covers the empty view from MarkOf and the ")"
// that ParseContentSpec passes when it closes a mixed list.
std::uint8_t OccurrenceOf(std::string_view mark) {
  if (mark == "?") return ocOptional;
  if (mark == "*") return ocZeroOrMore;
  if (mark == "+") return ocOneOrMore;
  return ocOnce;
}

// The occurrence mark just consumed, or "" when the last token was none.
std::string_view MarkOf(const TSTEntry& prev) {
  std::string_view t = prev.View();
  // When no mark followed the particle, the last token is its name or its ")", and neither starts
  // with one of these characters.
  if (!t.empty() && (t[0] == '*' || t[0] == '+' || t[0] == '?')) return t;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// TContentModelParser

TContentModelParser::~TContentModelParser() = default;

void TContentModelParser::Parse(const TAnalyzerState& state, TIcXMLDocument* document) {
  // Stack and Token come with the state, so nothing below may run before this.
  RestoreState(state);
  Document = document;
  GroupDepth = 0;
  TIcXMLNode* top = Stack->Top();
  Declaration = top && top->NodeType() == ntElementDecl ? top : nullptr;
  // The current token was read by another parser, so LastRaw is seeded from the token's text
  // instead of from scanned characters.
  LastRaw.assign(Token->View());
  ParseContentSpec();
}

// Moves the model out, so a second call returns null until another Parse has built one.
std::unique_ptr<TIcContentModel> TContentModelParser::TakeDetachedModel() { return std::move(Detached); }

// Splits the input into the tokens a content specification needs. LastRaw keeps the characters of
// the token just read, so that ParseContentSpec can put them back, and SpaceBefore tells whether
// white space stood directly before it.
void TContentModelParser::NextToken() {
  *PrevToken = *Token;
  SpaceBefore = false;
  for (;;) {
    char c = NextChar();
    Ch = c;
    if (c == '\t' || c == '\r' || c == ' ') {
      SpaceBefore = true;
      continue;
    }
    if (c == '\n') {
      ++Line;
      SpaceBefore = true;
      continue;
    }
    if (c == '#') {
      std::string_view t = ScanHashKeyword();
      LastRaw.assign(t);
      SetTokenLookup(t, tkOtherMarkup);
      return;
    }
    if (c == '>') {
      LastRaw.assign(1, c);
      SetTokenLookup(">", tkTagEnd);
      return;
    }
    if (IsNameChar(c)) {
      std::string_view t = ScanName();
      LastRaw.assign(t);
      // Reuse an entry only of exactly this text and kind: a literal, a
      // comment's or an instruction's text of that spelling must not turn
      // the name into another token, nor may a name written in another
      // letter case (entity names tell letter case apart).
      SetTokenInterned(t, IsNameStartChar(t[0]) ? tkName : tkNmToken);
      return;
    }
    if (c != 0) {
      LastRaw.assign(1, c);
      SetTokenLookup(LastRaw, static_cast<unsigned char>(c));
      return;
    }
    // The end of input has no characters to put back, so LastRaw must not keep those of the token
    // before.
    LastRaw.clear();
    *Token = TSTEntry{nullptr, tkEOF, -1};
    return;
  }
}

void TContentModelParser::ParseContentSpec() {
  if (CheckAfterPE(Token->Code, tkName)) {
    if (CheckTextAfterPE(Token->View(), "EMPTY")) {
      ExpectTextAfterPE("EMPTY");
      HandleValue(hkContentOpen, PrevToken->View());
    } else if (CheckTextAfterPE(Token->View(), "ANY")) {
      ExpectTextAfterPE("ANY");
      HandleValue(hkContentOpen, PrevToken->View());
    }
    // Any other name is left for the declaration's closing ">" to refuse.
    return;
  }
  // The result is not needed. The call replaces a reference standing in place of the "(", so that
  // the mark below is taken with the "(" itself current.
  CheckAfterPE(Token->Code, '(');
  const TTextMark group = MarkText({Line, 0});
  ExpectText("(");
  if (CheckAfterPE(Token->Code, tkPCDATA)) {
    ExpectAfterPE(tkPCDATA);
    HandleValue(hkContentOpen, "#PCDATA");
    bool names = false;
    while (CheckAfterPE(Token->Code, '|')) {
      ExpectTextAfterPE("|");
      HandleValue(hkSeparator, "|");
      ExpectAfterPE(tkName);
      HandlePair(hkNamedParticle, PrevToken->View(), "");
      names = true;
    }
    ExpectGroupEnd(group);
    HandleValue(hkGroupClose, ")");
    // The "*" is accepted without names too, as in (#PCDATA)*. Once names are listed the strict
    // reading demands it: (#PCDATA|b)* passes and (#PCDATA|b) fails.
    if (Token->View() == "*") {
      RefuseSpaceBeforeMark();
      ExpectTextAfterPE("*");
    } else if (Strict && names) {
      Fail(msg::MixedNeedsStar);
    }
    return;
  }
  // A children model: read the current token again after the "(" just
  // consumed, and parse the group from that "(".
  UnreadChars(LastRaw);
  *Token = *PrevToken;
  // For (a,b) the token after "(" was "a". It is now back in the input and "(" is current again,
  // so ParseChildren reads "a" a second time.
  ParseChildren(group);
}

void TContentModelParser::RefuseSpaceBeforeMark() const {
  if (Strict && SpaceBefore) Fail(rtl::Format(msg::SpaceBeforeOccurrence, {Token->View()}));
}

void TContentModelParser::ExpectOptionalMark() {
  // SpaceBefore describes the current token, so the check has to come before the mark is consumed.
  if (Token->Code == '?' || Token->Code == '*' || Token->Code == '+') RefuseSpaceBeforeMark();
  if (Token->Code == '?')
    ExpectTextAfterPE("?");
  else if (Token->Code == '*')
    ExpectTextAfterPE("*");
  else if (Token->Code == '+')
    ExpectTextAfterPE("+");
}

void TContentModelParser::ExpectGroupEnd(const TTextMark& begun) {
  CheckAfterPE(Token->Code, ')');
  // The check concerns the place of the ")", so it runs while that token is current. Any other
  // token is left for ExpectText to refuse.
  if (Token->View() == ")")
    CheckSameText(begun, TParseState::scGroup, Declaration, Declaration ? Declaration->NodeName() : "");
  ExpectText(")");
}

void TContentModelParser::ParseChildren(const TTextMark& begun) {
  // Bounds the recursion through ParseParticle: 256 nested groups pass and the 257th fails. A
  // failure leaves the counter raised, which is why Parse sets it back to 0.
  if (++GroupDepth > MaxGroupDepth) Fail(rtl::Format(msg::GroupsTooDeep, {MaxGroupDepth}));
  ExpectText("(");
  HandleValue(hkContentOpen, "(");
  ParseParticle();
  // The first separator decides for the whole group. In (a|b,c) the loop stops at the "," and
  // ExpectGroupEnd refuses it. For (a) the loop does not run and no separator is set.
  const bool choice = CheckAfterPE(Token->Code, '|');
  const std::int32_t sepCode = choice ? '|' : ',';
  const char* sep = choice ? "|" : ",";
  while (CheckAfterPE(Token->Code, sepCode)) {
    ExpectTextAfterPE(sep);
    HandleValue(hkSeparator, sep);
    ParseParticle();
  }
  ExpectGroupEnd(begun);
  ExpectOptionalMark();
  HandleValue(hkGroupClose, MarkOf(*PrevToken));
  --GroupDepth;
}

void TContentModelParser::ParseParticle() {
  if (CheckAfterPE(Token->Code, tkName)) {
    ExpectAfterPE(tkName);
    // Taken before ExpectOptionalMark, which makes the mark the previous token when there is one.
    std::string_view name = PrevToken->View();
    ExpectOptionalMark();
    HandlePair(hkNamedParticle, name, MarkOf(*PrevToken));
  } else if (Token->Code == '(') {
    ParseChildren(MarkText({Line, 0}));
  } else if (Strict) {
    FailUnexpectedToken();  // an empty group, or a separator with nothing after it
  }
  // Otherwise nothing is consumed and the caller's next expectation fails.
}

void TContentModelParser::HandleValue(std::int32_t kind, std::string_view value) {
  TIcXMLNode* top = Stack->Top();
  switch (kind) {
    case hkContentOpen: {
      std::uint8_t contentKind = SameText(value, "EMPTY")     ? ckEmpty
                                 : SameText(value, "ANY")     ? ckAny
                                 : SameText(value, "#PCDATA") ? ckMixed
                                                              : ckChildren;
      if (top && top->NodeType() == ntElementDecl) {
        auto group = std::make_unique<TIcContentModel>(contentKind, Document);
        TIcContentModel* raw = group.get();
        static_cast<TIcElementDecl*>(top)->SetContentModel(std::move(group));
        // EMPTY and ANY are not pushed, since no hkGroupClose follows that would pop them.
        if (contentKind == ckMixed || contentKind == ckChildren) Stack->Push(raw);
      } else if (top) {
        auto group = std::make_unique<TIcContentModel>(ckChildren, Document);
        TIcContentModel* raw = group.get();
        // The enclosing group receives the nested one, and the stack holds a plain pointer to it
        // until its ")" is read.
        static_cast<TIcContentModel*>(top)->AddParticle(group.release());
        Stack->Push(raw);
      } else {
        Detached = std::make_unique<TIcContentModel>(contentKind, Document);
        Stack->Push(Detached.get());
        Stack->Push(Detached.get());
      }
      break;
    }
    case hkGroupClose:
      if (top) static_cast<TIcContentModel*>(top)->SetOccurrence(OccurrenceOf(value));
      Stack->Pop();
      break;
    case hkSeparator:
      if (top && !value.empty()) static_cast<TIcContentModel*>(top)->SetSeparator(value[0]);
      break;
    default:
      break;
  }
}

void TContentModelParser::HandlePair(std::int32_t kind, std::string_view name, std::string_view value) {
  if (kind != hkNamedParticle) return;
  TIcXMLNode* top = Stack->Top();
  if (!top) return;
  auto* group = static_cast<TIcContentModel*>(top);
  // A name repeated in a mixed-content list makes the DTD invalid, not
  // malformed: the strict reading keeps it for validation to report.
  if (Strict)
    group->AppendNamedParticle(std::string(name), OccurrenceOf(value));
  else
    group->AddNamedParticle(std::string(name), OccurrenceOf(value));
}

}  // namespace icxml
