#include "core/hardware/control/catalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "api/client.h"
#include "core/editor/editor_test.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/host_cells.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/video_view.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "files/automount.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "files/localfileprovider.h"
#include "core/hardware/control/localfolder_test.h"
#include "files/tempdir_test.h"

namespace ambrel::control {
namespace {

std::string U(const editor::RuneLine& l) {
  runestring::RuneString r;
  r.Runes = l;
  return r.String();
}

files::FileDef Entry(const std::string& name, const std::string& ext, std::int64_t size,
                     const std::string& desc = "", bool dir = false) {
  files::FileDef f;
  f.Name = name;
  f.Extension = ext;
  f.Size = size;
  f.Description = desc;
  f.Kind = dir ? files::FileType::Directory : files::FileType::File;
  return f;
}

struct CatalogTest : ::testing::Test {
  editor::testing::DyingSlot slot;
  FileCatalog cat{slot, FileCatalogSettings{}};
};

TEST_F(CatalogTest, ListingLines) {
  cat.recs = {Entry("..", "", 0, "", true), Entry("games", "", 0, "", true),
              Entry("game", "dsk", 143360, "Disk \x07image"),
              Entry("a_very_long_name_of_25ch", "txt", 5)};
  auto e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  ASSERT_EQ(e->Content.size(), 6u);
  auto h = e->ProcessHighlight(2, e->Content[2]);
  const std::string shown = U(h.Data);
  EXPECT_EQ(shown, std::string("game") + std::string(16, ' ') + " dsk 143360    Disk image");
  EXPECT_EQ(h.Colour[0] & 15, 15u);
  EXPECT_EQ((h.Colour[0] >> 4) & 15, 4u);
  EXPECT_EQ(h.Colour.back() & 15, 14u);
  EXPECT_EQ(h.Colour.back() >> 4 & 15, 4u);
  EXPECT_EQ(e->ProcessHighlight(1, e->Content[1]).Colour[0] & 15, 13u);
  EXPECT_EQ(U(e->ProcessHighlight(1, e->Content[1]).Data).substr(20, 5), " dir ");
  // A name too long for its column is shown whole as the description.
  const std::string lng = U(e->ProcessHighlight(3, e->Content[3]).Data);
  EXPECT_EQ(lng.substr(0, 20), "a_very_long_name_of_");
  EXPECT_EQ(lng.substr(lng.size() - 24), "a_very_long_name_of_25ch");
  EXPECT_EQ(U(e->Content[4]), " ");
  EXPECT_EQ(U(e->Content[5]), "3 file(s)");
}

TEST_F(CatalogTest, TypeAheadAndKeys) {
  cat.recs = {Entry("alpha", "txt", 1), Entry("game", "dsk", 1), Entry("gate", "txt", 1),
              Entry("golf", "txt", 1)};
  auto e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  // "g" goes to the next entry starting with g; "ga" quickly keeps it.
  EXPECT_FALSE(cat.OnEditorKeypress(*e, 'g'));
  EXPECT_EQ(e->Line, 1);
  cat.OnEditorKeypress(*e, 'a');
  EXPECT_EQ(e->Line, 1);
  EXPECT_EQ(U(cat.searchTerm), "ga");
  // After a pause a letter starts a new search.
  cat.lastTime -= std::chrono::seconds(2);
  cat.OnEditorKeypress(*e, 'g');
  EXPECT_EQ(e->Line, 2);
  // Return on the blank line does nothing; on an entry it selects it.
  e->GotoLine(4);
  EXPECT_FALSE(cat.OnEditorKeypress(*e, 13));
  EXPECT_TRUE(e->Running);
  e->GotoLine(3);
  EXPECT_TRUE(cat.OnEditorKeypress(*e, 13));
  EXPECT_EQ(cat.selected, 3);
  EXPECT_FALSE(e->Running);
}

TEST_F(CatalogTest, HeldLineKeysRepeatUntilReleased) {
  cat.recs = {Entry("a", "txt", 1), Entry("b", "txt", 1), Entry("c", "txt", 1)};
  auto e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(cat.OnEditorKeypress(*e, 0xE321));
  EXPECT_EQ(e->Line, 1);  // one line at once
  EXPECT_FALSE(cat.GetRepeatKey(t0 + std::chrono::milliseconds(500)).second);
  auto [key, due] = cat.GetRepeatKey(t0 + std::chrono::milliseconds(1100));
  EXPECT_TRUE(due);
  EXPECT_EQ(key, 0xE32B);
  EXPECT_FALSE(cat.GetRepeatKey(t0 + std::chrono::milliseconds(1150)).second);
  EXPECT_TRUE(cat.GetRepeatKey(t0 + std::chrono::milliseconds(1250)).second);
  EXPECT_TRUE(cat.OnEditorKeypress(*e, 0xE32A));
  EXPECT_EQ(e->Line, 0);
  EXPECT_FALSE(cat.OnEditorKeypress(*e, 0xE329));
  EXPECT_FALSE(cat.GetRepeatKey(t0 + std::chrono::seconds(5)).second);
}

TEST_F(CatalogTest, EscapeGoesUpAndLeavesAtTheRoot) {
  auto e = editor::NewCoreEdit(slot, "t", "", false, true);
  cat.path = "local/games/";
  cat.OnEditorKeypress(*e, 27);
  EXPECT_EQ(cat.path, "local/");
  EXPECT_TRUE(e->Changed);
  e->Changed = false;
  e->Running = true;
  cat.path = "";
  cat.OnEditorKeypress(*e, 27);
  EXPECT_FALSE(e->Changed);
  EXPECT_FALSE(e->Running);
  EXPECT_EQ(cat.selected, -1);
}

TEST_F(CatalogTest, ArmedDeleteIsDisarmedByAnyOtherKey) {
  cat.path = "local/";
  cat.recs = {Entry("x", "txt", 1)};
  auto e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  cat.Delete(*e);
  EXPECT_EQ(cat.DelTarget, "local/x.txt");
  EXPECT_EQ(e->SubTitle, "Ctrl+D again to delete");
  // A move between the two presses disarms; the next press only arms.
  cat.OnEditorKeypress(*e, 0xE003);
  EXPECT_TRUE(cat.DelTarget.empty());
  EXPECT_FALSE(cat.OnEditorKeypress(*e, 0xE074));
  cat.Delete(*e);
  EXPECT_EQ(cat.DelTarget, "local/x.txt");
  EXPECT_TRUE(e->Running);
}

// The one test that uses the process's file system (HOME is set first);
// /local/mydisks is the MyDisks folder of it.
TEST_F(CatalogTest, PasteSaveAndPakNeverReplaceAFile) {
  files::testing::TempDir home;
  files::testing::ScopedHome scoped(home.path());
  home.Write("Documents/Ambrel/MyDisks/a.txt", "one");
  home.Write("Documents/Ambrel/MyDisks/sub/a.txt", "two");
  cat.path = "local/MyDisks/";
  ASSERT_FALSE(cat.ReadListing());
  auto e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  auto line = [&](const std::string& name) {
    for (std::size_t i = 0; i < cat.recs.size(); ++i)
      if (cat.recs[i].Name == name) return static_cast<int>(i);
    return -1;
  };
  e->GotoLine(line("a"));
  cat.Copy(*e);
  EXPECT_EQ(cat.CopyList.size(), 1u);
  cat.Paste(*e);
  EXPECT_EQ(home.Read("Documents/Ambrel/MyDisks/a 1.txt"), "one");
  EXPECT_TRUE(cat.CopyList.empty());
  // A move onto a taken name keeps both files and removes the source.
  cat.path = "local/MyDisks/sub/";
  ASSERT_FALSE(cat.ReadListing());
  e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  e->GotoLine(line("a"));
  cat.Cut(*e);
  cat.path = "local/MyDisks/";
  cat.Paste(*e);
  EXPECT_EQ(home.Read("Documents/Ambrel/MyDisks/a.txt"), "one");
  EXPECT_EQ(home.Read("Documents/Ambrel/MyDisks/a 2.txt"), "two");
  EXPECT_FALSE(std::filesystem::exists(home / "Documents/Ambrel/MyDisks/sub/a.txt"));
  // Two presses in a row on the copy delete it.
  slot.vm.dying = true;  // the pop-up closes at once
  ASSERT_FALSE(cat.ReadListing());
  e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  e->GotoLine(line("a 1"));
  cat.Delete(*e);
  EXPECT_TRUE(std::filesystem::exists(home / "Documents/Ambrel/MyDisks/a 1.txt"));
  cat.Delete(*e);
  EXPECT_FALSE(std::filesystem::exists(home / "Documents/Ambrel/MyDisks/a 1.txt"));
  EXPECT_TRUE(e->Changed);
  slot.vm.dying = false;

  // A changed disk is saved as .woz beside the other saves: over its own
  // save, never over another disk's.
  EXPECT_EQ(FileCatalog::SaveName("/MyDisks/game.dsk"), "game.woz");
  home.Write("Documents/Ambrel/MyDisks/game.woz", "first");
  EXPECT_EQ(FileCatalog::SaveName("/other/game.dsk"), "game 1.woz");
  EXPECT_EQ(FileCatalog::SaveName("local/mydisks/game.woz"), "game.woz");

  // A pak of a file: its boot sections name it, and a second pak of it
  // leaves the first alone.
  slot.vm.dying = true;  // pop-ups close at once
  home.Write("Documents/Ambrel/MyDisks/prog.txt", "10 PRINT");
  cat.path = "local/MyDisks/";
  ASSERT_FALSE(cat.ReadListing());
  e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  e->GotoLine(line("prog"));
  cat.CreateHelifile(*e);
  EXPECT_TRUE(e->Changed);
  ASSERT_TRUE(home.Has("Documents/Ambrel/prog.pak"));
  auto store = std::make_shared<files::FileSystemStore>(files::Files());
  auto read = files::Files().ReadBytesViaProvider("/local", "prog.pak");
  ASSERT_FALSE(read.error);
  auto pak = files::NewHeliContainer(read.record, "/local/prog.pak", store);
  ASSERT_TRUE(pak.ok());
  auto text = [&](const std::string& name) {
    auto r = (*pak)->GetFileContent("", name);
    return r.error ? std::string("<missing>") : std::string(r.record.Content.begin(), r.record.Content.end());
  };
  EXPECT_EQ(text("heliid").size(), 32u);
  EXPECT_EQ(text("prog.txt"), "10 PRINT");
  EXPECT_NE(text("control.cfg"), "<missing>");
  const std::string boot = text("boot.cfg");
  for (const char* part : {"prog.txt", "_.nib", "apple2e-en"})
    EXPECT_NE(boot.find(part), std::string::npos) << part << " in " << boot;
  e->Running = true;
  cat.CreateHelifile(*e);
  EXPECT_TRUE(home.Has("Documents/Ambrel/prog 1.pak"));
  // Zips and paks are not packed again.
  cat.recs = {Entry("set", "zip", 2), Entry("game", "pak", 2)};
  for (int i = 0; i < 2; ++i) {
    e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
    e->GotoLine(i);
    cat.CreateHelifile(*e);
    EXPECT_TRUE(e->Running) << i;
  }
  // Signed in to the online service, the pak goes to the user's own area
  // at the top of the file system.
  files::Hooks& hooks = files::Files().hooks();
  const files::Hooks saved = hooks;
  hooks.offline = [] { return false; };
  hooks.noSession = [] { return false; };
  hooks.isConnected = [] { return true; };
  hooks.authenticated = [] { return true; };
  home.Write("user/keep", "");
  files::Files().MountAll(files::TableKind::SignedIn, "",
                          {std::make_shared<files::LocalFileProvider>(home.path() + "/user", true), ""});
  ASSERT_FALSE(cat.ReadListing());
  e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  e->GotoLine(line("prog"));
  cat.CreateHelifile(*e);
  hooks = saved;
  EXPECT_TRUE(home.Has("user/prog.pak"));
  EXPECT_FALSE(home.Has("Documents/Ambrel/prog 2.pak"));
}

// The drives' side of the bus: records what the catalog asks for and
// answers the write-protection query.
struct DriveRecorder : servicebus::ServiceBusSubscriber {
  std::vector<std::pair<int, std::any>> seen;
  bool protectedNow = false;
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    seen.emplace_back(r.Type, r.Payload);
    if (r.Type == servicebus::DiskIIToggleWriteProtect) protectedNow = !protectedNow;
    return {{r.Type, protectedNow}, true};
  }
};

TEST_F(CatalogTest, DriveRequestsGoToTheSelectedDrive) {
  slot.vm.dying = true;  // pop-ups close at once
  const int s = slot.GetMemIndex();
  DriveRecorder rec;
  for (int kind : {servicebus::DiskIIInsertFilename, servicebus::SmartPortInsertFilename,
                   servicebus::DiskIIEject, servicebus::SmartPortEject, servicebus::DiskIISwap,
                   servicebus::DiskIIToggleWriteProtect, servicebus::DiskIIQueryWriteProtect})
    servicebus::Subscribe(s, kind, &rec);
  settings::Disk0Path[static_cast<std::size_t>(s)].Set({});
  settings::Disk1Path[static_cast<std::size_t>(s)].Set({});
  cat.path = "MyDisks/";
  cat.recs = {Entry("game", "dsk", 143360), Entry("big", "po", 819200), Entry("d", "", 0, "", true)};
  auto e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  cat.ToggleDrive(*e);
  EXPECT_EQ(cat.SelectedDrive, 1);
  cat.Disk1(*e);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].first, servicebus::DiskIIInsertFilename);
  auto t = std::any_cast<servicebus::DiskTargetString>(rec.seen[0].second);
  EXPECT_EQ(t.Drive, 1);
  EXPECT_EQ(t.Filename, "/MyDisks/game.dsk");
  // The slot's record of its disks shows it before the drive gets to it.
  EXPECT_EQ(settings::Disk1Path[static_cast<std::size_t>(s)].Get(), "/MyDisks/game.dsk");
  e->GotoLine(1);
  cat.Disk1(*e);
  EXPECT_EQ(rec.seen.back().first, servicebus::SmartPortInsertFilename);
  // A folder is not mounted.
  e->GotoLine(2);
  rec.seen.clear();
  cat.Disk1(*e);
  EXPECT_TRUE(rec.seen.empty());
  // Eject empties the floppy drive and the SmartPort.
  settings::SmartPortPath[static_cast<std::size_t>(s)].Set("/MyDisks/big.po");
  cat.EjectDisk1(*e);
  ASSERT_EQ(rec.seen.size(), 2u);
  EXPECT_EQ(rec.seen[0].first, servicebus::DiskIIEject);
  EXPECT_EQ(std::any_cast<int>(rec.seen[0].second), 1);
  EXPECT_EQ(rec.seen[1].first, servicebus::SmartPortEject);
  EXPECT_TRUE(settings::SmartPortPath[static_cast<std::size_t>(s)].Get().empty());
  EXPECT_TRUE(settings::Disk1Path[static_cast<std::size_t>(s)].Get().empty());
  rec.seen.clear();
  cat.ToggleWP1(*e);
  ASSERT_EQ(rec.seen.size(), 2u);
  EXPECT_EQ(rec.seen[1].first, servicebus::DiskIIQueryWriteProtect);
  cat.Swap(*e);
  EXPECT_EQ(std::any_cast<std::string>(rec.seen.back().second), "Disk swap");
  cat.ToggleDrive(*e);
  EXPECT_EQ(cat.SelectedDrive, 0);
  servicebus::Unsubscribe(s, &rec);
  // Without a drive to answer, the query's pop-up says so instead of
  // reading an answer that is not there.
  cat.ToggleWP1(*e);
}

