/*
 * Builds the on-screen menu tree for one slot, runs it on the calling thread and finishes the
 * user's choices once it has closed. TestMenu fills an Opening with everything the tree needs, and
 * the Build functions hang entries on it whose handlers keep a reference to that Opening. Handlers
 * change live settings or set request words for the slot at once, while a chosen presentation
 * state, failure texts and changed defaults are left in the Opening for TestMenu. Before hooks
 * refresh ticks, texts and hints from the live settings. A shared count of open menus decides when
 * the display and the sound are given back.
 */
#include "ui/menu_v5.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/monitor.h"
#include "core/hardware/machinespec.h"
#include "core/host_cells.h"
#include "core/interfaces/producable.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/diskpaths.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "files/files.h"
#include "files/userfolders.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "freeze/freezestate.h"
#include "presentation/slotstate/slotstate.h"
#include "ui/menu_parts.h"
#include "ui/popups.h"

namespace ambrel::ui {

namespace {

// Atomic because menus of different slots run on their own threads. TestMenu raises it once the
// tree is built and lowers it exactly once per opening; whoever brings it back to zero restores
// the shared display and sound state.
std::atomic<int> openMenus{0};

constexpr const char* kDefaultFolder = "/local/settings/default";
// The built-in terminal for PLATO services, its paks in the network pak
// area and its help.
constexpr const char* kTerminal = "Tutor Terminal";
constexpr const char* kTerminalHelp = "tutorterm";

// The root's own entries.
void BuildRoot(Menu& root, Opening& o) {
  // Only sets the slot's request word; the catalog is not opened inside the handler.
  root.Add("cat", "File Catalog",
           [&o](int) { memory::ControlView(o.mm).IntSetSlotInterrupt(o.slot, 1); });
  root.AddSep();
  // The toggles invert the live setting and not the item's tick, which the Before hook at the end
  // derives from the setting again. The SetI copy goes into the menu's defaults, which TestMenu
  // writes back after the menu has run.
  root.AddCheck("contrast", "High Contrast", [&o](int) {
    const bool on = !settings::HighContrast.load();
    settings::HighContrast = on;
    o.defaults.SetI("video", "init.highcontrast", on ? 1 : 0);
  });
  // The entry is the inverse of its setting: ticked means that the icon is off. The reminder of
  // the key combination is given only when the icon is being switched off.
  root.AddCheck("menudisable", "Disable icon", [&o](int) {
    const bool was = settings::MenuIconEnabled.load();
    settings::MenuIconEnabled = !was;
    if (was) {
      // The detached thread outlives this opening, so it takes its own copy of ent and must not
      // touch o, which is a local of TestMenu. The second's delay gives the user time to leave the
      // menu; if any slot still has one open by then, the message is dropped.
      std::thread([ent = o.ent] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Nothing shows while a menu is still open.
        if (OpenMenus() > 0) return;
        if (auto& n = TheTreeServices().notify) n(ent, "Shift-Control-. activates menu");
      }).detach();
    }
  });
  root.AddCheck("menuhover", "Auto hide icon", [&o](int) {
    const bool on = !settings::MenuHover.load();
    settings::MenuHover = on;
    o.defaults.SetI("video", "init.menuhover", on ? 1 : 0);
  });
  root.AddSep();
  root.Add("reset", "Reset this VM",
           [&o](int) { memory::ControlView(o.mm).IntSetSlotRestart(o.slot, 1); });
  root.AddSep();
  // The full-screen viewers take the whole screen: the menu's box goes
  // first, and the request that opened the menu is taken, or the viewer's
  // key loop would open the menu again over it.
  const auto viewer = [&o](auto show) {
    // Handlers take a copy of this wrapper, which itself holds only the reference to o, so it
    // stays usable after BuildRoot has returned.
    ClearOSDForMenu(o.ent);
    memory::ControlView(o.mm).IntSetSlotMenu(o.slot, 0);
    show();
  };
  root.Add("about", "About Ambrel", [&o, viewer](int) {
    viewer([&o] {
      if (auto& h = TheTreeServices().help) h(o.ent, "About Ambrel", "/boot/help", "about");
    });
  });
  root.Add("notes", "Release Notes", [&o, viewer](int) {
    viewer([&o] {
      if (auto& n = TheTreeServices().releaseNotes) n(o.ent);
    });
  });
  root.Add("help", "Help", [&o, viewer](int) {
    viewer([&o] {
      if (auto& h = TheTreeServices().help) h(o.ent, "", "", "");
    });
  });
  root.AddSep();
  // As closing the window does; what the menu changed is not saved.
  root.Add("quit", "Quit Ambrel", [&o](int) {
    // The flag makes TestMenu return straight after Run, before it finalizes the defaults or
    // applies a chosen state. Its guard still lowers the menu count.
    o.quitting = true;
    if (auto& q = TheTreeServices().quit) q();
  });
  root.Before([](Menu& m) {
    if (auto* i = m.Item("menudisable")) i->Checked = !settings::MenuIconEnabled.load();
    if (auto* i = m.Item("menuhover")) i->Checked = settings::MenuHover.load();
    if (auto* i = m.Item("contrast")) i->Checked = settings::HighContrast.load();
    if (auto* i = m.Item("reset")) i->Hint = Hint(U"\u0103\u0104\u0107");
    if (auto* i = m.Item("help")) i->Hint = Hint(U"\u0103\u0104H");
    if (auto* i = m.Item("cat")) i->Hint = Hint(U"\u0103\u0104~");
  });
}

void BuildProfiles(Menu& m, Opening& o) {
  // The list is rebuilt in the hook so that the tick follows the slot's present profile. Clearing
  // first prevents duplicates, and adding nothing but the machines keeps an item's index equal to
  // its index in o.machines.
  m.Before([&o](Menu& menu) {
    menu.Items.clear();
    const std::string current = settings::SlotMachineProfile[o.S()].Get();
    for (const MachineInfo& info : o.machines) {
      menu.AddCheck(info.Filename, info.Name, [&o](int index) {
        if (index < 0 || index >= static_cast<int>(o.machines.size())) return;
        const auto s = o.S();
        const std::string file = o.machines[static_cast<std::size_t>(index)].Filename;
        settings::SlotMachineProfile[s].Set(file);
        // Starts from false so that a profile that cannot be read does not inherit the previous
        // machine's permission.
        settings::AllowDisklessBoot[s] = false;
        // A pak waiting to boot goes, and with it the slot's media.
        if (!core::PendingPakPath.Get().empty()) {
          core::PendingPakPath.Set({});
          settings::Disk0Path[s].Set({});
          settings::Disk1Path[s].Set({});
          settings::SmartPortPath[s].Set({});
        }
        settings::DiskII13Sector[s] = false;
        hardware::MachineSpec spec;
        // LoadSpec returns an error that tests true on failure, so the negation means the spec was
        // read.
        if (!hardware::LoadSpec(file, spec)) settings::AllowDisklessBoot[s] = spec.AllowDisklessBoot;
        // The restart is requested last, after the profile, media and boot settings it depends on
        // are in place.
        memory::ControlView(o.mm).IntSetSlotRestart(o.slot, 1);
      }).Checked = info.Filename == current;
    }
  });
}

void BuildInterpreters(Menu& m, Opening& o) {
  for (auto [key, text] : {std::pair{"fp", "Floating Point Basic"}, {"int", "Integer Basic"}, {"logo", "Logo"}}) {
    // Each handler captures its own string, since the loop variables are gone by the time an entry
    // is chosen.
    const std::string dialect = key;
    m.Add(key, text, [&o, dialect](int) {
      // The profile is set and a waiting launch dropped before the switch, so the dialect is not
      // started with the settings of another machine or program.
      settings::SlotMachineProfile[o.S()].Set("apple2e-en.yaml");
      settings::PendingLaunch[o.S()].Set(std::nullopt);
      apple2helpers::SwitchToDialect(o.ent, dialect);
    });
  }
}

void BuildVCR(Menu& m, Opening& o) {
  // Capturing e by reference binds the object it refers to and not the local name, so the handlers
  // can use it after this function returns.
  interfaces::RecordingControl& e = o.ent.As<interfaces::RecordingControl>();
  m.Add("lstart", "Start File Recording", [&e](int) {
    // Stopping first means the toggle does not meet a recording that is already running, such as
    // the one for rewinding.
    e.StopRecording();
    e.RecordToggle(settings::FullCPURecording.load());
  });
  m.Add("lstop", "Stop Recording", [&e](int) { e.StopRecording(); });
  // Only switches on: choosing it while video is being recorded does nothing, and Stop Recording
  // is the entry that ends it.
  m.AddCheck("rwen", "Rewind Enable", [&e](int) {
    if (!e.IsRecordingVideo()) e.StartRecording("", false);
  });
  m.AddSep();
  m.Add("back5", "Jump back 5 seconds", [&e](int) {
    interfaces::RecordingControl* ent = &e;
    // Runs on a thread of its own so that the handler returns without waiting for the step back.
    // 5000 is the label's five seconds in milliseconds.
    std::thread([ent] { ent->BackstepVideo(5000); }).detach();
  });
  m.Add("lrewind", "Rewind", [&e](int) { e.BackVideo(); });
  m.Add("lplay", "Play", [&e](int) { e.ForwardVideo(); });
  m.Add("resume", "Resume", [&e](int) { e.BreakIntoVideo(); });
  m.AddSep();
  m.AddCheck("liverec", "Auto Enable Rewind", [&o](int) {
    const bool on = !settings::AutoLiveRecording.load();
    settings::SetAutoLiveRecording(on);
    o.defaults.SetI("hardware", "init.liverecording", on ? 1 : 0);
  });
  m.AddCheck("fracrew", "Disable Slow Rewind", [&o](int) {
    const bool on = !settings::DisableFractionalRewind.load();
    settings::DisableFractionalRewind = on;
    o.defaults.SetI("hardware", "init.disablefractionalrewind", on ? 1 : 0);
  });
  // Changes the running program only; unlike its neighbours it writes no default.
  m.AddCheck("fullcpu", "All CPU states (file)",
             [](int) { settings::FullCPURecording = !settings::FullCPURecording.load(); });
  m.AddCheck("noaudio", "Record audio", [&o](int) {
    // The cell says "without audio" while the label says "Record audio", so the tick is the
    // opposite of the cell. From false, shown ticked, choosing the entry stores true, writes 1 to
    // the defaults and shows the entry unticked.
    auto& v = interpreter::RecordWithoutAudio[o.S()];
    v = !v.load();
    o.defaults.SetI("audio", "init.recording.noaudio", v.load() ? 1 : 0);
  });
  m.Before([&o](Menu& menu) {
    interfaces::RecordingControl& ent = o.ent.As<interfaces::RecordingControl>();
    if (auto* i = menu.Item("rwen")) {
      i->Checked = ent.IsRecordingVideo();
      i->Hint = Hint(U"\u0103\u0104R,R");
    }
    if (auto* i = menu.Item("lstart")) i->Hint = Hint(U"\u0103\u0104R,F");
    if (auto* i = menu.Item("lstop")) i->Hint = Hint(U"\u0103\u0104R,S");
    if (auto* i = menu.Item("back5")) i->Hint = Hint(U"\u0104\u0107");
    if (auto* i = menu.Item("lrewind")) i->Hint = Hint(U"\u0103\u0104[");
    if (auto* i = menu.Item("lplay")) i->Hint = Hint(U"\u0103\u0104]");
    if (auto* i = menu.Item("resume")) i->Hint = "Space";
    if (auto* i = menu.Item("liverec")) i->Checked = settings::AutoLiveRecording.load();
    if (auto* i = menu.Item("fracrew")) i->Checked = settings::DisableFractionalRewind.load();
    if (auto* i = menu.Item("fullcpu")) i->Checked = settings::FullCPURecording.load();
    if (auto* i = menu.Item("noaudio")) i->Checked = !interpreter::RecordWithoutAudio[o.S()].load();
  });
}

// Eight snapshots per disk in the slot's save folder; a failed save or load
// is told once the menu has closed.
void BuildFreeze(Menu& m, Opening& o) {
  Menu* load = m.AddMenu("load", "Load States");
  Menu* save = m.AddMenu("save", "Save States");
  for (int i = 0; i < 8; ++i) {
    load->Add(std::to_string(i), "", [&o](int n) {
      // The folder is read again on each choice, so a snapshot saved since the menu was built is
      // found. An index past the list or an empty name means there is no snapshot, and the entry
      // does nothing.
      const auto saved = files::GetDiskSaveFiles(files::Files(), o.slot);
      if (n < 0 || n >= static_cast<int>(saved.size()) || saved[static_cast<std::size_t>(n)].empty()) return;
      freeze::FreezeState st;
      Error e = st.LoadFromFile(saved[static_cast<std::size_t>(n)]);
      // Apply runs only after a successful load, so a file that cannot be read leaves the slot as
      // it was; an error from either step is reported the same way.
      if (!e) e = st.Apply(o.ent);
      if (e) o.Fail("Load failed: " + e.message());
    });
    save->Add(std::to_string(i), "", [&o](int n) {
      const std::string dir = files::GetDiskSaveDirectory(files::Files(), o.slot);
      // The file number is the item's index from 0, while the text and the hint count from 1: the
      // item shown as 3 writes Ambrel2.frz.
      const std::string path = dir + "/" + FreezeFileName(n);
      if (Error e = freeze::NewFreezeState(o.ent, false).SaveToFile(path)) o.Fail("Save failed: " + e.message());
    });
  }
  // Makes the Before hook for both lists, which differ only in the letter of the key hint. The
  // letter is a pointer to a string literal, so it may be kept.
  auto hook = [&o](const char* letter) {
    return [&o, letter](Menu& menu) {
      const auto saved = files::GetDiskSaveFiles(files::Files(), o.slot);
      int i = 0;
      for (auto& item : menu.Items) {
        // The two branches have different types, so the result is a temporary string; binding it
        // to a const reference keeps it alive to the end of the loop body.
        const std::string& path = i < static_cast<int>(saved.size()) ? saved[static_cast<std::size_t>(i)] : "";
        // Shows the part after the last slash. With no slash rfind gives npos, and adding 1 wraps
        // to 0, so the whole string is kept. A path ending in "/Ambrel2.frz" at index 2 reads "3:
        // Ambrel2.frz".
        item->Text = std::to_string(i + 1) + ": " + path.substr(path.rfind('/') + 1);
        item->Hint = Hint(U"\u0103\u0104") + letter + "," + std::to_string(i + 1);
        ++i;
      }
    };
  };
  load->Before(hook("L"));
  save->Before(hook("S"));
}

// --- presets

// "03_My colours" shows as "My colours"; "04_emptyish" as "ish".
std::string DisplayName(const std::string& folder) {
  // Drops the two-digit number and the underscore; a name of three characters or fewer has nothing
  // left to show.
  std::string name = folder.size() > 3 ? folder.substr(3) : "";
  // Searches from the start after each removal, so a match formed by joining the remains goes too:
  // "empemptyty" becomes "empty" and then nothing.
  for (std::size_t at; (at = name.find("empty")) != std::string::npos;) name.erase(at, 5);
  return name;
}

// A preset's name without what would make it a path or hide it.
std::string CleanName(std::string name) {
  // Removes the characters instead of replacing them, so "Night.2" becomes "Night2".
  std::erase_if(name, [](char c) { return c == '/' || c == '\\' || c == '.'; });
  return name;
}

// Reads the preset now but only stores it; TestMenu applies it after the menu has closed. Choosing
// again replaces the earlier choice, and a preset that fails to open leaves that choice standing.
void LoadPreset(Opening& o, const std::string& folder) {
  auto p = files::OpenPresentationStateSoft(files::Files(), folder);
  if (!p) {
    fmt::Printf("Preset %s: %s\n", folder, p.error().message());
    return;
  }
  o.pendingState.emplace(std::move(*p), folder);
}

// Captures the slot's present state into a folder, creating the folder when it is missing, and
// returns the first error. With camera false the camera section is left out, as the Default entry
// wants; numbered presets keep it.
Error SaveState(Opening& o, const std::string& folder, bool camera) {
  files::FileSystem& fs = files::Files();
  if (!fs.ExistsViaProvider(folder, ""))
    if (Error e = fs.MkdirViaProvider(folder)) return e;
  presentation::Presentation p = slotstate::NewPresentationState(o.ent, folder);
  if (!camera) p.G.erase("camera");
  return files::SavePresentationStateToFolder(fs, p, folder);
}

// The new folder is written first; the old one goes only once that
// succeeded, and only when it is another folder.
void SavePreset(Opening& o, int n) {
  const std::string old = o.settingsFolders[static_cast<std::size_t>(n)];
  // The box starts with the preset's present display name, so Return alone keeps it. Cleaning
  // comes after the input because the user may type any character, and the result becomes part of
  // a path.
  const std::string name =
      CleanName(InputPopup(o.ent, "Enter name", "\r\nName", DisplayName(old)));
  // The number is the position plus one in two digits: n = 2 with the name "Night2" gives
  // "03_Night2".
  const std::string folder = fmt::Sprintf("%.2d_", n + 1) + name;
  if (Error e = SaveState(o, "/local/settings/" + folder, true)) {
    o.Fail("Preset not saved: " + e.message());
    return;
  }
  if (folder == old) return;
  std::error_code ec;
  std::filesystem::remove_all(files::Files().userFolder() + "/settings/" + old, ec);
  if (ec) o.Fail("Old preset not removed: " + ec.message());
}

// Writes the built-in defaults over the user's; the menu's own copy then
// holds them too, so closing the menu does not write the old ones back.
void ResetDefaults(Opening& o) {
  files::FileSystem& fs = files::Files();
  if (!fs.ExistsViaProvider(kDefaultFolder, "")) (void)fs.MkdirViaProvider(kDefaultFolder);
  presentation::Presentation p = files::NewPresentationStateDefault(fs, kDefaultFolder);
  if (Error e = files::SavePresentationStateToFolder(fs, p, kDefaultFolder)) {
    o.Fail("Reset Default: " + e.message());
    return;
  }
  // The copy for the menu's defaults must be taken before p is moved into the pending state below.
  o.defaults.P = p;
  // Marks that copy as unchanged, since it now equals what was just written to the folder.
  o.defaults.Changed = false;
  // The reset also takes effect on the slot after the menu closes, by the same route as a loaded
  // preset.
  o.pendingState.emplace(std::move(p), kDefaultFolder);
}

void BuildPresets(Menu& m, Opening& o) {
  Menu* load = m.AddMenu("load", "Load Preset");
  Menu* save = m.AddMenu("save", "Save Preset");
  // The sixteen presets are added before the separator and Default, so an item's index is also its
  // index in settingsFolders. TestMenu sizes that list to 16 before the tree is built, which these
  // unchecked accesses rely on.
  for (int n = 0; n < 16; ++n) {
    const std::string& folder = o.settingsFolders[static_cast<std::size_t>(n)];
    const std::string text = fmt::Sprintf("%.2d: ", n + 1) + DisplayName(folder);
    load->AddCustom(std::to_string(n), text, [&o](int i) {
      const std::string& f = o.settingsFolders[static_cast<std::size_t>(i)];
      // A folder whose name ends in "_empty" marks an unused place, such as "05_empty", and
      // choosing it loads nothing.
      if (!f.ends_with("_empty")) LoadPreset(o, "/local/settings/" + f);
    });
    save->AddCustom(std::to_string(n), text, [&o](int i) { SavePreset(o, i); });
  }
  load->AddSep();
  load->Add("default", "Default", [&o](int) { LoadPreset(o, kDefaultFolder); });
  save->AddSep();
  save->Add("default", "Default", [&o](int) {
    if (Error e = SaveState(o, kDefaultFolder, false)) o.Fail("Default not saved: " + e.message());
  });
  m.AddSep();
  m.Add("resdef", "Reset Default", [&o](int) { ResetDefaults(o); });
}

// --- applications and tools

void BootPak(const std::string& pak) {
  core::PendingPakPath.Set(pak);
}

void BuildApps(Menu& m, Opening& o) {
  Menu* pt = m.AddMenu("pt", kTerminal);
  pt->Add("irata", "Irata Online", [&o](int) {
    BootPak("/lumopaks/comms/tutorterm-irata.pak");
    // The pak path is one value for the whole program and not one per slot, and the pak entries
    // restart slot 0 whichever slot's menu is open.
    memory::ControlView(o.mm).IntSetSlotRestart(0, 1);
  });
  pt->Add("cyber1", "Cyber1", [&o](int) {
    BootPak("/lumopaks/comms/tutorterm-cyber1.pak");
    memory::ControlView(o.mm).IntSetSlotRestart(0, 1);
  });
  pt->Add("pthelp", std::string(kTerminal) + " Help", [&o](int) {
    if (auto& h = TheTreeServices().help)
      h(o.ent, std::string(kTerminal) + " Help", std::string("/boot/help/") + kTerminalHelp, kTerminalHelp);
  });
  m.AddSep();
  m.Add("term", "Dial BBSes", [&o](int) {
    BootPak("/lumopaks/comms/dialbbs.pak");
    memory::ControlView(o.mm).IntSetSlotRestart(0, 1);
  });
  // The Apple II programs restart the menu's own slot with their media.
  auto program = [&o](const char* disk, const char* smartPort) {
    return [&o, disk, smartPort](int) {
      // Both media paths are set, so nothing of the previous program stays in the other one, and a
      // waiting pak is dropped before the restart is requested.
      settings::Disk0Path[o.S()].Set(disk);
      settings::SmartPortPath[o.S()].Set(smartPort);
      core::PendingPakPath.Set({});
      memory::ControlView(o.mm).IntSetSlotRestart(o.slot, 1);
    };
  };
  m.Add("ps", "Print Shop",
        program("/appleii/disk images/applications/print shop/the print shop (color version).nib", ""));
  m.Add("816", "816 Paint", program("", "/appleii/disk images/2mg_hdv/816paint.po"));
  m.Add("bw", "Beagle Write", program("", "/appleii/disk images/2mg_hdv/beagle_write_v3.2_1989.2mg"));
}

// The debugger's page opens now when the slot runs a machine from media;
// otherwise the slot host opens it when that slot boots one.
void CheckExecDebugger() {
  // The setting is the slot number plus one, with 0 for no slot: 3 checks slot 2 here, while the
  // page is still asked for with 3.
  const int target = settings::DebuggerAttachedSlot.load();
  if (target == 0 || !settings::DebuggerEnabled.load()) return;
  const int s = target - 1;
  settings::PureBootCheck(s);
  if (!settings::PureBoot(s)) return;
  if (auto& page = TheTreeServices().debuggerPage) page(target);
}

void BuildTools(Menu& m, Opening& o) {
  m.Add("tracker", "Cadenzio",
        [&o](int) { apple2helpers::CommandResetOverride(o.ent, "fp", "/local", "@music.edit{}"); });
  // The entry is always in the tree and is only hidden when TestMenu did not find the program
  // file.
  m.Add("spr", "Sprite Editor", [&o](int) {
     apple2helpers::CommandResetOverride(o.ent, "fp", "/", "RUN /boot/apps/spreditor.apl");
   }).Hidden = !o.spriteEditor;
  Menu* debug = m.AddMenu("debug", "Web Debugger");
  debug->AddCheck("0", "Disabled", [](int) { settings::DebuggerAttachedSlot = 0; });
  debug->AddSep();
  for (int n = 1; n <= 8; ++n)
    debug->AddCheck(std::to_string(n), "Attach VM #" + std::to_string(n), [n](int) {
      // Uses the captured n and not the item's position, which Disabled and the separator push
      // along.
      settings::DebuggerAttachedSlot = n;
      CheckExecDebugger();
    });
  debug->Before([](Menu& menu) {
    // The labels are the setting's own decimal values, so comparing text picks the one to tick;
    // separators are passed over.
    const std::string now = std::to_string(settings::DebuggerAttachedSlot.load());
    for (auto& item : menu.Items)
      if (item->IsCheck) item->Checked = item->Label == now;
  });
}

// A state chosen in the menu, applied on the slot's own loop.
void ApplyState(const FullScreen& ent, presentation::Presentation& p, const std::string& folder) {
  // An installed service takes over completely. Otherwise the state is applied here with the
  // slot's VM performing the actions, and a slot without such a VM is left unchanged.
  if (auto& set = TheTreeServices().setPState) {
    set(ent, p, folder);
    return;
  }
  auto* vm = dynamic_cast<interpreter::VM*>(ent.As<interfaces::ProcessorHost>().VM());
  if (vm == nullptr) return;
  (void)slotstate::Apply(p, "init", ent, [vm](const std::string& action, const std::vector<std::any>& args) {
    return vm->Perform(action, args);
  });
  // The folder is recorded as the slot's presentation source after the state has been applied, and
  // only if the slot has a producer.
  if (interfaces::Producable* host = ent.As<interfaces::SlotWiring>().GetProducer())
    host->SetPresentationSource(ent.As<interfaces::ProcessorHost>().GetMemIndex(), folder);
}

}  // namespace

