// Clearing the turtle's drawing, the screen modes, the background colour,
// the bounds modes, the palette listing, the current turtle and render
// suspension.
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/turtle_prims.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "fmt/format.h"

namespace ambrel::logo {

using types::TokenList;

namespace {

// The address of the text soft switch.
constexpr int kTextSwitch = 49233;

}  // namespace

Error StandardCommandHOME::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  // Resetting the turtle and dropping its steps happen under one hold of the vector lock. The
  // steps are gone for good, unlike with CLEAN, which only adds one.
  WithTurtle(d, e, [](types::Turtle& t) {
    t.Reset();
    t.Track.clear();
  });
  return RenderTurtles(e, false);
}

Error StandardCommandCLEAN::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  // A default command is appended and the earlier steps stay in the track, so a BACKTRACK straight
  // afterwards removes the clearing step again.
  if (!Record(d, e, types::TurtleCommand{})) return {};
  return RenderTurtles(e, false);
}

Error StandardCommandTEXT::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  if (!e) return {};
  std::lock_guard lock(*d.Driver->OutputLock);
  // Row and row count are read before the switch, the window and the carriage return below can
  // change them.
  const int row = apple2helpers::GetCursorY(e);
  const int rows = apple2helpers::GetRows(e);
  e.As<interfaces::SlotDisplay>().SetMemory(kTextSwitch, 0);
  apple2helpers::SetRealWindow(e, 0, 0, 79, 47);
  // Character 13 is a carriage return, which moves the cursor; the next line puts it back on the
  // saved row. The column is read after the return, so it is not the one the cursor had at the
  // start.
  apple2helpers::RealPut(e, 13);
  // A row count of 0 before the switch sends the cursor to row 23; otherwise it returns to the row
  // it was on.
  apple2helpers::Gotoxy(e, apple2helpers::GetCursorX(e), rows == 0 ? 23 : row);
  apple2helpers::Attribute(e, types::VA_NORMAL);
  apple2helpers::CubeLayerEnable(e, false, false);
  apple2helpers::VectorLayerEnable(e, false, false);
  return {};
}

Error StandardCommandGRAPHICS::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  if (!e) return {};
  std::lock_guard lock(*d.Driver->OutputLock);
  // The cursor has to be placed first, because ClearToBottom works from where it stands. Text
  // above row 21 is left alone.
  apple2helpers::HTab(e, 1);
  apple2helpers::VTab(e, 21);
  apple2helpers::ClearToBottom(e);
  apple2helpers::VectorLayerEnable(e, true, Split);
  return {};
}

Error StandardCommandOVERLAYSCREEN::Run(DialectLogo&, const interfaces::Caller& e, const TokenList&) {
  if (e) apple2helpers::VectorLayerEnableFullText(e, true);
  return {};
}

Error StandardCommandSETBG::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  // Checked after the evaluation, so a bad input is reported even where there is no screen to
  // colour.
  if (!e || !e.As<interfaces::ProcessorHost>().GetMemoryMap()) return {};
  auto& host = e.As<interfaces::ProcessorHost>();
  auto* layer = apple2helpers::GETGFX(e, "VCTR");
  if (!layer) return {};
  const auto colours = static_cast<std::int64_t>(layer->GetPaletteSize());
  // The size is the divisor below, so an empty palette must leave here to avoid a division by
  // zero.
  if (colours <= 0) return {};
  // A negative remainder names no entry: the background stays.
  const std::int64_t n = IntegerReading(v->get()) % colours;
  // With 16 colours, 17 selects entry 1, and -1 keeps the remainder -1 and stops here. -16 leaves
  // 0, so it does select entry 0.
  if (n < 0) return {};
  if (auto c = layer->GetPaletteColor(static_cast<int>(n)))
    memory::DisplayView(*host.GetMemoryMap())
        .SetBGColor(host.GetMemIndex(), c->Red, c->Green, c->Blue, c->Alpha);
  return {};
}

Error StandardCommandBOUNDS::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  // The mode is set on the turtle itself and not recorded as a step, so BACKTRACK does not undo
  // it.
  WithTurtle(d, e, [this](types::Turtle& t) { t.BoundsMode = mode_; });
  return RenderTurtles(e, false);
}

Error StandardCommandCOLORS::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  if (!e) return {};
  // Held for the whole listing, because the colours of the shared text layer are borrowed until
  // they are restored below. Other output that takes this lock cannot print in them meanwhile.
  std::lock_guard lock(*d.Driver->OutputLock);
  auto& text = apple2helpers::TEXT(e);
  const auto fg = text.FGColor, bg = text.BGColor;
  auto& out = e.As<interfaces::TextOutput>();
  out.PutStr("Cols: [");
  for (int i = 0; i < 16; ++i) {
    text.BGColor = static_cast<std::uint64_t>(i);
    // Entries 0 to 9 are numbered in colour 15 and entries 10 to 15 in colour 0. The number is
    // padded to two characters, so the swatches are equally wide.
    text.FGColor = i <= 9 ? 15 : 0;
    out.PutStr(fmt::Sprintf("%-2d", i));
  }
  text.FGColor = fg;
  text.BGColor = bg;
  out.PutStr("]\r\n");
  return {};
}

Error StandardCommandSETTURTLE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  // Any number is taken and kept in 64 bits; TurtleNumber limits it to an int when a turtle is
  // next looked up.
  d.Driver->turtle = IntegerReading(v->get());
  return {};
}

Error StandardCommandSETRENDER::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if ((*v)->Type == types::TokenType::LIST) return Error("I NEED A VALUE");
  // The sense is inverted: SETRENDER 0 suspends and any other number resumes. The flag is not
  // indexed by slot, and resuming does not itself ask for a render.
  interpreter::RenderSuspended = IntegerReading(v->get()) == 0;
  return {};
}

}  // namespace ambrel::logo
