// 3-D text and the tags: TYPE records one step per character; a tag names
// the steps recorded while it is open, so they can be hidden, shown,
// erased or made the turtle's shape together.
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/turtle_prims.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::TokenList;

namespace {

// The text a value stands for: a list's items joined by blanks, brackets
// left out at every level.
Result<std::string> TextOf(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  return LogoDriver::DumpObjectStruct(**v, true, "");
}

// Used by the commands that need a tag name; TYPE calls TextOf directly and so has no such check.
Result<std::string> NeededText(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  return TextOf(d, e, args);
}

// Sets the flag to the given value instead of toggling it, so repeating a call changes nothing
// further. The whole name must match, case included. Call it only inside WithTurtle, because it
// edits the track in place.
void MarkTagged(types::Turtle& t, const std::string& tag, bool hidden) {
  for (auto& c : t.Track.Edit())
    if (c.Tag == tag) c.Hidden = hidden;
}

}  // namespace

Error StandardCommandTYPE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto text = TextOf(d, e, args);
  if (!text) return text.error();
  // Decoding first gives one step per code point: é is two bytes in UTF-8 but records a single
  // step.
  const std::u32string codes = utils::DecodeUtf8(*text);
  const bool recorded = WithTurtle(d, e, [&](types::Turtle& t) {
    // All characters are added under one hold of the lock, so steps from other commands cannot
    // land between them.
    for (char32_t ch : codes) t.AddCommand(46, 0, static_cast<std::int32_t>(ch));
  });
  if (!recorded) return {};
  return RenderTurtles(e, false);
}

Error StandardCommandTAGBEGIN::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto tag = NeededText(d, e, args);
  if (!tag) return tag.error();
  // Only the turtle's current tag changes; no step is recorded. Record copies the tag into the
  // steps that follow, and earlier ones keep theirs.
  WithTurtle(d, e, [&](types::Turtle& t) { t.SetTag(*tag); });
  return {};
}

Error StandardCommandTAGEND::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  // The tag is set to empty and not to an earlier one, so TAGEND does not return to an outer tag.
  WithTurtle(d, e, [](types::Turtle& t) { t.SetTag(""); });
  return {};
}

Error StandardCommandTAGDELETE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto tag = NeededText(d, e, args);
  if (!tag) return tag.error();
  WithTurtle(d, e, [&](types::Turtle& t) {
    // Closes whichever tag is open, even when a different one is being deleted, so later steps are
    // recorded without it.
    t.SetTag("");
    // The whole track is searched, so steps go even if the tag was opened several times with
    // others in between. The order of the rest is kept.
    std::erase_if(t.Track.Edit(), [&](const types::TurtleCommand& c) { return c.Tag == *tag; });
  });
  return RenderTurtles(e, false);
}

Error StandardCommandTAGVISIBLE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto tag = NeededText(d, e, args);
  if (!tag) return tag.error();
  // The hidden member decides the direction, so the same code both hides and shows.
  WithTurtle(d, e, [&](types::Turtle& t) { MarkTagged(t, *tag, hidden); });
  return RenderTurtles(e, true);
}

Error StandardCommandTAGSWITCH::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const TokenList items = Members(*v);
  if ((*v)->Type != types::TokenType::LIST || items.Size() != 2) return Error("I NEED 2 VALUES");
  // Each item may itself be a list and is flattened to text, as the names given to TAGBEGIN are,
  // so that the two compare equal.
  const std::string show = LogoDriver::DumpObjectStruct(*items.Get(0), true, "");
  const std::string hide = LogoDriver::DumpObjectStruct(*items.Get(1), true, "");
  WithTurtle(d, e, [&](types::Turtle& t) {
    MarkTagged(t, show, false);
    // Hiding comes second, so when both items name the same tag its steps end up hidden.
    MarkTagged(t, hide, true);
  });
  {
    // The layer is brought up even if neither tag matched a step.
    std::lock_guard lock(*d.Driver->OutputLock);
    ShowTurtleLayer(e);
  }
  return RenderTurtles(e, true);
}

Error StandardCommandSETMODEL::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto tag = NeededText(d, e, args);
  if (!tag) return tag.error();
  // Takes the name in the same flattened form as TAGBEGIN. Rendering follows in either case, and
  // its errors are not reported.
  WithTurtle(d, e, [&](types::Turtle& t) { t.LoadModelFromTag(*tag); });
  return RenderTurtles(e, false);
}

}  // namespace ambrel::logo