TreeServices& TheTreeServices() {
  static TreeServices s;
  return s;
}

int OpenMenus() { return openMenus.load(); }

void setSlotAspect(memory::MemoryMap& mm, int slot, double aspect) {
  auto words = types::NewSlotWords(mm, slot);
  // Gives the same value to all nine cameras, which is why SlotAspect can read camera -1 alone.
  for (int n = -1; n <= 7; ++n) types::NewOrbitController(words, n).memPackFloat(11, aspect);
}

std::string FreezeFileName(int index) { return "Ambrel" + std::to_string(index) + ".frz"; }

void SetScanLineLevel(int level) {
  if (level < 0 || level > 9) return;
  // The detour through float rounds the value to what a float can hold: level 3 stores about
  // 0.66000003 and not 0.66.
  settings::ScanLineIntensity = static_cast<double>(static_cast<float>(kScanLineLevels[level]));
}

double SlotAspect(memory::MemoryMap& mm, int slot) {
  // The word holds the bits of a double, so they are reinterpreted and not converted as a number.
  return std::bit_cast<double>(types::NewOrbitController(types::NewSlotWords(mm, slot), -1).Word(11));
}

void ClearOSDForMenu(const FullScreen& ent) {
  types::TextBuffer& t = apple2helpers::TextOf(ent, "OOSD");
  // Another screen may have left its own font, colours and window, so these are all set before the
  // clear. Bounds are inclusive: 80 columns by 48 rows.
  t.Font = 0;
  t.FGColor = 15;
  t.BGColor = 0;
  t.SetWindow(0, 0, 79, 47);
  t.ClearScreen();
}

