#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/settings/render_switches.h"

namespace ambrel::applesoft {

using editor::CoreEdit;
using types::TokenType;

namespace {

constexpr std::int32_t kQuit = 0xE081, kEdit = 0xE075, kEscape = 27, kF2 = 0xE022;
constexpr int kPlain = 5;

// The editor's colour markup: from here on the text is in colour n (0 in
// the high-contrast mode).
std::string Colour(int n) {
  return std::string{'\x06', static_cast<char>(settings::HighContrast.load() ? 0 : n)};
}

// The statement "edit n" run at once on the slot's dialect: the program
// editor opens on the viewer's text line n (from 1).
void EditorEdit(CoreEdit& ed, const interfaces::Caller& e) {
  const int line = ed.Line;
  ed.Done();
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  if (!d) return;
  types::TokenList tokens;
  tokens.Push(types::NewToken(TokenType::KEYWORD, "edit"));
  tokens.Push(types::NewToken(TokenType::NUMBER, std::to_string(line + 1)));
  auto& store = e.As<interfaces::ProgramStore>();
  (void)d->ExecuteDirectCommand(tokens, e, store.GetCode(), store.GetLPC());
}

}  // namespace

std::string TokenListAsString(const types::TokenList& tokens) {
  std::string out;
  for (const auto& t : tokens.Content) {
    if (!t) continue;
    if (!out.empty()) out += ' ';
    switch (t->Type) {
      case TokenType::STRING:
        out += Colour(14) + t->AsString() + Colour(kPlain);
        break;
      case TokenType::INTEGER:
      case TokenType::NUMBER:
        out += Colour(6) + utils::ToUpper(t->AsString()) + Colour(kPlain);
        break;
      case TokenType::KEYWORD:
        if (utils::ToLower(t->Content) == "rem") {
          // The remark after it keeps the colour.
          out += Colour(13) + utils::ToUpper(t->AsString());
        } else {
          out += Colour(15) + utils::ToUpper(t->AsString()) + Colour(kPlain);
        }
        break;
      case TokenType::FUNCTION:
        out += Colour(11) + utils::ToUpper(t->AsString()) + Colour(kPlain);
        break;
      case TokenType::LOGIC:
      case TokenType::OPERATOR:
      case TokenType::ASSIGNMENT:
      case TokenType::COMPARITOR:
      case TokenType::DYNAMICKEYWORD:
        out += Colour(15) + utils::ToUpper(t->AsString()) + Colour(kPlain);
        break;
      case TokenType::VARIABLE:
        out += Colour(12) + utils::ToUpper(t->AsString()) + Colour(kPlain);
        break;
      default:
        out += t->AsString();
    }
  }
  return out;
}

std::string ColouredListing(interfaces::ProgramStore* e) {
  std::string out;
  bool first = true;
  EachLabelledStatement(e, [&](const std::string& label, const types::TokenList& s, bool last) {
    if (!first) out += "\r\n";
    out += Colour(kPlain) + label + Colour(kPlain) + "  " + TokenListAsString(s);
    if (last) out += "\r\n \r\n";
    first = last;
  });
  return out;
}

// XLIST: the program one statement a line, coloured by token kind, in a
// viewer; F2 leaves it for the program editor at the line under the cursor.
Error StandardCommandXLIST::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& input = e.As<interfaces::TextInput>();
  EditorActive active(e.As<interfaces::ProcessorHost>());
  input.SetBuffer(runestring::RuneString());
  const std::string text = ColouredListing(&e.As<interfaces::ProgramStore>());
  apple2helpers::MonitorPanel(e, true);
  apple2helpers::TEXTMAX(e);
  input.SetIgnoreSpecial(true);
  auto full = e.Roles().Take<interfaces::FullScreen>();
  if (!full) return Error("NO FULL SCREEN");
  auto ed = editor::NewCoreEdit(*full, "VIEW", text, false, false);
  ed->BarFG = 15, ed->BarBG = 6, ed->FGColor = 15, ed->BGColor = 2;
  ed->Title = "XLIST";
  save_ = false;
  ed->AddHook(kQuit, "Quit", [this](CoreEdit& x) { EditorExit(x, save_); });
  // The dialect's direct command takes the statement's own set.
  ed->AddHook(kEdit, "Edit", [e](CoreEdit& x) { EditorEdit(x, e); });
  ed->CursorScrollWindow = true;
  ed->EventHandler = this;
  openedit_ = false;
  ed->Run();
  apple2helpers::MonitorPanel(e, false);
  input.SetIgnoreSpecial(false);
  if (openedit_) {
    // The program editor opens on the first text line of the program line
    // at the viewer's cursor (its listing has the viewer's shape); EDIT
    // counts its lines from 1, and takes 0 for a file's name.
    const int line = std::max(0, ed->LineMatchingAtOrAbove("^[ ]*[0-9]+[ ]+.+$"));
    // Typed by the line editor once XLIST has returned, as a paste is.
    input.SetPasteBuffer(runestring::Cast("edit " + std::to_string(line + 1) + "\r"));
  }
  return {};
}

bool StandardCommandXLIST::OnEditorKeypress(CoreEdit& ed, std::int32_t key) {
  if (key == kEscape) {
    ed.Done();
    return true;
  }
  if (key == kF2) {
    openedit_ = true;
    ed.Done();
    return true;
  }
  return false;
}

void StandardCommandXLIST::OnEditorExit(CoreEdit& ed) { apple2helpers::Clearscreen(ed.Int); }

}  // namespace ambrel::applesoft