TEST_F(CatalogTest, TheDiskSelectorPutsTheChosenImageIntoItsDrive) {
  slot.vm.dying = true;
  const int s = slot.GetMemIndex();
  DriveRecorder rec;
  servicebus::Subscribe(s, servicebus::DiskIIInsertFilename, &rec);
  settings::SmartPortPath[static_cast<std::size_t>(s)].Set("/MyDisks/hd.po");
  cat.settings.InsertDisk = true;
  cat.settings.DiskExtensions = {"dsk"};
  cat.SelectedDrive = 1;
  cat.path = "MyDisks/";
  cat.recs = {Entry("game", "dsk", 143360)};
  cat.edit = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  cat.selected = 0;
  EXPECT_TRUE(cat.Open());
  ASSERT_EQ(rec.seen.size(), 1u);
  auto t = std::any_cast<servicebus::DiskTargetString>(rec.seen[0].second);
  EXPECT_EQ(t.Drive, 1);
  EXPECT_EQ(t.Filename, "/MyDisks/game.dsk");
  // The running machine keeps its other media and is not restarted.
  EXPECT_EQ(settings::SmartPortPath[static_cast<std::size_t>(s)].Get(), "/MyDisks/hd.po");
  EXPECT_EQ(memory::ControlView(*slot.GetMemoryMap()).IntGetSlotRestart(s), 0u);
  servicebus::Unsubscribe(s, &rec);
  settings::SmartPortPath[static_cast<std::size_t>(s)].Set({});
  settings::Disk1Path[static_cast<std::size_t>(s)].Set({});
}