// Every handler in the tree refers to o, so o must outlive the returned menu; TestMenu declares it
// first for that.
MenuPtr BuildTree(Opening& o) {
  MenuPtr root = Menu::NewMenu(nullptr);
  root->Title("Ambrel Menu");
  BuildProfiles(*root->AddMenu("profiles", "Profile")->Title("Choose Profile"), o);
  BuildInterpreters(*root->AddMenu("int", "Interpreter"), o);
  BuildVCR(*root->AddMenu("vcr", "VCR"), o);
  BuildFreeze(*root->AddMenu("freezer", "Freeze"), o);
  BuildHardware(*root->AddMenu("hardware", "Hardware"), o);
  BuildVideo(*root->AddMenu("video", "Video"), o);
  BuildAudio(*root->AddMenu("audio", "Audio")->Title("Audio"), o);
  BuildInput(*root->AddMenu("input", "Input"), o);
  BuildPresets(*root->AddMenu("presets", "Presets"), o);
  BuildApps(*root->AddMenu("apps", "Applications")->Title("Apps"), o);
  BuildTools(*root->AddMenu("tools", "Tools")->Title("Tools"), o);
  // The root's own entries are added after the submenus and so follow them.
  BuildRoot(*root, o);
  // Looks the Video menu up by its label, so it must come after the line that adds that menu under
  // "video".
  BuildRenderModes(*root->Find("video"), o);
  root->X = 1;
  root->Y = 1;
  return root;
}

