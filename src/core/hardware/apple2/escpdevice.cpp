/*
 * Turns the bytes a program sends to its printer into letters, dots and page breaks on an
 * OutputDriver. Write queues the bytes; Process takes them off one at a time and passes them to
 * Interpret, which prints text, handles control codes and hands ESC sequences to the virtual
 * Escape. Escape pulls its own parameters from the same queue through Next, so a command must
 * consume exactly its parameter bytes or the remainder prints as text. Head position, margins and
 * style carry over from command to command, and closing the queue is what ends the task.
 */
#include "core/hardware/apple2/escpdevice.h"

#include <algorithm>

#include "core/interfaces/processor_host.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::apple2 {

// ---- the shared machinery

DotMatrixPrinter::DotMatrixPrinter(std::shared_ptr<common::OutputDriver> driver,
                                   const apple2helpers::Display& slot, Pacing pacing)
    : driver_(std::move(driver)),
      slot_(slot.As<interfaces::SlotDisplay>()),
      slotIndex_(slot.As<interfaces::ProcessorHost>().GetMemIndex()),
      pacing_(pacing),
      lastActivity_(std::chrono::steady_clock::now()) {}

DotMatrixPrinter::~DotMatrixPrinter() { Join(); }

void DotMatrixPrinter::Finish() { Join(); }

// A printer that was never started, or was joined before, has no joinable task, so Finish followed
// by the destructors waits just once.
void DotMatrixPrinter::Join() {
  Stop();
  if (task_.joinable()) task_.join();
}

int DotMatrixPrinter::BufferCount() { return static_cast<int>(in_.Size()); }

Error DotMatrixPrinter::Close() {
  Stop();
  return Error();
}

void DotMatrixPrinter::Stop() {
  running_.store(false);
  // Wakes the task from its idle wait and from a command waiting for its
  // parameters, so that a closed printer never hangs the machine's teardown.
  in_.Close();
}

std::pair<int, Error> DotMatrixPrinter::Write(std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data)
    if (!in_.Push(b)) return {0, Error("the printer is switched off")};
  return {static_cast<int>(data.size()), Error()};
}

void DotMatrixPrinter::ResetCommon() {
  w = 8.5;
  h = 11;
  lineSpacing = 1.0 / 6;
  formSkipBottom = 0;
  xpos = 0.25;
  ypos = 0;
  marginLeft = 0.25;
  marginTop = 0;
  autoFF = true;
  style = {};
  printColor = 0;
  // ESC @ gets here on the task, possibly after Stop. Storing a plain true would then undo the
  // stop and keep Process looping on a closed queue.
  running_.store(!in_.Closed());
  lastActivity_ = std::chrono::steady_clock::now();
}

void DotMatrixPrinter::Reset() {
  ResetCommon();
  pagehdpi = 240;
  pagevdpi = 144;
  hdpi = 120;
  vdpi = 72;
  hcpi = 10;
}

void DotMatrixPrinter::Start() {
  task_ = std::jthread([this] { Process(); });
}

// An empty Pop means either a second without data or a closed queue; only the second ends the
// wait, so a half-sent command waits as long as the printer stays open.
std::optional<std::uint8_t> DotMatrixPrinter::Next() {
  while (true) {
    if (auto b = in_.Pop(std::chrono::seconds(1))) return b;
    if (in_.Closed()) return std::nullopt;
  }
}

void DotMatrixPrinter::NewPageAtTop() {
  driver_->NewPage();
  xpos = marginLeft;
  ypos = marginTop;
}

void DotMatrixPrinter::BeginDocument() {
  driver_->SetPageSize(w, h, pagehdpi, pagevdpi);
  NewPageAtTop();
}

void DotMatrixPrinter::CheckBounds(double dy) {
  if (ypos + dy >= h - formSkipBottom) {
    driver_->FinalizePage();
    driver_->NewPage();
    ypos = marginTop;
  }
}

void DotMatrixPrinter::PrintChar(int c) {
  CheckBounds(lineSpacing);
  driver_->LetterAt(xpos, ypos, static_cast<char32_t>(c), style, printColor);
  xpos += 1.0 / style.Cpi();
}

// Control codes count with or without bit 7, hence pairs such as 10 and 138 (10 + 128). The result
// tells the caller whether to restart the idle time.
bool DotMatrixPrinter::Interpret(std::uint8_t b) {
  switch (b) {
    case 10:
    case 138:
      ypos += lineSpacing;
      CheckBounds(lineSpacing);
      return true;
    case 12:
    case 140:
      driver_->FinalizePage();
      NewPageAtTop();
      return true;
    case 13:
    case 141:
      xpos = marginLeft;
      return true;
    case 27:
    case 155: {
      auto letter = Next();
      if (!letter) return true;
      return Escape(*letter);
    }
    default:
      break;
  }
  // Bit 7 is dropped for everything else, so 193 prints as 65, 'A'; codes below 32 without a case
  // here are ignored.
  const int c = b & 127;
  switch (c) {
    case 15:
      style.pitch = common::kCondensed;
      break;
    case 18:
      style.pitch = common::kPica;
      break;
    case 14:
      style.expanded = true;
      break;
    case 20:
      style.expanded = false;
      break;
    default:
      if (c >= 32) PrintChar(c);
  }
  return true;
}