TEST_F(CatalogTest, BrowseOpensImagesAndPaksOnly) {
  slot.vm.dying = true;
  cat.settings.DiskExtensions = {"dsk"};
  cat.path = "MyDisks/";
  cat.recs = {Entry("game", "DSK", 1), Entry("set", "pak", 1), Entry("note", "txt", 1)};
  auto e = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  e->GotoLine(2);
  cat.BrowseDisk(*e);
  EXPECT_EQ(cat.path, "MyDisks/");
  EXPECT_TRUE(e->Running);
  e->GotoLine(0);
  cat.BrowseDisk(*e);
  EXPECT_EQ(cat.path, "MyDisks/game.DSK");
  EXPECT_TRUE(e->Changed);
  EXPECT_FALSE(e->Running);
  cat.path = "MyDisks";
  e->GotoLine(1);
  cat.BrowseDisk(*e);
  EXPECT_EQ(cat.path, "MyDisks/set.pak");
}

TEST_F(CatalogTest, ArchivesAreListedAndUnreadableEntriesKeepTheList) {
  testing::LocalFolder home;
  slot.vm.dying = true;  // pop-ups close at once
  files::FileRecord inner;
  inner.FileName = "inner.txt";
  inner.Content = {'h', 'i'};
  home.Write("MyDisks/keep.txt", "");
  auto store = std::make_shared<files::FileSystemStore>(files::Files());
  ASSERT_TRUE(files::NewHeliContainerFromFile({inner}, "/local/MyDisks/set.zip", "apple2e-en", store).ok());
  home.Write("MyDisks/bad.zip", "not an archive");
  home.Write("MyDisks/snap.z80", "not a snapshot");
  cat.path = "local/MyDisks/";
  cat.filter = "*.(txt|zip|z80|cfg)";
  ASSERT_FALSE(cat.ReadListing());
  cat.edit = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  auto open = [&](const std::string& name) {
    cat.selected = -1;
    for (std::size_t i = 0; i < cat.recs.size(); ++i)
      if (cat.recs[i].Name == name) cat.selected = static_cast<int>(i);
    EXPECT_GE(cat.selected, 0) << name;
    return cat.selected >= 0 && cat.Open();
  };
  // A file that cannot be read as what its kind says leaves the list as
  // it was.
  const std::size_t s = static_cast<std::size_t>(slot.GetMemIndex());
  settings::PendingLaunch[s].Set(std::nullopt);
  EXPECT_FALSE(open("snap"));
  EXPECT_FALSE(settings::PendingLaunch[s].Get().has_value());
  EXPECT_FALSE(open("bad"));
  EXPECT_EQ(cat.path, "local/MyDisks/");
  // An archive is listed as a folder, and Escape goes back to the folder
  // that holds it.
  EXPECT_FALSE(open("set"));
  EXPECT_EQ(cat.path, "local/MyDisks/set.zip");
  ASSERT_FALSE(cat.ReadListing());
  bool found = false;
  for (const auto& r : cat.recs) found |= r.Name == "inner";
  EXPECT_TRUE(found);
  cat.edit = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  EXPECT_TRUE(cat.OnEditorKeypress(*cat.edit, 27));
  EXPECT_EQ(cat.path, "local/MyDisks/");
}

