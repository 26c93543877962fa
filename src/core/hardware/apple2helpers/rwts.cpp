// The DOS 3.3 RWTS trap: a JSR $BD00 with the IOB address in A (high) and
// Y (low) reads or writes one 256-byte sector of the disk in drive 1 or 2
// straight from the mounted image, so that BASIC programs that call RWTS
// work without a DOS image in memory.
#include <array>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "files/paths.h"
#include "fmt/console.h"

namespace ambrel::apple2helpers {

using interfaces::SlotDisplay;

namespace {

// The 6502's carry flag in P, which tells the caller the outcome: clear for success, set for an
// error.
constexpr std::int64_t kCarry = 0x01;

// The drives are shared by all slots, so the pointer is read and replaced only under mu.
struct DriveHolder {
  std::mutex mu;
  std::shared_ptr<RWTSDrives> drives;
};
DriveHolder& Drives() {
  static DriveHolder h;
  return h;
}

class MountedDrives final : public RWTSDrives {
 public:
  explicit MountedDrives(files::DiskMounts m) : m_(std::move(m)) {}
  // Drive 1 is the mounts' drive0, and any other number gives drive1, so callers must pass only 1
  // or 2. An empty drive gives null.
  files::MountedImagePtr Image(int drive) override {
    auto& p = drive == 1 ? m_.drive0 : m_.drive1;
    return p ? p->Image() : nullptr;
  }
  // Writes the whole image file, not just the changed sector. The caller must hold the image's
  // mutex.
  Error WriteBack(int, files::MountedImage& image) override {
    if (!m_.store) return Error("no store for the disk image");
    const std::string& full = image.pack.Filename;
    files::Bytes bytes = image.pack.ImageBytes();
    if (Error err = m_.store->WriteFile(files::GetPath(full), files::GetFilename(full), bytes)) {
      return err;
    }
    // onFile changes only after the store has taken the bytes, so a failed write leaves it as it
    // was.
    image.onFile = std::move(bytes);
    return {};
  }

 private:
  files::DiskMounts m_;
};

}  // namespace

std::shared_ptr<RWTSDrives> NewMountedDrives(files::DiskMounts mounts) {
  return std::make_shared<MountedDrives>(std::move(mounts));
}

void SetRWTSDrives(std::shared_ptr<RWTSDrives> drives) {
  std::lock_guard<std::mutex> l(Drives().mu);
  Drives().drives = std::move(drives);
}

// Offsets wrap at 16 bits: byte 2 of an IOB at $FFFF is read from $0001.
int RWTSParams::Byte(int off) const {
  return static_cast<int>(Ent.As<SlotDisplay>().GetMemory((Address + off) & 0xFFFF) & 0xFF);
}
void RWTSParams::SetByte(int off, int v) const {
  Ent.As<SlotDisplay>().SetMemory((Address + off) & 0xFFFF, static_cast<std::uint64_t>(v & 0xFF));
}

// Answers with the address $9000, high byte in A and low byte in Y, the same form RWTSTrap takes.
std::int64_t RWTSLocator(Core6502& c) {
  c.Y = 0x00;
  c.A = 0x90;
  return 0;
}

// Leaves the IOB address in $48 (low) and $49 (high): A=$B7 and Y=$E8 store $E8 and $B7, for an
// IOB at $B7E8.
std::int64_t RWTSTrap(Core6502& c, const Display& ent) {
  ent.As<SlotDisplay>().SetMemory(0x48, static_cast<std::uint64_t>(c.Y & 0xFF));
  ent.As<SlotDisplay>().SetMemory(0x49, static_cast<std::uint64_t>(c.A & 0xFF));
  c.P &= ~kCarry;
  const RWTSParams iob{ent, static_cast<int>(((c.A & 0xFF) << 8) | (c.Y & 0xFF))};
  // Carry was cleared above, so only failures have to touch it; the code goes into IOB byte 13.
  auto fail = [&](int code, std::int64_t cycles) {
    iob.SetByte(13, code);
    c.P |= kCarry;
    return cycles;
  };

  const int drive = iob.Byte(2);
  std::shared_ptr<RWTSDrives> drives;
  {
    // Copying the pointer keeps this set of drives alive through the call, even if SetRWTSDrives
    // replaces it meanwhile.
    std::lock_guard<std::mutex> l(Drives().mu);
    drives = Drives().drives;
  }
  files::MountedImagePtr image = (drive == 1 || drive == 2) && drives ? drives->Image(drive) : nullptr;
  if (!image) return fail(kRWTSDriveError, 100);

  const int track = iob.Byte(4), sector = iob.Byte(5), buffer = iob.GetBufferAddress();
  switch (iob.Byte(12)) {
    case 1: {  // read
      // The sector is fetched whole before memory is touched, so a failed read leaves the caller's
      // buffer unchanged.
      std::array<std::uint8_t, 256> data{};
      {
        std::lock_guard<std::mutex> l(image->mu);
        if (image->pack.ReadSector(track, sector, data)) return fail(kRWTSReadError, 1000);
      }
      for (int i = 0; i < 256; ++i) {
        ent.As<SlotDisplay>().SetMemory((buffer + i) & 0xFFFF, data[static_cast<std::size_t>(i)]);
      }
      iob.SetByte(13, kRWTSOk);
      // Bytes 14 to 16 report the volume (254), slot and drive last accessed.
      iob.SetByte(16, drive);
      iob.SetByte(15, iob.Byte(1));
      iob.SetByte(14, 254);
      return 100;
    }
    case 2: {  // write: success only once the sector is in the image and on file
      std::array<std::uint8_t, 256> data{};
      for (int i = 0; i < 256; ++i) {
        data[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(ent.As<SlotDisplay>().GetMemory((buffer + i) & 0xFFFF) & 0xFF);
      }
      // Held until the return, so no other holder of this lock sees the new sector before the file
      // has it or the old one is back.
      std::lock_guard<std::mutex> l(image->mu);
      if (image->pack.WriteProtected) return fail(kRWTSWriteProtected, 100);
      // The old contents are kept to undo the change if the file can't be written.
      std::array<std::uint8_t, 256> old{};
      if (image->pack.ReadSector(track, sector, old)) return fail(kRWTSReadError, 1000);
      if (image->pack.WriteSector(track, sector, data)) return fail(kRWTSReadError, 1000);
      if (Error err = drives->WriteBack(drive, *image)) {
        fmt::Printf("RWTS write to %s: %s\n", image->pack.Filename, err.message());
        (void)image->pack.WriteSector(track, sector, old);
        return fail(kRWTSDriveError, 100);
      }
      iob.SetByte(13, kRWTSOk);
      return 100;
    }
    case 4:  // format
      return fail(kRWTSFormatError, 100);
    // Other commands return with carry clear and the IOB untouched.
    default:
      return 0;
  }
}

}  // namespace ambrel::apple2helpers