// Runs when the queue is found empty. autoFF governs the time-out alone; a flush request is
// honoured either way.
void DotMatrixPrinter::IdleCheck() {
  const int index = slotIndex_;
  const bool inRange = index >= 0 && index < settings::kSlots;
  const bool requested =
      inRange && settings::PrinterFlushRequest[static_cast<size_t>(index)].load();
  const auto idle = std::chrono::steady_clock::now() - lastActivity_;
  const bool timedOut =
      autoFF && idle > std::chrono::seconds(std::max(0, settings::PrinterTimeout.load()));
  if (!requested && !timedOut) return;
  // Cleared before the flush, so a request made while the document is being written survives until
  // the next check.
  if (inRange) settings::PrinterFlushRequest[static_cast<size_t>(index)] = false;
  driver_->FinalizePage();
  (void)driver_->Flush(slot_);
  // The next document needs its page size and first page before anything is drawn; style, spacing
  // and margins stay as the program left them.
  BeginDocument();
  lastActivity_ = std::chrono::steady_clock::now();
}

void DotMatrixPrinter::InterpretQueued() {
  // TryPop does not wait, but Escape does: a command queued without all its parameters blocks the
  // caller here until the printer is closed.
  while (auto b = in_.TryPop()) {
    if (Interpret(*b)) lastActivity_ = std::chrono::steady_clock::now();
  }
}

void DotMatrixPrinter::Process() {
  BeginDocument();
  // A byte taken by the idle wait, or -1. (A plain int: g++ under
  // ThreadSanitizer sees a copied optional byte as maybe uninitialised.)
  int pending = -1;
  while (running_.load()) {
    if (pacing_.perByte.count() > 0) std::this_thread::sleep_for(pacing_.perByte);
    int b = pending;
    pending = -1;
    if (b < 0) {
      if (auto t = in_.TryPop()) b = *t;
    }
    if (b < 0) {
      // The byte that ends the idle wait is kept in pending rather than interpreted here, so it
      // passes through the per-byte pacing and the running_ test like the others.
      IdleCheck();
      // The idle wait ends early when a byte arrives or the printer closes.
      if (auto t = in_.Pop(pacing_.idle)) pending = *t;
      continue;
    }
    if (Interpret(static_cast<std::uint8_t>(b))) lastActivity_ = std::chrono::steady_clock::now();
  }
  // What the machine printed before switching the printer off is still
  // printed: the queue holds no more than the card handed over.
  if (pending >= 0) Interpret(static_cast<std::uint8_t>(pending));
  InterpretQueued();
  driver_->FinalizePage();
  (void)driver_->Flush(slot_);
  xpos = marginLeft;
  ypos = marginTop;
}

// ---- ESC/P

ESCPDevice::ESCPDevice(std::shared_ptr<common::OutputDriver> driver, const apple2helpers::Display& slot)
    : DotMatrixPrinter(std::move(driver), slot, Pacing{}) {
  Reset();
}

ESCPDevice::~ESCPDevice() { Join(); }

void ESCPDevice::Reset() { DotMatrixPrinter::Reset(); }

// Reads a two-byte column count, low byte first, then that many data bytes: 44 and 1 give 1 * 256
// + 44 = 300 columns, 5 inches wide at 60 dpi. If the printer closes partway, nothing is plotted.
// Returning false means graphics do not restart the idle time.
bool ESCPDevice::BitImage(double dpi) {
  hdpi = dpi;
  vdpi = 72;
  auto lo = Next();
  auto hi = lo ? Next() : std::nullopt;
  if (!hi) return false;
  const int count = *hi * 256 + *lo;
  std::vector<std::uint8_t> data;
  data.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto b = Next();
    if (!b) return false;
    data.push_back(*b);
  }
  CheckBounds(lineSpacing);
  Driver().PlotDots(xpos, ypos, data, hdpi, vdpi, printColor);
  return false;
}

namespace {

// ESC ! values and what they select; any other value changes nothing.
struct MasterSelect {
  int value;
  common::FxPitch pitch;
  bool expanded, doubleStrike;
};
// The values are sums: 1 selects elite, 4 condensed, 16 double strike and 32 expanded, while 8
// makes no difference. So 52 = 32 + 16 + 4 is condensed, expanded and double strike.
constexpr MasterSelect kMasterSelect[] = {
    {0, common::kPica, false, false},       {8, common::kPica, false, false},
    {1, common::kElite, false, false},      {4, common::kCondensed, false, false},
    {16, common::kPica, false, true},       {24, common::kPica, false, true},
    {17, common::kElite, false, true},      {20, common::kCondensed, false, true},
    {32, common::kPica, true, false},       {40, common::kPica, true, false},
    {33, common::kElite, true, false},      {36, common::kCondensed, true, false},
    {48, common::kPica, true, true},        {56, common::kPica, true, true},
    {49, common::kElite, true, true},       {52, common::kCondensed, true, true},
};

}  // namespace

