// The SmartPort card in a machine built from the shipped profile: booting
// from slot 7 ahead of the Disk II, the ProDOS driver and SmartPort calls
// as 6502 code makes them, their error codes and the write-back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/hardware/disk_rig_test.h"
#include "core/hardware/servicebus/servicebus.h"

namespace ambrel::hardware {
namespace {

using testing::Bytes;
using testing::DiskRig;
using testing::kSecond;

constexpr int kBlockData = 64;

void InsertBlocks(const std::string& name, const Bytes& bytes) {
  servicebus::SendServiceBusMessage(0, servicebus::SmartPortInsertBytes,
                                    servicebus::DiskTargetBytes{0, name, bytes});
}

Bytes Block(const Bytes& image, int n, int offset) {
  return Bytes(image.begin() + offset + 512 * n, image.begin() + offset + 512 * (n + 1));
}

// Block n of an image file on the host.
Bytes FileBlock(const std::filesystem::path& p, int n) {
  std::ifstream in(p, std::ios::binary);
  in.seekg(kBlockData + 512 * n);
  Bytes b(512);
  in.read(reinterpret_cast<char*>(b.data()), 512);
  return b;
}

Bytes Memory(DiskRig& rig, int at, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(rig.Peek(at + i));
  return out;
}

TEST(SmartPortBoot, BootsFromSlot7BeforeTheDiskII) {
  for (const std::string name : {"sp.2mg", "sp.po"}) {
    SCOPED_TRACE(name);
    DiskRig rig;
    const Bytes image = testing::Fixture(name);
    const int offset = name == "sp.2mg" ? kBlockData : 0;
    InsertBlocks("/appleii/" + name, image);
    ASSERT_TRUE(rig.DiskII().InsertHelperBin(0, testing::BootDisk(), "boot.dsk"));
    rig.ColdStart();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Line(5) == "SP OK" && rig.Peek(0x2000) != 0; },
                             3 * kSecond));
    rig.Run(20000);
    EXPECT_EQ(rig.Peek(0x280), 0x70) << "X at $0801";
    EXPECT_EQ(rig.Peek(0x281), 0x00) << "the driver's result";
    EXPECT_EQ(Memory(rig, 0x800, 1024), Bytes(image.begin() + offset, image.begin() + offset + 1024));
    EXPECT_EQ(Memory(rig, 0x2000, 512), Block(image, 2, offset));
    EXPECT_EQ(rig.Line(6), "") << "slot 6 never ran";
  }
}

// Code that stores the call's A at $0290 and its status register at $0291,
// then stops at a JMP to itself.
void Finish(Bytes& c) {
  c.insert(c.end(), {0x8D, 0x90, 0x02, 0x08, 0x68, 0x8D, 0x91, 0x02});
  const int self = 0x300 + static_cast<int>(c.size());
  c.insert(c.end(), {0x4C, static_cast<std::uint8_t>(self), static_cast<std::uint8_t>(self >> 8)});
}

// LDA #value, STA address (zero page or absolute).
void Store(Bytes& c, int address, int value) {
  c.insert(c.end(), {0xA9, static_cast<std::uint8_t>(value)});
  if (address < 0x100) {
    c.insert(c.end(), {0x85, static_cast<std::uint8_t>(address)});
  } else {
    c.insert(c.end(), {0x8D, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)});
  }
}

// A ProDOS driver call: $42-$47 from the arguments, `before`, JSR $C70A,
// then `after`.
Bytes ProDOSCall(int command, int unit, int buffer, int block, const Bytes& after = {},
                 const Bytes& before = {}) {
  Bytes c;
  const int args[] = {command, unit, buffer & 0xFF, buffer >> 8, block & 0xFF, block >> 8};
  for (int i = 0; i < 6; ++i) Store(c, 0x42 + i, args[i]);
  c.insert(c.end(), before.begin(), before.end());
  c.insert(c.end(), {0x20, 0x0A, 0xC7});
  c.insert(c.end(), after.begin(), after.end());
  Finish(c);
  return c;
}

// A SmartPort call: `before`, JSR $C70D, the command, the parameter list's
// address (two bytes, or four for an extended command), then `after`; the
// list is at $0250.
Bytes SmartPortCall(int command, int unit, int buffer, int block, const Bytes& after = {},
                    const Bytes& before = {}) {
  Bytes c;
  const int list[] = {3, unit, buffer & 0xFF, buffer >> 8, block & 0xFF, (block >> 8) & 0xFF, block >> 16};
  for (int i = 0; i < 7; ++i) Store(c, 0x250 + i, list[i]);
  c.insert(c.end(), before.begin(), before.end());
  c.insert(c.end(), {0x20, 0x0D, 0xC7, static_cast<std::uint8_t>(command), 0x50, 0x02});
  if (command >= 0x40) c.insert(c.end(), {0x00, 0x00});
  c.insert(c.end(), after.begin(), after.end());
  Finish(c);
  return c;
}