TEST(CatalogFlagsTest, HeldUntilTheLastCatalogEnds) {
  for (bool muted : {false, true}) {
    settings::MuteExceptBeep = muted;
    interpreter::RenderSuspended = true;
    {
      CatalogFlags first;
      EXPECT_FALSE(interpreter::RenderSuspended.load());
      {
        CatalogFlags second;
        EXPECT_TRUE(CatalogHidesOverlays());
        EXPECT_TRUE(settings::MuteExceptBeep.load());
      }
      EXPECT_TRUE(CatalogHidesOverlays());
      EXPECT_TRUE(settings::MuteExceptBeep.load()) << "the second to end leaves the sound to the first";
    }
    EXPECT_FALSE(CatalogHidesOverlays());
    EXPECT_EQ(settings::MuteExceptBeep.load(), muted) << "the sound goes back as it was found";
  }
  // A reset from inside, which gives the sound back, stays.
  {
    CatalogFlags open;
    settings::MuteExceptBeep = false;
  }
  EXPECT_FALSE(settings::MuteExceptBeep.load());
  settings::MuteExceptBeep = false;
  // A catalog whose slot dies at once gives the overlays back too.
  editor::testing::DyingSlot slot;
  slot.vm.dying = true;
  FileCatalog cat{slot, FileCatalogSettings{}};
  EXPECT_EQ(cat.Do(0).first, -1);
  EXPECT_FALSE(CatalogHidesOverlays());
  EXPECT_FALSE(settings::MuteExceptBeep.load());
}