void Opening::TakeProfile(const std::string& file) {
  hardware::MachineSpec spec;
  // All three flags need a successful read; with an unreadable profile none is set, whatever
  // LoadSpec left in spec.
  const bool read = !hardware::LoadSpec(file, spec);
  appleII = read && spec.AppleII();
  spectrum = read && spec.Spectrum();
  z80 = read && spec.CPU.Model == "Z80";
}

void TestMenu(const FullScreen& ent) {
  memory::MemoryMap* mm = ent.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return;
  settings::MuteExceptBeep = true;
  interpreter::RenderSuspended = false;
  Opening o(ent, *mm, ent.As<interfaces::ProcessorHost>().GetMemIndex());
  if (o.slot < 0 || o.slot > 9) return;
  o.settingsFolders = files::GetSettingsFiles();
  // Pads or cuts the list to the sixteen places that BuildPresets indexes.
  o.settingsFolders.resize(16);
  o.defaults = apisettings::NewDefaultSettings();
  o.machines = GetMachineList();
  if (auto& ports = TheTreeServices().serialPorts) o.serialPorts = ports();
  // The machine flags, fonts and program check must be ready before BuildTree, whose builders look
  // at them.
  o.TakeProfile(settings::SlotMachineProfile[o.S()].Get());
  o.fonts = settings::SlotFonts[o.S()].Get();
  o.spriteEditor = files::Files().ExistsViaProvider("/boot/apps", "spreditor.apl");
  MenuPtr root = BuildTree(o);

  ++openMenus;
  apple2helpers::OSDPanel(ent, true);
  apple2helpers::SetOSDMenuOpen(true);
  ClearOSDForMenu(ent);
  // The last menu to close gives the display and the sound back; also
  // when a handler throws.
  bool closed = false;
  // Runs both by direct call and from the guard below. The flag makes the second run do nothing,
  // so the count drops once per opening.
  auto closeMenu = [&] {
    if (closed) return;
    closed = true;
    if (--openMenus == 0) {
      apple2helpers::SetOSDMenuOpen(false);
      apple2helpers::OSDPanel(ent, false);
      settings::MuteExceptBeep = false;
    }
  };
  struct Guard {
    std::function<void()> f;
    ~Guard() { f(); }
  } guard{closeMenu};
  // Blocks until the menu ends; the handlers run meanwhile and leave their results in o.
  root->Run(ent);
  if (o.quitting) return;
  // A failure here goes through o.Fail like those of the handlers, and is shown at the very end.
  if (Error e = o.defaults.Finalize()) o.Fail("Settings not saved: " + e.message());
  // Closes explicitly, not at scope end, because the state, the monitor and the message below are
  // meant for the slot's display without the menu over it.
  closeMenu();
  if (o.pendingState) ApplyState(ent, o.pendingState->first, o.pendingState->second);
  if (o.openMonitor) apple2helpers::Monitor(ent).Manual("");
  if (!o.failure.empty())
    if (auto& n = TheTreeServices().notify) n(ent, o.failure);
}

}  // namespace ambrel::ui
