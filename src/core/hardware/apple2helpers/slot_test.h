// Test doubles for the system helpers: a slot of plain RAM with the text
// and graphics layers the helpers look up, a keyboard latch fed from a
// queue, and a dialect that records the DOS commands it is handed.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "core/hires/hgr.h"
#include "core/interfaces/command_tables.h"
#include "core/interfaces/dialecter.h"
#include "core/memory/input_view.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apple2helpers::testing {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// ProcessDynamicCommand, HandleException and IsUpperOnly carry the behaviour a test can set or
// inspect. The remaining overrides fill in the interface with empty results, so a helper that
// starts to depend on one of them needs a real answer added here first.
class FakeDialect : public interfaces::Dialecter {
 public:
  std::vector<std::string> commands;
  std::vector<std::string> reported;
  // Stays in force until the test changes it: the same value answers each later command, not just
  // the next one.
  Error fail;
  // Decides how GetCRTLine treats letters: true folds typed lower case to upper, false makes it
  // swap the case of each letter.
  bool upper = true;
  // Records the command before answering, so one that is made to fail still shows up in the list.
  Error ProcessDynamicCommand(const interfaces::Caller& e, const std::string& command) override {
    commands.push_back(command);
    return fail;
  }
  // Keeps the message text rather than the Error. RunDOSCommand comes here only if the command
  // failed and HandleError returned false, so an empty list can also mean that the error was
  // handled there.
  void HandleException(const interfaces::Fault&, const Error& err) override { reported.push_back(err.message()); }
  bool IsUpperOnly() override { return upper; }
  std::string GetShortName() override { return {}; }
  std::string GetLongName() override { return {}; }
  std::string GetTitle() override { return {}; }
  int GetArrayDimDefault() override { return {}; }
  int GetArrayDimMax() override { return {}; }
  std::string GetLastCommand() override { return {}; }
  void Init() override {}
  void InitVDU(const interfaces::Startup& e, bool silent) override {}
  void InitVarmap(const interfaces::VarHome& e, std::shared_ptr<types::VarManager> vm) override {}
  void BeforeRun(const interfaces::ProgramImage& e) override {}
  void SaveState() override {}
  void RestoreState() override {}
  void SetThrottle(float v) override {}
  void SetTrace(bool on) override {}
  void SetSilentDefines(bool on) override {}
  void SetSkipMemParse(bool on) override {}
  types::TokenList Tokenize(const runestring::RuneString& s) override { return {}; }
  Error Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) override { return {}; }
  Error SyntaxValid(const std::string& text) override { return {}; }
  types::TokenListArray SplitOnToken(const types::TokenList& tokens, const types::Token& on) override { return {}; }
  std::pair<int, types::TokenList> GetCompletions(interfaces::SlotWiring* e, const runestring::RuneString& line, int index) override { return {}; }
  Error ExecuteDirectCommand(const types::TokenList& tokens, const interfaces::Caller& e, types::Algorithm& scope, const types::CodeRef& lpc) override { return {}; }
  // A Result needs either a value or an error, and there is no token to give, so this one answers
  // with an error instead of an empty value.
  Result<types::TokenPtr> ParseTokensForResult(const interfaces::Caller& e, const types::TokenList& tokens) override { return Error("unused"); }
  void QueueCommand(const std::string& command) override {}
  bool HasCBreak(interfaces::ProcessorHost* e) override { return {}; }
  void CheckOptimize(std::int64_t line, const std::string& text, types::Algorithm& optimizations) override {}
  // The interface wants a reference, so the list is a function static. It is shared by all
  // instances, and whatever a test adds stays for later tests in the same process.
  interfaces::CommandList& GetCommands() override { static interfaces::CommandList v{}; return v; }
  void AddPlusFunction(const std::string& ns, const std::string& name, std::shared_ptr<interfaces::Functioner> f) override {}
  void AddHiddenPlusFunction(const std::string& ns, const std::string& name, std::shared_ptr<interfaces::Functioner> f) override {}
  std::shared_ptr<interfaces::Commander> GetImpliedAssign() override { return {}; }
  std::vector<std::string> GetDynamicCommands() override { return {}; }
  std::vector<std::string> GetDynamicCommandDef(const std::string& name) override { return {}; }
  std::vector<std::string> GetDynamicFunctionDef(const std::string& name) override { return {}; }
  types::NameList& GetWatchVars() override { static std::remove_reference_t<types::NameList&> v{}; return v; }
  types::Algorithm Renumber(const types::Algorithm& a, std::int64_t start, std::int64_t step) override { return {}; }
  types::Algorithm Decolon(const types::Algorithm& a, std::int64_t start, std::int64_t step, bool flag) override { return {}; }
  std::vector<std::uint64_t> GetMemoryRepresentation(const types::Algorithm& a) override { return {}; }
  std::vector<std::uint8_t> GetWorkspace(interfaces::ProgramStore* e) override { return {}; }
  std::vector<std::string> GetWorkspaceBody(bool flag, const std::string& name) override { return {}; }
  void PutStr(const interfaces::Console& e, const std::string& text) override {}
  void RealPut(const interfaces::Console& e, std::int32_t ch) override {}
  void Backspace(const interfaces::Display& e) override {}
  void ClearToBottom(const interfaces::Display& e) override {}
  int GetColumns(const interfaces::Display& e) override { return {}; }
  int GetRows(const interfaces::Display& e) override { return {}; }
  int GetCursorX(const interfaces::Display& e) override { return {}; }
  std::pair<int, int> GetRealCursorPos(const interfaces::Display& e) override { return {}; }
  void SetRealCursorPos(const interfaces::Display& e, int x, int y) override {}
  std::array<int, 6> GetRealWindow(const interfaces::Display& e) override { return {}; }
};
#pragma GCC diagnostic pop