// A slot whose keys are typed one at a time, each when the editor waits
// for a key; once all are typed the machine is torn down, which ends a run
// still waiting (and counts that wait).
struct TypingVM : editor::testing::FakeVM {
  memory::MemoryMap* mm = nullptr;
  int slot = 0;
  std::deque<int> keys;
  int waitsAfter = 0;
  bool IsDying() override {
    if (dying.load()) return true;
    if (memory::InputView(*mm).KeyBufferSize(slot) > 0) return false;
    if (keys.empty()) {
      ++waitsAfter;
      return true;
    }
    memory::InputView(*mm).KeyBufferAdd(slot, static_cast<std::uint64_t>(keys.front()));
    keys.pop_front();
    return false;
  }
};

struct TypingSlot : apple2helpers::testing::TestSlot {
  TypingVM vm;
  TypingSlot() {
    vm.mm = GetMemoryMap();
    vm.slot = GetMemIndex();
  }
  interfaces::VM* VM() override { return &vm; }
  void Type(std::initializer_list<int> keys) {
    vm.keys = keys;
    vm.waitsAfter = 0;
  }
};

TEST(CatalogBoot, APakChosenInTheListBootsInSlotZeroFromACleanSlot) {
  testing::LocalFolder home;
  home.Write("MyDisks/game.pak", "a pak");
  TypingSlot slot;
  memory::MemoryMap* mm = slot.GetMemoryMap();
  const int s = slot.GetMemIndex();
  auto [gfx, txt] = apple2helpers::GetActiveLayers(slot);
  gfx["HGR1"] = true;
  apple2helpers::SetActiveLayers(slot, gfx, txt);
  memory::DisplayView(*mm).IntSetBackdrop(s, "/local/picture.png", 1, true, 1, 2, 2);
  memory::ControlView(*mm).IntSetActiveState(s, 1);
  memory::VideoView(*mm).IntSetLayerState(s, 1);
  memory::ControlView(*mm).IntSetSlotRestart(0, 0);
  FileCatalog cat{slot, FileCatalogSettings{}};
  cat.path = "local/MyDisks/";
  cat.filter = "*.(pak)";
  slot.Type({'g', 13});
  auto [index, err] = cat.Do(0);
  EXPECT_FALSE(err);
  ASSERT_GE(index, 0);
  EXPECT_EQ(cat.recs[static_cast<std::size_t>(index)].Name, "game");
  EXPECT_EQ(core::PendingPakPath.Get(), "local/MyDisks/game.pak");
  EXPECT_TRUE(memory::ControlView(*mm).IntGetSlotRestart(0));
  EXPECT_EQ(memory::ControlView(*mm).IntGetActiveState(s), 0u);
  EXPECT_EQ(memory::VideoView(*mm).IntGetLayerState(s), 0u);
  EXPECT_TRUE(memory::DisplayView(*mm).IntGetBackdrop(s).path.empty());
  // The layers that were on before the catalog are not switched on again.
  EXPECT_FALSE(apple2helpers::GetActiveLayers(slot).first["HGR1"]);
  core::PendingPakPath.Set({});
  memory::ControlView(*mm).IntSetSlotRestart(0, 0);
}

