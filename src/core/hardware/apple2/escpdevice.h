// The emulated 9-pin dot-matrix printers. `DotMatrixPrinter` is what they
// share: a byte queue of 24,576 bytes filled by the card (the `Parallel`
// sink), one interpreter task that takes the bytes, a print head measured
// in inches over a US-letter page, the control codes (LF, FF, CR, SI, DC2,
// SO, DC4) and the document cycle: the renderer's document is written when
// the printer has been idle for `PrinterTimeout` seconds, when the slot's
// `PrinterFlushRequest` is set, and when the printer is closed.
//
// `ESCPDevice` understands a subset of Epson's ESC/P: line spacing, pitch,
// italic, double-strike, underline, sub- and superscript, margins, colour
// and the bit-image graphics ESC K, L and Z (bit 7 the top dot; the head
// does not move). Not modelled: proportional spacing, tabs, a right margin
// or wrapping (characters run on past the page edge), form length.
//
// Threads: `Write` and `BufferCount` run on the machine's task; everything
// else runs on the printer's task, which alone uses the renderer. `Close`
// wakes the task, which then prints what is still queued, finishes the page
// and writes the document; the destructor waits for that. A printer made without its task (tests)
// is driven by `InterpretQueued` on the caller's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "core/hardware/common/parallel.h"
#include "core/hardware/apple2helpers/role_set.h"
#include "core/hardware/common/pdfpage_driver.h"
#include "tethra/queue.h"

namespace ambrel::apple2 {

inline constexpr std::size_t kPrinterQueueBytes = 24576;

class DotMatrixPrinter : public common::Parallel {
 public:
  ~DotMatrixPrinter() override;
  DotMatrixPrinter(const DotMatrixPrinter&) = delete;
  DotMatrixPrinter& operator=(const DotMatrixPrinter&) = delete;

  int BufferCount() override;
  Error Close() override;
  void Stop() override;
  std::pair<int, Error> Write(std::span<const std::uint8_t> data) override;

  // Every field below to its power-on value; the queue, the renderer and
  // the current document stay.
  virtual void Reset();
  // The bottom-of-page test: a new page when the head would come within
  // the bottom margin after moving down by dy.
  void CheckBounds(double dy);
  // The task's body: runs until the printer is closed.
  void Process();
  // Starts the interpreter task (the New* makers do).
  void Start();
  // Interprets the bytes queued so far on the caller's thread and returns
  // when the queue is empty; for a printer whose task was not started.
  void InterpretQueued();
  // Begins the first document and puts the head at the top of the page,
  // as the task does when it starts.
  void BeginDocument();
  // Closes the printer and waits until its task has printed what was
  // queued and written the document: for the owner's teardown, after which
  // the slot handle may go away.
  void Finish();

  // The head and page state, in inches; written only by the task.
  double w = 8.5, h = 11, pagehdpi = 240, pagevdpi = 144;
  double lineSpacing = 1.0 / 6, formSkipBottom = 0;
  double xpos = 0.25, ypos = 0;
  double hdpi = 120, vdpi = 72, hcpi = 10;
  double marginLeft = 0.25, marginTop = 0;
  bool autoFF = true;
  common::FxFontStyle style;
  common::FxColor printColor = 0;

 protected:
  struct Pacing {
    std::chrono::milliseconds perByte{0};  // sleep at the start of every pass
    std::chrono::milliseconds idle{1000};  // wait when the queue is empty
  };
  DotMatrixPrinter(std::shared_ptr<common::OutputDriver> driver, const apple2helpers::Display& slot,
                   Pacing pacing);

  // Runs the escape command named by the byte after ESC (as received);
  // returns whether it counts as activity for the idle time-out.
  virtual bool Escape(std::uint8_t letter) = 0;
  // The next byte of a command's parameters, waiting for it; nothing once
  // the printer is closed and the queue is empty.
  std::optional<std::uint8_t> Next();
  void PrintChar(int c);
  void NewPageAtTop();
  common::OutputDriver& Driver() { return *driver_; }
  // Closes the printer and waits for its task; every maker of a task calls
  // it from its own destructor, before the escape commands go away.
  void Join();

 private:
  bool Interpret(std::uint8_t b);
  void IdleCheck();
  void ResetCommon();

  std::shared_ptr<common::OutputDriver> driver_;
  interfaces::SlotDisplay& slot_;
  int slotIndex_;
  Pacing pacing_;
  tethra::BoundedQueue<std::uint8_t> in_{kPrinterQueueBytes};
  std::atomic<bool> running_{true};
  std::chrono::steady_clock::time_point lastActivity_;
  std::jthread task_;
};

class ESCPDevice final : public DotMatrixPrinter {
 public:
  ESCPDevice(std::shared_ptr<common::OutputDriver> driver, const apple2helpers::Display& slot);
  ~ESCPDevice() override;
  void Reset() override;

 protected:
  bool Escape(std::uint8_t letter) override;

 private:
  bool BitImage(double dpi);
};

// A running ESC/P printer rendering into `driver` for the slot.
std::shared_ptr<ESCPDevice> NewESCPDevice(std::shared_ptr<common::OutputDriver> driver,
                                          const apple2helpers::Display& slot);

}  // namespace ambrel::apple2