struct Outcome {
  int a, carry;
};

Outcome Call(DiskRig& rig, const Bytes& code) {
  rig.Start(0x300, code);
  const int end = 0x300 + static_cast<int>(code.size()) - 3;
  EXPECT_TRUE(rig.RunUntil([&] { return rig.CPU().PC == end; }, kSecond / 4));
  return {rig.Peek(0x290), rig.Peek(0x291) & 1};
}

TEST(SmartPortCalls, ResultCodes) {
  struct Case {
    const char* what;
    const char* image;
    Bytes code;
    int result;
  };
  const Case cases[] = {
      {"ProDOS read", "sp.2mg", ProDOSCall(1, 0x70, 0x2000, 2), 0x00},
      {"ProDOS read past the end", "sp.2mg", ProDOSCall(1, 0x70, 0x2000, 1600), 0x27},
      {"ProDOS unit with bit 7", "sp.2mg", ProDOSCall(1, 0xF0, 0x2000, 2), 0x28},
      {"ProDOS unknown command", "sp.2mg", ProDOSCall(7, 0x70, 0x2000, 2), 0x27},
      {"ProDOS write, locked", "sp_locked.2mg", ProDOSCall(2, 0x70, 0x2000, 3), 0x2B},
      {"ProDOS status, locked", "sp_locked.2mg", ProDOSCall(0, 0x70, 0, 0), 0x2B},
      {"SmartPort read", "sp.2mg", SmartPortCall(1, 1, 0x2000, 2), 0x00},
      {"SmartPort bad unit", "sp.2mg", SmartPortCall(1, 2, 0x2000, 2), 0x11},
      {"SmartPort extended read", "sp.2mg", SmartPortCall(0x41, 1, 0x2000, 2), 0x01},
      {"SmartPort format", "sp.2mg", SmartPortCall(3, 1, 0, 0), 0x01},
      {"SmartPort bad block", "sp.2mg", SmartPortCall(1, 1, 0x2000, 5000), 0x2D},
      {"SmartPort write, locked", "sp_locked.2mg", SmartPortCall(2, 1, 0x2000, 3), 0x2B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskRig rig;
    rig.PowerOn();
    InsertBlocks(c.image, testing::Fixture(c.image));
    const auto got = Call(rig, c.code);
    EXPECT_EQ(got.a, c.result);
    EXPECT_EQ(got.carry, c.result != 0 ? 1 : 0);
  }
}

TEST(SmartPortCalls, StatusGivesTheBlockCount) {
  DiskRig rig;
  rig.PowerOn();
  InsertBlocks("sp.2mg", testing::Fixture("sp.2mg"));
  // STX $0292, STY $0293 after the call.
  Call(rig, ProDOSCall(0, 0x70, 0, 0, {0x8E, 0x92, 0x02, 0x8C, 0x93, 0x02}));
  EXPECT_EQ(rig.Peek(0x292) | rig.Peek(0x293) << 8, 1600);
}

// The 2MG fixture copied to a host file in the user folder and inserted by
// its "local:" path, so that writes come back to the file; gives the path.
std::filesystem::path InsertHostCopy(const std::string& name) {
  const auto path = testing::TestHome() / "Documents/Ambrel" / name;
  testing::WriteHostFile(path, testing::Fixture("sp.2mg"));
  servicebus::SendServiceBusMessage(0, servicebus::SmartPortInsertFilename,
                                    servicebus::DiskTargetString{0, "local:" + path.string()});
  return path;
}

TEST(SmartPortWrite, BlockReachesTheFileAboutASecondLater) {
  DiskRig rig;
  const Bytes image = testing::Fixture("sp.2mg");
  const auto path = InsertHostCopy("sp.2mg");
  rig.PowerOn();
  for (int i = 0; i < 512; ++i) rig.Poke(0x3000 + i, static_cast<std::uint8_t>(255 - i));
  EXPECT_EQ(Call(rig, ProDOSCall(2, 0x70, 0x3000, 3)).a, 0);
  const std::int64_t written = rig.CPU().GlobalCycles;
  rig.Run(kSecond / 2);
  EXPECT_EQ(FileBlock(path, 3), Block(image, 3, kBlockData)) << "not yet";
  ASSERT_TRUE(rig.RunUntil([&] { return FileBlock(path, 3) != Block(image, 3, kBlockData); }, kSecond));
  EXPECT_NEAR(static_cast<double>(rig.CPU().GlobalCycles - written), kSecond, kSecond / 10);
  const Bytes after = testing::ReadHostFile(path);
  ASSERT_EQ(after.size(), image.size());
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + kBlockData, image.begin())) << "header kept";
  EXPECT_EQ(Block(after, 3, kBlockData), Memory(rig, 0x3000, 512));
  EXPECT_EQ(Block(after, 4, kBlockData), Block(image, 4, kBlockData));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  // A SmartPort-call write arms the same timer.
  EXPECT_EQ(Call(rig, SmartPortCall(2, 1, 0x3000, 9)).a, 0);
  ASSERT_TRUE(rig.RunUntil(
      [&] { return FileBlock(path, 9) == Memory(rig, 0x3000, 512); },
      2 * kSecond));
}

