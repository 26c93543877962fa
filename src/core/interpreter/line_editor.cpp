// The interactive line editor: one pass per call while the slot is idle,
// at most one key per pass, from the key buffer or from the paste buffer
// (typed at the paste speed), with history, completion of the word at the
// end of the line, and the feed of pasted text into a running machine.
#include <algorithm>
#include <chrono>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/dialecter.h"
#include "core/interpreter/interpreter.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "host/clipboard.h"
#include "utils/text.h"

namespace ambrel::interpreter {

using runestring::RuneString;

namespace {

// All these codes lie above 16384, the highest code Interactive accepts as a character, so none of
// them can end up in the line as text.
constexpr std::int32_t kLeft = 0xE000, kRight = 0xE001, kUp = 0xE002, kDown = 0xE003,
                       kEnd = 0xE006, kHome = 0xE007, kShiftInsert = 0xE00A, kPaste = 0xE086,
                       kWordLeft = 0xE05B, kWordRight = 0xE05C;

// The paste interval of the current speed; a speed of zero or below is
// taken as one character per second rather than divided by.
std::chrono::nanoseconds PasteInterval() {
  // A speed of 10 gives 100,000,000 ns, one key every 100 ms.
  int cps = PasteSpeed.load();
  if (cps < 1) cps = 1;
  return std::chrono::nanoseconds(1000000000LL / cps);
}

// Finds the buffer by the layer's name, whichever layer is selected. Interactive uses it only to
// learn whether there is a text layer to prompt on.
types::TextBuffer* TextLayer(interfaces::SlotDisplay& e) {
  types::LayerSpecMapped* l = e.GetHUDLayerByID("TEXT");
  if (l == nullptr || !l->Control) return nullptr;
  return l->Control.get();
}

// The selected text layer's buffer, or none (the helpers need one).
types::TextBuffer* Selected(const apple2helpers::Display& e) {
  types::LayerSpecMapped* l = apple2helpers::GetSelectedHUD(e);
  if (l == nullptr || !l->Control) return nullptr;
  return l->Control.get();
}

}  // namespace

// Returns a copy made under the lock, so the caller can read it while keys are still being taken
// off the front.
runestring::RuneString Interpreter::GetPasteBuffer() {
  std::lock_guard<std::mutex> l(pasteMu_);
  return pasteBuffer_;
}

// Replaces the whole buffer, dropping what was left of an earlier paste, and does so on the
// innermost interpreter, because Interactive and InputPending also pass on to the child.
void Interpreter::SetPasteBuffer(const RuneString& s) {
  Interpreter* target = Innermost();
  std::lock_guard<std::mutex> l(target->pasteMu_);
  target->pasteBuffer_ = s;
  // The flag mirrors "buffer not empty" and changes only under pasteMu_. Passes read it without
  // the lock, so a pass with no paste costs one atomic load.
  target->pastePending_.store(!s.Runes.empty(), std::memory_order_release);
}

bool Interpreter::InputPending() {
  if (Interpreter* c = ChildImpl()) return c->InputPending();
  return memory::InputView(*mm_).KeyBufferSize(slot_) != 0 ||
         pastePending_.load(std::memory_order_acquire);
}

// The comparison is strict: at a speed of 10, a key taken at 10 ms holds back the next one at 110
// ms and lets it through just after.
bool Interpreter::PasteIntervalPassed() {
  return Now() - lastPaste_ > PasteInterval();
}

// The paste buffer goes first, but only once its interval has passed; until then the key buffer is
// read, so typed keys still get through during a slow paste. Both paths return true, and it is a
// code of 0 that tells Interactive there is nothing to do.
bool Interpreter::TakeCode(std::int32_t& code) {
  code = 0;
  if (pastePending_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> l(pasteMu_);
    // The flag was read before the lock was taken, so the buffer may have been replaced by an
    // empty one since; front() needs this second check.
    if (!pasteBuffer_.Runes.empty() && PasteIntervalPassed()) {
      code = pasteBuffer_.Runes.front();
      pasteBuffer_.Runes.erase(pasteBuffer_.Runes.begin());
      pastePending_.store(!pasteBuffer_.Runes.empty(), std::memory_order_release);
      lastPaste_ = Now();
      return true;
    }
  }
  code = static_cast<std::int32_t>(memory::InputView(*mm_).KeyBufferGet(slot_));
  return true;
}

// Feeds at most one pasted rune per call to a running machine. Readiness and interval are tested
// before the rune leaves the buffer, so a machine still busy with the last key loses nothing.
void Interpreter::PBPaste() {
  if (!pastePending_.load(std::memory_order_acquire)) return;
  // A machine that takes key events (the Spectrum) types the codes of its
  // key buffer itself, one after the other: the next goes there once it has
  // taken the last. An Apple II in machine mode reads its keyboard latch.
  if (settings::SlotKeyEvents[static_cast<std::size_t>(slot_)].load()) {
    if (memory::InputView(*mm_).KeyBufferSize(slot_) != 0) return;
  } else {
    if (!apple2helpers::InMachineMode(*this)) return;
    if (GetMemory(0xC000) & 0x80) return;  // the machine has not read the last key
  }
  std::int32_t ch = 0;
  {
    std::lock_guard<std::mutex> l(pasteMu_);
    // A machine warped for the paste takes its keys as fast as it runs.
    const auto interval = PasteWarp.load() ? PasteInterval() / 8 : PasteInterval();
    // At a speed of 10 the interval is 100 ms, or 12.5 ms with PasteWarp on.
    if (pasteBuffer_.Runes.empty() || Now() - lastPaste_ <= interval) return;
    ch = pasteBuffer_.Runes.front();
    pasteBuffer_.Runes.erase(pasteBuffer_.Runes.begin());
    pastePending_.store(!pasteBuffer_.Runes.empty(), std::memory_order_release);
    lastPaste_ = Now();
  }
  // Paste folds only CR LF pairs, so bare line feeds can still arrive here and are sent as
  // returns. Curly quotes go out as the plain ASCII ones.
  if (ch == 10) ch = 13;
  if (ch == 0x2018 || ch == 0x2019) ch = '\'';
  if (ch == 0x201C || ch == 0x201D) ch = '"';
  // A zero rune is dropped, though it has used up its interval.
  if (ch != 0) memory::InputView(*mm_).KeyBufferAddNoRedirect(slot_, static_cast<memory::Word>(ch));
}

void Interpreter::AddToHistory(const RuneString& line) {
  if (history_.empty() || history_.back().Runes != line.Runes) history_.push_back(line);
  // One past the newest entry stands for the empty line, so the next HistoryBack gives the newest
  // entry. The index is reset even when the line was a repeat and was not stored.
  histIndex_ = static_cast<int>(history_.size());
}

// Gives the part of the current candidate that is not typed yet: "print" with a prefix of 2 gives
// "int". Its case follows the last letter typed, not the candidate's own spelling.
std::string Interpreter::Suggestion() const {
  if (clist_.Size() == 0) return {};
  auto t = clist_.Get(cptr_);
  if (!t) return {};
  RuneString word = runestring::Cast(t->Content);
  RuneString rest;
  rest.Runes = word.SubString(cprefix_, word.Length());
  const std::string s = rest.String();
  return compUpper_ ? utils::ToUpper(s) : utils::ToLower(s);
}

// Asks the dialect only when the cursor stands at the end of a non-empty line. The choice goes
// back to 0 with each new list, as the old index could lie past its end.
void Interpreter::UpdateCompletions() {
  if (commandBuffer_.Runes.empty() || insertPos_ < commandBuffer_.Length() || !dialect_) return;
  auto [prefix, list] = dialect_->GetCompletions(this, commandBuffer_, insertPos_);
  cprefix_ = prefix;
  clist_ = list;
  cptr_ = 0;
}

// The suggestion is read before the list is cleared, since it is worked out from that list. "pr"
// completed with "int" moves the cursor from 2 to 5.
void Interpreter::DoCompletion() {
  const RuneString add = runestring::Cast(Suggestion());
  {
    std::lock_guard l(bufferMu_);
    commandBuffer_.Runes.insert(commandBuffer_.Runes.begin() + insertPos_, add.Runes.begin(),
                                add.Runes.end());
  }
  insertPos_ += add.Length();
  clist_.Clear();
}

// Draws the suggestion inside a copy of the line; commandBuffer_ stays as typed until DoCompletion
// takes the text over.
void Interpreter::RedrawWithSuggestion() {
  if (clist_.Size() == 0) return Redraw();
  const RuneString sugg = runestring::Cast(Suggestion());
  RuneString shown;
  shown.Runes.assign(commandBuffer_.Runes.begin(), commandBuffer_.Runes.begin() + insertPos_);
  shown.Runes.insert(shown.Runes.end(), sugg.Runes.begin(), sugg.Runes.end());
  shown.Runes.insert(shown.Runes.end(), commandBuffer_.Runes.begin() + insertPos_,
                     commandBuffer_.Runes.end());
  // Both ends of the highlight are included: "pr" with "int" shades runes 2 to 4. An empty
  // suggestion puts the end before the start, and nothing is shaded.
  RedoLine(true, shown, insertPos_, insertPos_, insertPos_ + sugg.Length() - 1);
}

// Draws the prompt and records the cell after it in px_ and py_, from which RedoLine works out
// wrapping and cursor. Callers already hold outputLock_ when this locks it again, so that mutex
// has to be recursive.
void Interpreter::DoPrompt() {
  std::lock_guard out(*outputLock_);
  types::TextBuffer* t = Selected(*this);
  if (t == nullptr) return;
  const std::uint64_t fg = t->FGColor;
  if (usePromptColor_) t->FGColor = static_cast<std::uint64_t>(promptColor_);
  t->PutStr(prompt_);
  if (dialect_) {
    auto [x, y] = dialect_->GetRealCursorPos(*this);
    px_ = x;
    py_ = y;
  }
  t->FGColor = fg;
}

// Redraws prompt and line from the prompt's row, blanks what is left of a longer earlier line,
// then places the cursor. A negative hlStart means no highlight.
void Interpreter::RedoLine(bool showCursor, const RuneString& line, int cursor, int hlStart,
                           int hlEnd) {
  std::lock_guard out(*outputLock_);
  types::TextBuffer* t = Selected(*this);
  if (t == nullptr || !dialect_) return;
  auto w = dialect_->GetRealWindow(*this);
  int sx = w[0], ex = w[2], ey = w[3], cs = w[4], rs = w[5];
  if (ex - sx + 1 == 0) {
    apple2helpers::TEXT40(*this);
    w = dialect_->GetRealWindow(*this);
    sx = w[0], ex = w[2], ey = w[3], cs = w[4], rs = w[5];
  } else {
    // Positions count on a grid of 80 by 48: 40 columns make a character 2 wide, and 24 rows make
    // it 2 high.
    const int fc = apple2helpers::GetFullColumns(*this), fr = apple2helpers::GetFullRows(*this);
    cs = fc > 0 ? 80 / fc : 2;
    rs = fr > 0 ? 48 / fr : 2;
  }
  const int width = ex - sx + 1;
  if (width <= 0 || cs <= 0 || rs <= 0) return;
  // The blanks written over a longer earlier line take up room too, so the longer of the two
  // lengths decides the scroll.
  const int drawn = std::max(line.Length(), shownRunes_);
  // h is the number of rows used below the prompt's row, l the rows left from it to the bottom.
  // With px_ 2, width 80, cs 2 and 45 runes, h is 92 / 80 = 1; with py_ 46 and ey 47, l is 1, so
  // the window scrolls by 2.
  const int h = (px_ + drawn * cs) / width;
  const int l = (ey - py_ + 1) / rs;
  if (l < h + 1) {
    const int m = rs * (h - l + 1);
    apple2helpers::ScrollWindowBy(*this, m);
    // The prompt's row moved up with the text; without this the line would be redrawn below its
    // old copy.
    py_ -= m;
  }
  apple2helpers::TextHideCursor(*this);
  dialect_->SetRealCursorPos(*this, sx, py_);
  DoPrompt();
  for (int i = 0; i < line.Length(); ++i) {
    t->Shade = (hlStart >= 0 && i >= hlStart && i <= hlEnd) ? 3 : 0;
    dialect_->RealPut(*this, line.Runes[static_cast<std::size_t>(i)]);
  }
  t->Shade = 0;
  // Only the cells of the longer line drawn before are blanked: what lies
  // below the line (a program's or a routine's output) stays.
  for (int i = line.Length(); i < shownRunes_; ++i) dialect_->RealPut(*this, ' ');
  shownRunes_ = line.Length();
  if (showCursor) {
    // Only runes from 32 to 2047 count as taking up a column, so others before the cursor do not
    // shift it.
    int k = 0;
    for (int i = 0; i < cursor && i < line.Length(); ++i) {
      const auto c = line.Runes[static_cast<std::size_t>(i)];
      if (c >= 32 && c <= 2047) ++k;
    }
    // The offset from the window's left edge wraps at its width: px_ 2, cs 2 and 45 runes give 92,
    // which is column 12 one row down at width 80.
    const int o = px_ + cs * k - sx;
    dialect_->SetRealCursorPos(*this, sx + (o % width), py_ + rs * (o / width));
  }
  apple2helpers::TextShowCursor(*this);
}

// Replaces the line being edited without storing it. At the oldest entry the text stays and only
// the cursor moves to the end.
void Interpreter::HistoryBack() {
  if (histIndex_ > 0) {
    --histIndex_;
    std::lock_guard l(bufferMu_);
    commandBuffer_ = history_[static_cast<std::size_t>(histIndex_)];
  }
  insertPos_ = commandBuffer_.Length();
}

// Stepping past the newest entry gives an empty line; a further call leaves the text alone.
void Interpreter::HistoryForward() {
  const int n = static_cast<int>(history_.size());
  if (histIndex_ < n) {
    ++histIndex_;
    std::lock_guard l(bufferMu_);
    commandBuffer_ = histIndex_ < n ? history_[static_cast<std::size_t>(histIndex_)] : RuneString();
  }
  insertPos_ = commandBuffer_.Length();
}

void Interpreter::EnterLine(bool promptFirst) {
  // Redrawing without a suggestion wipes any highlighted rest, and with showCursor off the cursor
  // stays behind the text, so the line break falls below the whole line even if editing was in its
  // middle.
  RedoLine(false, commandBuffer_, insertPos_, -1, -1);
  // The entered line is finished; a stale count would make the next redraw write blanks over cells
  // it does not own.
  shownRunes_ = 0;
  {
    std::lock_guard out(*outputLock_);
    PutStr("\r\n");
  }
  if (!commandBuffer_.Runes.empty()) {
    // Parse runs without bufferMu_ held, and the copy keeps the text for the history whatever
    // happens to the buffer meanwhile.
    const RuneString line = commandBuffer_;
    if (promptFirst) needsPrompt_ = true;
    Parse(line.String());
    AddToHistory(line);
    std::lock_guard l(bufferMu_);
    commandBuffer_ = RuneString();
  }
  needsPrompt_ = true;
  insertPos_ = 0;
}

// Left unfolded, a CR LF pair would enter the line at 13 and then an empty one at 10, printing an
// extra prompt.
void Interpreter::Paste(const std::string& text) {
  SetPasteBuffer(runestring::Cast(utils::ReplaceAll(text, "\r\n", "\r")));
}

void Interpreter::ReadClipboardIntoPaste() {
  Paste(clipboard_ ? clipboard_->ReadText() : host::ReadClipboard());
}

// The order of the checks matters: a child, a remote editor, a running program or machine mode
// each end the pass before any key is taken, so the keys stay for their reader. Queued lines come
// next, then the prompt, then one key.
void Interpreter::Interactive() {
  if (Interpreter* c = ChildImpl()) return c->Interactive();
  // The remote slot's own editor draws this slot's screen.
  if (remoteAttached_.load(std::memory_order_acquire)) {
    needsPrompt_ = false;
    return;
  }
  RenderSuspended = false;
  WaitForWorld();
  if (Selected(*this) != nullptr) {
    std::lock_guard out(*outputLock_);
    apple2helpers::TextShowCursor(*this);
  }
  const EntityState s = OwnState();
  if (s == EntityState::kRunning || s == EntityState::kRunningInteractive) return;
  if (apple2helpers::InMachineMode(*this)) return;
  if (!queuedLines_.empty()) {
    const std::string line = queuedLines_.front();
    // Taken off the queue before it runs, so a pass started from within it cannot run it again.
    queuedLines_.erase(queuedLines_.begin());
    (void)ParseImm(line);
    needsPrompt_ = true;
    return;
  }
  const int columns = GetColumns();
  if (needsPrompt_) {
    needsPrompt_ = false;
    shownRunes_ = 0;
    if (types::TextBuffer* t = TextLayer(*this)) {
      (void)t;
      std::lock_guard out(*outputLock_);
      // Output that ended in mid-row is kept: the prompt then starts on a new row.
      if (dialect_ && dialect_->GetRealCursorPos(*this).first != dialect_->GetRealWindow(*this)[0]) {
        apple2helpers::NLIN(*this);
      }
      DoPrompt();
      Redraw();
    }
    clist_.Clear();
  }
  if (!InputPending()) {
    // Keeps an idle slot from spinning.
    Wait(std::chrono::milliseconds(5));
    return;
  }
  std::int32_t code = 0;
  TakeCode(code);
  const int len = commandBuffer_.Length();
  switch (code) {
    case 0:
      return;
    case 7:
      apple2helpers::Beep(*this);
      return;
    case 27:
      clist_.Clear();
      return Redraw();
    case kLeft:
      if (insertPos_ > 0) {
        --insertPos_;
        Redraw();
      }
      return;
    case kEnd:
      insertPos_ = len;
      return Redraw();
    case kHome:
      insertPos_ = 0;
      return Redraw();
    case kShiftInsert:
    case kPaste:
      return ReadClipboardIntoPaste();
    case kWordLeft: {
      // Spaces are sought only up to two places before the cursor, so the one right before a
      // word's start is passed over: in "one two three" the cursor goes from 13 to 8, then 4, then
      // 0.
      int found = -1;
      for (int p = 1; p < insertPos_ - 1 && p < len; ++p) {
        if (commandBuffer_.Runes[static_cast<std::size_t>(p)] == ' ') found = p;
      }
      insertPos_ = found >= 0 ? found + 1 : 0;
      return Redraw();
    }
    case kWordRight: {
      int found = -1;
      // Starting one past the cursor skips a space under it. From 0 in "one two three" the space
      // at 3 is found and the cursor goes to 4.
      for (int p = std::max(1, insertPos_ + 1); p < len; ++p) {
        if (commandBuffer_.Runes[static_cast<std::size_t>(p)] == ' ') {
          found = p;
          break;
        }
      }
      insertPos_ = found >= 0 ? found + 1 : len;
      return Redraw();
    }
    case 9:
      if (clist_.Size() > 0) {
        DoCompletion();
        Redraw();
      }
      return;
    case kRight:
      if (clist_.Size() > 0) {
        DoCompletion();
        Redraw();
      } else if (insertPos_ < len) {
        ++insertPos_;
        Redraw();
      }
      return;
    case kUp:
      // Only a list of two or more takes over the arrow; otherwise it moves up one row of the
      // line, or into the history from the first row.
      if (clist_.Size() > 1) {
        cptr_ = cptr_ == 0 ? clist_.Size() - 1 : cptr_ - 1;
      } else if (insertPos_ < columns) {
        HistoryBack();
      } else {
        insertPos_ -= columns;
      }
      return RedrawWithSuggestion();
    case kDown:
      if (clist_.Size() > 1) {
        cptr_ = cptr_ == clist_.Size() - 1 ? 0 : cptr_ + 1;
      } else if (insertPos_ < len - columns) {
        insertPos_ += columns;
      } else {
        HistoryForward();
      }
      return RedrawWithSuggestion();
    case 13:
      return EnterLine(true);
    case 10:
      return EnterLine(false);
    case 127:
      // The list belongs to the word before the deletion, so it goes even when there is nothing to
      // delete.
      clist_.Clear();
      if (len == 0 || insertPos_ == 0) return;
      {
        std::lock_guard l(bufferMu_);
        if (insertPos_ < len) {
          commandBuffer_.Runes.erase(commandBuffer_.Runes.begin() + insertPos_ - 1);
          --insertPos_;
        } else {
          commandBuffer_.Runes.pop_back();
          insertPos_ = commandBuffer_.Length();
        }
      }
      return Redraw();
    default:
      break;
  }
  if (code < 32 || code > 16384) return;
  // Folding comes before the case is noted, so an upper-only dialect also gets its suggestions in
  // upper case. Digits and signs leave compUpper_ as it was.
  if (dialect_ && dialect_->IsUpperOnly() && code >= 'a' && code <= 'z') code -= 32;
  if (code >= 'A' && code <= 'Z') compUpper_ = true;
  if (code >= 'a' && code <= 'z') compUpper_ = false;
  {
    std::lock_guard l(bufferMu_);
    commandBuffer_.Runes.insert(commandBuffer_.Runes.begin() + insertPos_, code);
  }
  // The cursor must move first: UpdateCompletions does nothing unless it stands at the end of the
  // line.
  ++insertPos_;
  UpdateCompletions();
  RedrawWithSuggestion();
}

}  // namespace ambrel::interpreter