TEST(CatalogPresentTest, WithoutAConnectionEveryOpeningStartsAtTheRoot) {
  testing::LocalFolder home;
  TypingSlot slot;
  // Into "local", then Quit: the catalog is left in local/.
  slot.Type({'l', 'o', 13, 0xE081});
  EXPECT_EQ(CatalogPresent(slot), -1);
  EXPECT_EQ(slot.vm.waitsAfter, 0);
  EXPECT_TRUE(api::Online().Offline());
  // Escape at the root leaves; from local/ it would only go up and wait
  // for more keys.
  slot.Type({27});
  EXPECT_EQ(CatalogPresent(slot), -1);
  EXPECT_EQ(slot.vm.waitsAfter, 0);
}

// A slot that records video and counts the stops.
struct RecordingSlot : editor::testing::DyingSlot {
  bool recording = true;
  int stops = 0;
  bool IsRecordingVideo() override { return recording; }
  void StopRecordingHard() override {
    ++stops;
    recording = false;
  }
};

TEST(CatalogOpen, AVideoRecordingEndsBeforeATextIsShown) {
  testing::LocalFolder home;
  home.Write("MyDisks/note.txt", "hello");
  RecordingSlot slot;
  slot.vm.dying = true;  // the viewer ends at once
  FileCatalog cat{slot, FileCatalogSettings{}};
  cat.path = "local/MyDisks/";
  cat.filter = "*.(txt|dsk)";
  ASSERT_FALSE(cat.ReadListing());
  cat.edit = editor::NewCoreEdit(slot, "t", cat.ListingText(), false, true);
  cat.selected = -1;
  for (std::size_t i = 0; i < cat.recs.size(); ++i)
    if (cat.recs[i].Name == "note") cat.selected = static_cast<int>(i);
  ASSERT_GE(cat.selected, 0);
  EXPECT_FALSE(cat.Open());
  EXPECT_EQ(slot.stops, 1);
}