// The caller's buffer is wherever the 6502 sees it at the call: with
// RAMWRT on a read lands in auxiliary memory, with the language card's RAM
// switched in a read at $D000 lands there, and with RAMRD on a write takes
// its block from auxiliary memory (the code is in both banks, since RAMRD
// also moves the instruction fetches).
TEST(SmartPortCalls, BuffersInAuxiliaryAndBankedMemory) {
  constexpr int kAux = 0x10000;
  const Bytes ramwrt = {0x8D, 0x05, 0xC0}, main = {0x8D, 0x04, 0xC0};
  const Bytes ramrd = {0x8D, 0x03, 0xC0}, mainRead = {0x8D, 0x02, 0xC0};
  const Bytes bankRAM = {0xAD, 0x8B, 0xC0, 0xAD, 0x8B, 0xC0};  // read and write bank 1
  enum Where { kAuxRead, kBankRead, kAuxWrite };
  struct Case {
    const char* what;
    Bytes code;
    Where where;
  };
  const Case cases[] = {
      {"ProDOS read into aux", ProDOSCall(1, 0x70, 0x2000, 2, main, ramwrt), kAuxRead},
      {"SmartPort read into aux", SmartPortCall(1, 1, 0x2000, 2, main, ramwrt), kAuxRead},
      {"ProDOS read into the language card", ProDOSCall(1, 0x70, 0xD000, 2, {}, bankRAM), kBankRead},
      {"ProDOS write from aux", ProDOSCall(2, 0x70, 0x2000, 3, mainRead, ramrd), kAuxWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskRig rig;
    const Bytes image = testing::Fixture("sp.2mg");
    const auto path = InsertHostCopy("aux.2mg");
    rig.PowerOn();
    for (int i = 0; i < 512; ++i) {
      rig.Poke(0x2000 + i, 0);
      rig.mm->WriteInterpreterMemory(0, kAux + 0x2000 + i, static_cast<std::uint8_t>(i * 3 + 1));
    }
    for (size_t i = 0; i < c.code.size(); ++i)
      rig.mm->WriteInterpreterMemory(0, kAux + 0x300 + static_cast<int>(i), c.code[i]);
    const Bytes rom = Memory(rig, 0xD000, 512);
    ASSERT_EQ(Call(rig, c.code).a, 0);
    Bytes aux;
    for (int i = 0; i < 512; ++i)
      aux.push_back(static_cast<std::uint8_t>(rig.mm->ReadInterpreterMemory(0, kAux + 0x2000 + i)));
    switch (c.where) {
      case kAuxRead:
        EXPECT_EQ(aux, Block(image, 2, kBlockData));
        EXPECT_EQ(Memory(rig, 0x2000, 512), Bytes(512, 0)) << "main memory untouched";
        break;
      case kBankRead:
        EXPECT_EQ(Memory(rig, 0xD000, 512), Block(image, 2, kBlockData));
        rig.Peek(0xC08A);  // the ROM again
        EXPECT_EQ(Memory(rig, 0xD000, 512), rom) << "the ROM underneath untouched";
        break;
      case kAuxWrite:
        EXPECT_TRUE(rig.RunUntil([&] { return FileBlock(path, 3) == aux; }, 2 * kSecond))
            << "the block from auxiliary memory reaches the file";
        break;
    }
  }
}

TEST(SmartPortConcurrency, MediaRequestsWhileTheMachineRuns) {
  DiskRig rig;
  const Bytes image = testing::Fixture("sp.2mg");
  rig.ColdStart();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int i = 0; i < 30 && !stop; ++i) {
      InsertBlocks("sp.2mg", image);
      if (i % 3 == 0) servicebus::SendServiceBusMessage(0, servicebus::SmartPortEject, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  rig.RunUntil([] { return false; }, kSecond / 2);
  stop = true;
  sender.join();
  rig.Run(100);
  InsertBlocks("sp.2mg", image);
  rig.Run(100);
  EXPECT_TRUE(rig.SmartPort().Device());
}

}  // namespace
}  // namespace ambrel::hardware