bool ESCPDevice::Escape(std::uint8_t letter) {
  fmt::Printf("Command code %.2x %s\n", letter, std::string(1, static_cast<char>(letter)));
  // A parameter byte, or -1 when the printer closed while waiting for it.
  auto param = [this](bool low7) {
    auto b = Next();
    if (!b) return -1;
    return low7 ? (*b & 127) : static_cast<int>(*b);
  };
  int n = 0;
  switch (letter & 127) {
    case '!': {
      if ((n = param(true)) < 0) break;
      for (const auto& m : kMasterSelect) {
        if (m.value != n) continue;
        // Starting from a blank style means a listed value also ends underline, italic and sub- or
        // superscript, which the table does not carry.
        style = {};
        style.pitch = m.pitch;
        style.expanded = m.expanded;
        style.doubleStrike = m.doubleStrike;
      }
      break;
    }
    case '-':
      if ((n = param(true)) >= 0) style.underline = n == '1';
      break;
    case '0':
      lineSpacing = 1.0 / 8;
      break;
    case '1':
      lineSpacing = 7.0 / 72;
      break;
    case '2':
      lineSpacing = 1.0 / 6;
      break;
    case '3':
      // Units of 1/216 inch, where ESC A below uses 1/72: 36 here and 12 there both give 1/6 inch.
      if ((n = param(false)) >= 0) lineSpacing = n / 216.0;
      break;
    case '4':
      // Styles 2 and 3 are the italic forms of 0 and 1. The test makes a repeated ESC 4 harmless,
      // and ESC 5 mirrors it.
      if (style.style == 0 || style.style == 1) style.style += 2;
      break;
    case '5':
      if (style.style == 2 || style.style == 3) style.style -= 2;
      break;
    case '=':
      // Accepted without effect; the case keeps it from being logged as unknown.
      break;
    case '@':
      Reset();
      break;
    case 'A':
      if ((n = param(true)) >= 0) lineSpacing = n / 72.0;
      break;
    case 'C':
      // Form length: read and ignored; the page stays 11 inches.
      if ((n = param(false)) == 0) param(false);
      break;
    case 'G':
      style.doubleStrike = true;
      break;
    case 'H':
      style.doubleStrike = false;
      break;
    case 'J':
      if ((n = param(false)) < 0) break;
      // Moves the paper at once and leaves xpos and lineSpacing alone.
      ypos += n / 216.0;
      CheckBounds(lineSpacing);
      break;
    case 'K':
      return BitImage(60);
    case 'L':
      return BitImage(120);
    case 'M':
      style.pitch = common::kElite;
      break;
    case 'N':
      if ((n = param(false)) < 0) break;
      // Stored in inches at the current spacing: 6 lines at 1/6 inch reserve 1 inch, and a later
      // spacing change does not alter it.
      formSkipBottom = n * lineSpacing;
      CheckBounds(lineSpacing);
      break;
    case 'P':
      style.pitch = common::kPica;
      break;
    case 'Q':
    case 'p':
      param(false);  // right margin, proportional mode: read and ignored
      break;
    case 'S':
      if ((n = param(true)) < 0) break;
      fmt::Printf("subscript\n");
      style.submode = n == '0' ? common::kSuperscript : common::kSubscript;
      break;
    case 'T':
      style.submode = common::kSubNormal;
      break;
    case 'Z':
      return BitImage(240);
    case 'j': {
      if ((n = param(false)) < 0) break;
      const double dy = n / 216.0;
      // A reverse feed past the top of the page is dropped whole, not clipped: at ypos 0.1, n = 36
      // asks for 0.167 inch and the head stays put.
      if (dy <= ypos) ypos -= dy;
      CheckBounds(lineSpacing);
      break;
    }
    case 'l':
      // Columns are counted at hcpi, not the current pitch: 5 / 10 is 0.5 inch. The head moves
      // there at the next carriage return or form feed.
      if ((n = param(false)) >= 0) marginLeft = n / hcpi;
      break;
    case 'r':
      if ((n = param(true)) < 0) break;
      fmt::Printf("color code = %d\n", n);
      // A number above 6 keeps the current colour.
      if (n <= 6) printColor = n;
      break;
    default:
      fmt::Printf("unknown escape sequence %.2x %.2x\n", 27, letter);
  }
  return true;
}

std::shared_ptr<ESCPDevice> NewESCPDevice(std::shared_ptr<common::OutputDriver> driver,
                                          const apple2helpers::Display& slot) {
  auto d = std::make_shared<ESCPDevice>(std::move(driver), slot);
  // Started after construction is complete, because the task calls the virtual Escape.
  d->Start();
  return d;
}

}  // namespace ambrel::apple2