TEST(CatalogHidePaths, CaseFree) {
  EXPECT_TRUE(inList("System", {"system"}));
  EXPECT_FALSE(inList("sys", {"system"}));
}

TEST(ReleaseNotes, MarkerWrittenOnceAndCompared) {
  const auto home = std::filesystem::temp_directory_path() / ("ambrel_notes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "Documents/Ambrel");
  const char* old = std::getenv("HOME");
  const std::string oldHome = old ? old : "";
  ::setenv("HOME", home.c_str(), 1);
  editor::testing::DyingSlot slot;
  slot.vm.dying = true;  // the notes' viewer ends at once
  auto read = [&] {
    std::ifstream in(ReleaseMarkerPath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  CheckNewReleaseNotes(slot, false);
  EXPECT_EQ(read(), R"({"version":"202508200717"})");
  for (const char* marker : {R"({"version":"2024"})", "not json"}) {
    std::ofstream(ReleaseMarkerPath()) << marker;
    CheckNewReleaseNotes(slot, false);
    EXPECT_EQ(read(), R"({"version":"202508200717"})") << marker;
  }
  std::ofstream(ReleaseMarkerPath()) << R"({"version":"209901010000"})";
  CheckNewReleaseNotes(slot, false);
  EXPECT_EQ(read(), R"({"version":"209901010000"})");
  CheckNewReleaseNotes(slot, true);
  EXPECT_EQ(read(), R"({"version":"202508200717"})");
  ::setenv("HOME", oldHome.c_str(), 1);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace ambrel::control
