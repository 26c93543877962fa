// The printers on their own tasks, the parallel card's registers and the
// host pass-through device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/hardware/apple2/escpdevice.h"
#include "core/hardware/apple2/imagewriteriidevice.h"
#include "core/hardware/apple2/parallelcard.h"
#include "core/hardware/apple2/passthroughparallel.h"
#include "core/hardware/apple2/pdfpage.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "testsupport/eventually.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apple2 {
namespace {

namespace fs = std::filesystem;
using testsupport::Eventually;

// The fixed index decides which entry of settings::PrinterFlushRequest belongs to the printer
// under test: slot 3 answers to PrinterFlushRequest[3].
class NumberedSlot : public testsupport::SlotHandle {
 public:
  explicit NumberedSlot(int index) : index_(index) {}
  int GetMemIndex() override { return index_; }

 private:
  int index_;
};

// A scratch directory for one test. The process id in its name keeps parallel runs apart, and it
// is emptied first, so Count sees only the documents of this run.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name)
      : dir(fs::temp_directory_path() / ("ambrel-print-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  int Count() const {
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  std::shared_ptr<PDFOutput> Renderer() const {
    PDFOutput::Options o;
    o.folder = dir.string();
    // Messages are swallowed here, so no on-screen display is needed.
    o.announce = [](interfaces::SlotDisplay&, const std::string&) {};
    return std::make_shared<PDFOutput>(o);
  }
};

void Send(common::Parallel& p, const std::string& s) {
  p.Write({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

TEST(PrinterTask, FlushRequestAndIdleTimeOutWriteTheDocument) {
  Folder f("flush");
  NumberedSlot slot(3);
  auto printer = NewESCPDevice(f.Renderer(), slot);
  Send(*printer, "HELLO\r\n");
  // The queue has to be empty before the flush is asked for, or the document could be written
  // without the text.
  ASSERT_TRUE(Eventually([&] { return printer->BufferCount() == 0; }));
  settings::PrinterFlushRequest[3] = true;
  ASSERT_TRUE(Eventually([&] { return f.Count() == 1; }));
  // The test never clears the request itself; the printer has to do it once it has served it.
  EXPECT_TRUE(Eventually([&] { return !settings::PrinterFlushRequest[3].load(); }));

  // One second of idling brings the second document within the waiting time. The setting is shared
  // by the whole process, so it is set again below.
  settings::PrinterTimeout = 1;
  Send(*printer, "AGAIN\f");
  EXPECT_TRUE(Eventually([&] { return f.Count() == 2; }));
  settings::PrinterTimeout = 15;
}

TEST(PrinterTask, ClosingWritesWhatWasPrintedAndNothingElse) {
  Folder f("close");
  NumberedSlot slot(4);
  {
    auto printer = NewESCPDevice(f.Renderer(), slot);
    Send(*printer, "PRINTED\r\n");
    ASSERT_TRUE(Eventually([&] { return printer->BufferCount() == 0; }));
    EXPECT_FALSE(printer->Close());
  }
  EXPECT_EQ(f.Count(), 1);
  {
    // Only control codes, a form feed and an ImageWriter in the middle of a
    // graphics command when it is switched off: no file, no hang.
    auto printer = NewESCPDevice(f.Renderer(), slot);
    Send(*printer, "\r\n\x0f\x12\f\f\x1b" "G");
    auto writer = NewImageWriterIIDevice(f.Renderer(), slot);
    // The command announces 0010 data bytes and only two, a and b, follow, so the writer still
    // expects eight when Stop comes.
    Send(*writer, "\x1bG0010ab");
    ASSERT_TRUE(Eventually([&] { return writer->BufferCount() == 0; }));
    writer->Stop();
    printer->Stop();
  }
  // The one file is the document of the first block, which used the same folder.
  EXPECT_EQ(f.Count(), 1);
}

// The settings outlive a test, so the destructor resets them. The card is declared after the
// memory map and the slot it is built on, and therefore goes first.
struct PrinterRig {
  memory::MemoryMap mm;
  NumberedSlot slot{0};
  std::shared_ptr<IOCardParallel> card = std::make_shared<IOCardParallel>(mm, 0, slot);
  ~PrinterRig() {
    settings::ParallelPassThrough = false;
    settings::ParallelPrinterDevice.Set("");
  }
  void UseDevice(const std::string& path) {
    settings::ParallelPrinterDevice.Set(path);
    settings::ParallelPassThrough = true;
  }
  // HandleIO works on v in place: a write takes its value from there and a read leaves its result
  // there.
  memory::Word Access(int reg, memory::Word v, IOType t) {
    card->HandleIO(reg, &v, t);
    return v;
  }
};

TEST(IOCardParallel, RegistersAndTheHostDevice) {
  Folder f("device");
  const fs::path device = f.dir / "lp0";
  PrinterRig r;
  // The device must be set before Init, which picks the printer.
  r.UseDevice(device.string());
  r.card->Init(1);
  ASSERT_NE(dynamic_cast<PassThroughParallel*>(r.card->Printer()), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);  // never executable
  EXPECT_EQ(st.st_mode & 0007, 0u);  // nothing for others, whatever the umask
  // The group bits are not checked, because the umask may clear some of the 0660 asked for.
  EXPECT_EQ(st.st_mode & 0600, 0600u);

  EXPECT_EQ(r.Access(4, 0, IOT_READ), 255u);
  EXPECT_EQ(r.Access(1, 0, IOT_READ), 0u);
  // Bit 8 is set to show that just the low byte is printed: 0x14F arrives as 0x4F, the letter O.
  // The top bit of that byte survives, as 0x8D shows.
  for (int b : {int{'O'}, int{'K'}, 0x1B, 0x8D}) r.Access(0, static_cast<memory::Word>(b | 0x100), IOT_WRITE);
  // Writes to registers 2 and 3 print nothing, so the device still ends up with four bytes.
  r.Access(2, 'X', IOT_WRITE);
  r.Access(3, 'Y', IOT_WRITE);
  auto content = [&] {
    std::ifstream in(device, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  ASSERT_TRUE(Eventually([&] { return content().size() == 4; }));
  EXPECT_EQ(content(), "OK\x1b\x8d");
  // Bytes handed over just before the card goes away still reach the
  // device; after it, nothing does.
  for (int b : {int{'E'}, int{'N'}, int{'D'}}) r.Access(0, static_cast<memory::Word>(b), IOT_WRITE);
  r.card->Done(0);
  r.Access(0, 'Z', IOT_WRITE);
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x8d escape.
  EXPECT_TRUE(Eventually([&] { return content() == "OK\x1b\x8d" "END"; })) << content();
}

TEST(IOCardParallel, DeviceThatCannotBeOpenedFallsBackToTheEmulatedPrinter) {
  PrinterRig r;
  // Opening creates a missing file but no missing folders, so this path fails.
  r.UseDevice("/nonexistent/folder/lp0");
  r.card->Init(1);
  EXPECT_NE(dynamic_cast<ESCPDevice*>(r.card->Printer()), nullptr);
  PrinterRig plain;
  plain.card->Init(1);
  EXPECT_NE(dynamic_cast<ESCPDevice*>(plain.card->Printer()), nullptr);
}

}  // namespace
}  // namespace ambrel::apple2