// Memory calls go to a real RamMachine map except at the keyboard addresses, while layers, flags
// and buffers are plain members. These are public so that a test can set up a state, call a helper
// and look at the result directly.
class TestSlot : public testsupport::ProgramSlot {
 public:
  explicit TestSlot(int slot = 3) : machine(slot), slot_(slot) {
    // As a machine's preparation does: keys added for this slot stay in its
    // own buffer (a fresh map sends every slot's keys to slot 0's).
    memory::InputView(machine.Map()).IntEnableKeyRedirect(slot, -1, false);
    // Has to come before the two loops, since the layer specs are built on these words.
    words = types::NewSlotWords(machine.Map(), slot);
    // The index gives each layer its own place within its group: TEXT is 0 and OOSD is 3. The
    // graphics loop starts again at 0 and passes true instead of false.
    int i = 0;
    for (const char* id : {"TEXT", "TXT2", "MONI", "OOSD"}) {
      auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, false, i++));
      d->SetID(id);
      // Each text layer gets a fresh block of 4096 words, so text put into one layer cannot turn
      // up in another.
      d->Control = types::NewTextBufferMapped(false, 0x400, 5, std::make_shared<types::WordVector>(4096),
                                              nullptr, false);
      hud.push_back(std::move(d));
    }
    i = 0;
    // The ids are std::string here, unlike in the loop above, because they are compared below;
    // with const char* the == would compare addresses instead of text.
    for (const std::string id : {"LOGR", "DLGR", "HGR1", "HGR2", "DHR1", "VCTR", "SHR1"}) {
      auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, true, i++));
      d->SetID(id);
      d->SetPaletteSize(16);
      // Just the two low-resolution layers get a text buffer as their control surface, and just
      // HGR1 and HGR2 get a hires screen. DHR1, VCTR and SHR1 are given neither here.
      if (id == "LOGR" || id == "DLGR") {
        d->Control = types::NewTextBufferMapped(false, 0x400, 5, std::make_shared<types::WordVector>(4096),
                                                nullptr, false);
      }
      if (id == "HGR1" || id == "HGR2") d->HControl = *hires::NewHGRScreen(std::make_shared<types::WordVector>(8192));
      gfx.push_back(std::move(d));
    }
  }

  int GetMemIndex() override { return slot_; }
  memory::MemoryMap* GetMemoryMap() override { return &machine.Map(); }
  // Addresses wrap at 20 bits, so 0x10C000 reads the keyboard as 0xC000 does. Reading the latch
  // does not consume the key: with 'A' (0x41) queued it gives 0xC1 each time until 0xC010 is
  // written, and 0x41 after that if nothing else is waiting.
  std::uint64_t GetMemory(int address) override {
    address &= 0xFFFFF;
    if (address == 0xC000) return keys.empty() ? latchLow : (keys.front() | 0x80);
    if (address < 0x10000) return machine.Map().ReadInterpreterMemory(slot_, address);
    return machine.Map().ReadGlobal(slot_, address);
  }
  // A write to 0xC010 acts as the strobe whatever its value, and does not reach RAM. A write to
  // 0xC000 does go to RAM, but GetMemory answers that address from the latch, so it cannot be read
  // back there.
  void SetMemory(int address, std::uint64_t value) override {
    address &= 0xFFFFF;
    if (address == 0xC010) {
      // The strobe clears bit 7; the latch keeps the key's code.
      if (!keys.empty()) {
        latchLow = keys.front() & 0x7F;
        keys.pop_front();
      }
      return;
    }
    if (address < 0x10000) {
      machine.Map().WriteInterpreterMemory(slot_, address, value);
    } else {
      machine.Map().WriteGlobal(slot_, address, value);
    }
  }
  types::LayerSpecMapped* GetHUDLayerByID(const std::string& id) override { return Find(hud, id); }
  types::LayerSpecMapped* GetGFXLayerByID(const std::string& id) override { return Find(gfx, id); }
  std::vector<types::LayerSpecMapped*> GetHUDLayerSet() override { return All(hud); }
  std::vector<types::LayerSpecMapped*> GetGFXLayerSet() override { return All(gfx); }

  bool IsDosCommand() override { return dosCommand; }
  void SetDosCommand(bool b) override { dosCommand = b; }
  std::string GetDosBuffer() override { return dosBuffer; }
  void SetDosBuffer(const std::string& s) override { dosBuffer = s; }
  bool IsNextByteColor() override { return nextColor; }
  void SetNextByteColor(bool b) override { nextColor = b; }
  std::int32_t GetLastChar() override { return lastChar; }
  void SetLastChar(std::int32_t c) override { lastChar = c; }
  std::shared_ptr<interfaces::Dialecter> GetDialect() override { return dialect; }
  int GetTabWidth() override { return 16; }
  std::string GetCurrentPage() override { return currentPage; }
  // Gives "beep" a port different from the 0 that any other name gets, so a mix-up of names can be
  // noticed.
  int GetAudioPort(const std::string& name) override { return name == "beep" ? 1 : 0; }
  // Output is logged here and not drawn on the TEXT layer. Together with Backspace this makes
  // GetCRTLine's erasing of one character appear as "<BS> <BS>".
  void PutStr(const std::string& s) override { echoed += s; }
  // The paste buffer is filled by the test and taken by a monitor that may
  // run on a task of its own.
  runestring::RuneString GetPasteBuffer() override {
    std::lock_guard<std::mutex> l(pasteMu);
    return paste;
  }
  void SetPasteBuffer(const runestring::RuneString& r) override {
    std::lock_guard<std::mutex> l(pasteMu);
    paste = r;
  }
  // Appends under a single lock. Calling GetPasteBuffer and then SetPasteBuffer would let go of it
  // in between, and text the monitor took at that moment would be put back.
  void Paste(const std::string& text) {
    std::lock_guard<std::mutex> l(pasteMu);
    paste.Assign(paste.String() + text);
  }
  void Backspace() override { echoed += "<BS>"; }

  // The id must be one of the HUD layers made in the constructor; the lookup result is
  // dereferenced without a check.
  types::TextBuffer& Text(const std::string& id = "TEXT") { return *GetHUDLayerByID(id)->Control; }
  // Queues plain codes, as GetMemory adds bit 7 itself. The queue has no lock, so fill it before a
  // reader on another thread starts.
  void Type(const std::string& s) {
    for (char c : s) keys.push_back(static_cast<std::uint8_t>(c));
  }

  // Declared ahead of the words and layers built from its map, so it is constructed before them
  // and destroyed after them.
  mos6502::RamMachine machine;
  types::WordBlockPtr words;
  // Held by unique_ptr so that the raw pointers handed out by Find and All stay valid if the
  // vector reallocates.
  std::vector<std::unique_ptr<types::LayerSpecMapped>> hud, gfx;
  std::shared_ptr<FakeDialect> dialect = std::make_shared<FakeDialect>();
  std::deque<std::uint8_t> keys;
  // What 0xC000 reads with no key waiting: the last strobed code with bit 7 clear, or 0 before the
  // first one.
  std::uint64_t latchLow = 0;
  bool dosCommand = false, nextColor = false;
  std::string dosBuffer, echoed, currentPage = "HGR1";
  std::int32_t lastChar = 0;
  runestring::RuneString paste;
  std::mutex pasteMu;

 private:
  // The vector keeps ownership of the layer. An unknown id gives null, which lets a test reach the
  // helpers' missing-layer errors.
  static types::LayerSpecMapped* Find(std::vector<std::unique_ptr<types::LayerSpecMapped>>& v,
                                      const std::string& id) {
    for (auto& l : v) {
      if (l->HasID(id)) return l.get();
    }
    return nullptr;
  }
  static std::vector<types::LayerSpecMapped*> All(std::vector<std::unique_ptr<types::LayerSpecMapped>>& v) {
    std::vector<types::LayerSpecMapped*> out;
    for (auto& l : v) out.push_back(l.get());
    return out;
  }
  // Initialised after machine, which is why the constructor builds machine from its parameter and
  // not from this field.
  int slot_;
};

}  // namespace ambrel::apple2helpers::testing
