// The hardware (with the disks), video (with the render modes and fonts),
// audio (with the recordings) and input branches of the menu tree.
#include <any>
#include <cctype>
#include <string_view>
#include <cmath>
#include <chrono>
#include <ctime>
#include <thread>

#include "bus/bus.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/host_cells.h"
#include "core/interpreter/runtime_cells.h"
#include "core/machine.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/memory/video_view.h"
#include "core/settings/diskpaths.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/layerspecmm.h"
#include "files/freenames.h"
#include "fmt/format.h"
#include "ui/menu_parts.h"
#include "ui/menu_v5.h"
#include "ui/popups.h"
#include "video/font/decalfont.h"

namespace ambrel::ui {

namespace {

namespace sb = servicebus;

// The two-decimal text serves as the key of the warp and aspect entries, and their hooks compare
// this text instead of the doubles.
std::string Fmt2(double v) { return fmt::Sprintf("%.2f", v); }

// Whether the slot's machine turns its serial card's telnet server off.
bool TelnetDisabled(int slot) {
  // An override that is absent counts as "not disabled", whatever value comes with it.
  const auto [value, present] = settings::IsSetBoolOverride(slot, "ssc.disable.telnetserver");
  return present && value;
}

void Flip(settings::Relaxed<bool>& cell) { cell = !cell.load(); }

// Compares byte by byte. The casts matter, since tolower is undefined for a negative char.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Adds the serial card's menu. As in the other builders here, the handlers and hooks keep a
// reference to `o`, so the Opening has to outlive the menu they hang on.
void BuildSerial(Menu& m, Opening& o) {
  Menu* serial = m.AddMenu("serial", "Super Serial Card");
  // Makes the handler for one mode. The mode is fixed here by copy, so the handler ignores the
  // item index it is given; the new value goes to the slot's live setting and to the defaults.
  auto mode = [&o](int v) {
    return [&o, v](int) {
      settings::SerialMode[o.S()] = v;
      o.defaults.SetI("hardware", "init.serial.mode", v);
    };
  };
  serial->AddCheck("modem", "Virtual Modem", mode(0));
  serial->AddCheckIf(!TelnetDisabled(o.slot), "server", "Telnet Server (ADTPro etc)", mode(1));
  serial->AddCheck("imgwrt", "Emulated ImageWriter II", mode(2));
  serial->AddCheck("escp", "Emulated Epson Printer", mode(3));
  serial->AddCheckIf(!o.serialPorts.empty(), "rawserial", "Raw Serial Port", mode(4));
  // The port list is read again before every drawing.
  serial->AddMenu("serialports", "Serial Ports")->Before([&o](Menu& menu) {
    // The hook fills the menu anew at each drawing; without the clear the ports would pile up.
    menu.Items.clear();
    auto& ports = TheTreeServices().serialPorts;
    o.serialPorts = ports ? ports() : std::vector<std::string>{};
    const std::string now = settings::SerialPortName.Get();
    for (const std::string& name : o.serialPorts) {
      // Choosing a port also switches the slot to mode 4, the value the "rawserial" entry sets, so
      // one choice does both.
      menu.AddCheck(name, name, [&o, name](int) {
        settings::SerialPortName.Set(name);
        settings::SerialMode[o.S()] = 4;
      }).Checked = name == now;
    }
  });
  serial->Before([&o](Menu& menu) {
    if (auto* i = menu.Item("serialports")) i->Hidden = o.serialPorts.empty();
    const int now = settings::SerialMode[o.S()].load();
    // The position in this array is the mode value, so the order must follow mode(0) to mode(4)
    // above: a stored 3 ticks "escp". Entries that Item does not find are skipped.
    const char* keys[] = {"modem", "server", "imgwrt", "escp", "rawserial"};
    for (int v = 0; v < 5; ++v)
      if (auto* i = menu.Item(keys[v])) i->Checked = now == v;
  });
  for (int sw = 1; sw <= 2; ++sw) {
    const std::string bank = "SW" + std::to_string(sw);
    Menu* dip = serial->AddMenu("sscsw" + std::to_string(sw), bank);
    // A reference to the settings cell itself, which the handlers and the hook below go on using
    // after the loop. The key is a loop local and is therefore copied into each handler.
    auto& word = sw == 1 ? settings::SerialDipSW1 : settings::SerialDipSW2;
    const std::string key = "init.serial.dipsw" + std::to_string(sw);
    for (int b = 1; b <= 8; ++b)
      dip->AddCheck("sw" + std::to_string(sw) + "-" + std::to_string(b), bank + "-" + std::to_string(b),
                    [&o, &word, key](int i) {
                      // Switch 1 is the top bit: item 0 toggles 1 << 7 = 128, item 7 toggles 1 <<
                      // 0 = 1. The XOR leaves the other seven switches as they are.
                      const int v = word.load() ^ (1 << (7 - i));
                      word = v;
                      o.defaults.SetI("hardware", key, v);
                    });
    dip->Before([&word](Menu& menu) {
      int i = 0;
      // A clear bit shows as ticked. With the word at 127 just switch 1 is ticked, because (127 >>
      // 7) & 1 is 0 while the lower seven bits are 1. The count relies on this menu holding the
      // eight switches and nothing else.
      for (auto& item : menu.Items) item->Checked = ((word.load() >> (7 - i++)) & 1) == 0;
    });
  }
}

void BuildCPU(Menu& m, Opening& o) {
  Menu* cpu = m.AddMenu("cpu", "CPU");
  // The 6502 never reads the halt word: its monitor opens once the menu
  // has closed. The Z80 takes the word.
  cpu->Add("mon", "Monitor", [&o](int) {
    // A slot for which GetCPU gives null takes the halt word too, not just a Z80 slot.
    if (apple2helpers::GetCPU(o.ent) != nullptr && !o.z80) {
      o.openMonitor = true;
    } else {
      memory::ControlView(o.mm).IntSetCPUHalt(o.slot, 1);
    }
  });
  Menu* type = cpu->AddMenu("type", "Type");
  for (const char* model : {"6502", "65C02"})
    type->AddCheck(model, model, [&o](int i) {
      // The index stands for the model list's order: item 1 is "65C02" and passes true, item 0 is
      // "6502" and passes false. Reordering the list would turn the request round.
      if (mos6502::Core6502* c = apple2helpers::GetCPU(o.ent)) c->RequestModel(i == 1);
    });
  type->Before([&o](Menu& menu) {
    mos6502::Core6502* c = apple2helpers::GetCPU(o.ent);
    for (auto& item : menu.Items)
      item->Checked = c != nullptr && SameNoCase(c->Model(), item->Label);
  });
  Menu* warp = cpu->AddMenu("cpuspeed", "Warp");
  // A factor of 0.25 would get the key "0.25" and the text "25%". The handler takes indexes 0 to
  // 5, so an entry past the sixth in kWarps would show up but do nothing.
  for (double w : kWarps)
    warp->AddCheck(Fmt2(w), std::to_string(static_cast<int>(w * 100)) + "%", [&o](int i) {
      if (i < 0 || i > 5) return;
      apple2helpers::SetSlotWarp(o.ent, kWarps[i]);
    });
  warp->Before([&o](Menu& menu) {
    mos6502::Core6502* c = apple2helpers::GetCPU(o.ent);
    // Without a 6502 the text is empty, which matches no key, so no entry is ticked.
    const std::string now = c != nullptr ? Fmt2(c->GetWarp()) : "";
    menu.IsPercentage = true;
    int n = 0;
    for (auto& item : menu.Items) {
      item->Checked = item->Label == now;
      item->IsPercentage = true;
      // The number in the hint counts from 1, whereas the handler's index counts from 0.
      item->Hint = Hint(U"\u0103\u0104W,") + std::to_string(++n);
    }
  });
}

void BuildPrinter(Menu& m, Opening& o) {
  Menu* timeout = m.AddMenu("printer", "Printer")->AddMenu("timeout", "PDF Timeout");
  // Static, because the handlers index it long after this function has returned. The last value is
  // a full day in seconds; it is stored like the others and differs just in its text. The bound of
  // 5 in the handler goes with these six values.
  static const int kTimeouts[] = {5, 15, 30, 45, 60, 86400};
  for (int t : kTimeouts)
    timeout->AddCheck(std::to_string(t), t == 86400 ? "Manual (use Flush PDF)" : std::to_string(t) + " seconds",
                      [&o](int i) {
                        if (i < 0 || i > 5) return;
                        settings::PrinterTimeout = kTimeouts[i];
                        o.defaults.SetI("hardware", "init.printer.timeout", kTimeouts[i]);
                      });
  timeout->AddSep();
  // Raises the slot's request flag and returns; the flush itself is not done in this handler.
  timeout->Add("savepdf", "Flush PDF", [&o](int) { settings::PrinterFlushRequest[o.S()] = true; });
  timeout->AddCheck("osprinter", "Spool to def OS printer", [&o](int) {
    Flip(settings::PrinterAutoSpool);
    o.defaults.SetI("hardware", "init.printer.autospool", settings::PrinterAutoSpool.load() ? 1 : 0);
  });
  timeout->Before([](Menu& menu) {
    const std::string now = std::to_string(settings::PrinterTimeout.load());
    // The spool entry is a check as well, and its key equals no number, so this loop unticks it.
    // Its real state has to be set after the loop, as the next statement does.
    for (auto& item : menu.Items)
      if (item->IsCheck) item->Checked = item->Label == now;
    if (auto* i = menu.Item("osprinter")) i->Checked = settings::PrinterAutoSpool.load();
  });
}

// A request to the slot's Disk II card; the menu runs on the slot's task,
// so the card carries it at once, at the prompt as under machine code.
void DriveRequest(Opening& o, int kind, std::any payload) {
  // The payload's type goes with the kind: the drive number as an int for eject and write protect,
  // a DiskTargetString for a blank, a std::string for the swap. A std::any gives its value back
  // just under the exact type it was stored with.
  apple2::RequestDrives(o.ent.As<interfaces::ProcessorHost>(), kind, std::move(payload));
}

// The drive's submenu.
void BuildDrive(Menu& disks, Opening& o, int drive) {
  // Drives count from 0 in keys and requests but from 1 on screen: drive 0 has the key "disk0" and
  // reads "Drive 1".
  Menu* d = disks.AddMenu("disk" + std::to_string(drive), "Drive " + std::to_string(drive + 1));
  d->Add("eject", "Eject", [&o, drive](int) { DriveRequest(o, sb::DiskIIEject, drive); });
  // Has to stay the second entry, since the hook below ticks Items[1] without looking up the key.
  d->AddCheck("wp", "Write Protect", [&o, drive](int) { DriveRequest(o, sb::DiskIIToggleWriteProtect, drive); });
  // The time is read when the entry is chosen, not when the menu is built, so the path follows the
  // moment of insertion.
  d->Add("iblank", "Insert blank", [&o, drive](int) {
    DriveRequest(o, sb::DiskIIInsertBlank, sb::DiskTargetString{drive, files::BlankDiskPath(std::time(nullptr))});
  });
  d->Add("insert", "Insert disk", [&o, drive](int) {
    auto& clock = bus::VideoSyncClock::Process();
    // Noted before the picker runs, so that the clock is started afterwards just when it had been
    // running; one that stood still is left so.
    const bool running = clock.ClockRunning();
    // The picker's screen shows without the menu's box, which comes back
    // after it.
    types::LayerSpecMapped* osd = o.ent.As<interfaces::SlotDisplay>().GetHUDLayerByID("OOSD");
    if (osd != nullptr) osd->SetActive(false);
    // A picker set in the tree services goes first; without one the catalog's own picker is used.
    if (auto& picker = TheTreeServices().diskPicker) {
      picker(o.ent, drive);
    } else {
      CatalogPresentDiskPicker(o.ent, drive);
    }
    if (osd != nullptr) osd->SetActive(true);
    if (running) clock.StartDefault();
  });
  d->Before([&o, drive](Menu& menu) {
    auto [answers, handled] = sb::SendServiceBusMessage(o.slot, sb::DiskIIQueryWriteProtect, drive);
    (void)handled;
    // The pointer form of any_cast gives null for a payload of another type instead of throwing.
    // No answer, a foreign type and false all leave the entry unticked, and answers after the
    // first are ignored.
    const bool* wp = answers.empty() ? nullptr : std::any_cast<bool>(&answers.front().Payload);
    if (menu.Items.size() > 1) menu.Items[1]->Checked = wp != nullptr && *wp;
  });
}

void BuildDisks(Menu& m, Opening& o) {
  Menu* disks = m.AddMenu("disk", "Disks");
  // Flips the slot's setting and then asks for a restart of the slot, in that order, so that the
  // restart finds the new value.
  disks->AddCheck("13sec", "Use 13 Sectors", [&o](int) {
    auto& v = settings::DiskII13Sector[o.S()];
    v = !v.load();
    memory::ControlView(o.mm).IntSetSlotRestart(o.slot, 1);
  });
  disks->AddCheck("dsk2woz", "Convert DSK->WOZ", [&o](int) {
    // The setting is the negative of the label. Choosing a ticked "Convert" turns NoDSKWOZ from
    // false to true and stores 1, and the hook below then shows no tick. PreserveDiskImages is
    // brought to the same value here, so the two stay in step.
    Flip(settings::NoDSKWOZ);
    interpreter::PreserveDiskImages = settings::NoDSKWOZ.load();
    o.defaults.SetI("hardware", "init.apple2.disk.nodskwoz", settings::NoDSKWOZ.load() ? 1 : 0);
  });
  disks->AddCheck("diskwarp", "Disable warp", [&o](int) {
    auto& v = settings::DisableDiskSpeedUp[o.S()];
    v = !v.load();
    o.defaults.SetI("hardware", "init.apple2.disk.nowarp", v.load() ? 1 : 0);
  });
  disks->Add("swap", "Swap disks", [&o](int) { DriveRequest(o, sb::DiskIISwap, std::string("Disk swap")); });
  BuildDrive(*disks, o, 0);
  BuildDrive(*disks, o, 1);
  disks->Before([&o](Menu& menu) {
    // Clears the ticks of the whole menu, submenus included, before the three switches get theirs;
    // the other way round would wipe them.
    for (auto& item : menu.Items) item->Checked = false;
    if (auto* i = menu.Item("diskwarp")) i->Checked = settings::DisableDiskSpeedUp[o.S()].load();
    if (auto* i = menu.Item("dsk2woz")) i->Checked = !settings::NoDSKWOZ.load();
    if (auto* i = menu.Item("13sec")) i->Checked = settings::DiskII13Sector[o.S()].load();
  });
}

// --- render modes

struct RenderEntry {
  // The key is what TickModes matches, the text is what the menu shows, and the value is what goes
  // both to the render register and to the defaults.
  const char* key;
  const char* text;
  int value;
};
// The numbers are shared by the render registers of this menu, and stored settings hold them, so a
// renumbering would change what a saved setting selects.
constexpr RenderEntry kCD{"renderCD", "Color Dots", 0}, kCV{"renderCV", "Color Voxels", 1},
    kCR{"renderCR", "Color Raster", 2}, kMD{"renderMD", "Mono Dots", 3}, kMV{"renderMV", "Mono Voxels", 4},
    kMR{"renderMR", "Mono Raster", 5};

// Mode entries on one register; the refresh hook ticks the register's
// value among them.
void ModeEntries(Menu& m, Opening& o, std::initializer_list<RenderEntry> entries, const char* key,
                 void (memory::VideoView::*set)(int, memory::Word)) {
  // The entries' array ends with the call, so the handlers copy the value instead of referring to
  // the entry. They also carry the value because menu order differs from it: raster, 2, stands
  // before voxels, 1. The setting's key is kept as a bare pointer and must outlive the menu, as
  // the string literals passed here do.
  for (const RenderEntry& e : entries) {
    const int value = e.value;
    m.AddCheck(e.key, e.text, [&o, value, key, set](int) {
      (memory::VideoView(o.mm).*set)(o.slot, static_cast<memory::Word>(value));
      o.defaults.SetI("video", key, value);
    });
  }
}

// Reads the register and sets the tick of the items whose key is one of the six modes: a register
// of 2 ticks "renderCR" and unticks the rest. Items with other keys, such as "renderNTSC", are
// left alone, so a caller has to tick those itself.
void TickModes(Menu& menu, Opening& o, int reg) {
  const auto now = static_cast<int>(o.mm.ReadGlobal(o.slot, reg));
  for (auto& item : menu.Items) {
    for (const RenderEntry& e : {kCD, kCV, kCR, kMD, kMV, kMR})
      if (item->Label == e.key) item->Checked = now == e.value;
  }
}

// Gives the new menu back without a refresh hook; the caller adds one that reads the register
// matching `set`.
Menu* RenderMenu(Menu& video, Opening& o, const std::string& key, const std::string& text, const char* setting, void (memory::VideoView::*set)(int, memory::Word),
                 std::initializer_list<RenderEntry> entries) {
  Menu* m = video.AddMenu(key, text);
  ModeEntries(*m, o, entries, setting, set);
  return m;
}

// Colour modes above the separator, mono modes below it, both on the same register and under the
// same setting.
void SixModes(Menu& m, Opening& o, const char* setting, void (memory::VideoView::*set)(int, memory::Word)) {
  ModeEntries(m, o, {kCD, kCR, kCV}, setting, set);
  m.AddSep();
  ModeEntries(m, o, {kMD, kMR, kMV}, setting, set);
}

}  // namespace

// Fills a menu with entries that share one handler and are told apart by their index. The hook
// asks `checked` about each entry by its position, leaving separators out of the count: with the
// percent list, position 5 is the entry "50".
void CheckList(Menu& m, const Entries& entries, std::function<bool(int)> checked, Handler choose, bool percentage) {
  for (const auto& [key, text] : entries) m.AddCheck(key, text, choose);
  m.Before([checked = std::move(checked), percentage](Menu& menu) {
    menu.IsPercentage = percentage;
    int i = 0;
    for (auto& item : menu.Items) {
      if (item->sep) continue;
      item->IsPercentage = percentage;
      item->Checked = checked(i++);
    }
  });
}

void BuildHardware(Menu& m, Opening& o) {
  BuildSerial(m, o);
  BuildCPU(m, o);
  BuildPrinter(m, o);
  BuildDisks(m, o);
}

void BuildVideo(Menu& m, Opening& o) {
  // The picture is taken a second later, without the menu's box.
  m.Add("ss", "Take Screenshot", [](int) {
    // The thread is detached and captures nothing, so it does not depend on the menu or the
    // Opening still being there after the second has passed. The service is looked up after the
    // wait for the same reason.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (auto& s = TheTreeServices().screenshot) s();
    }).detach();
  });
  // The setting says "windowed" while the entry says "fullscreen", so the refresh hook ticks the
  // opposite of the flag.
  m.AddCheck("fs", "Fullscreen", [](int) { Flip(settings::Windowed); });
  m.AddSep();
  // The renderer reads the switch under the sync; the key is stored before
  // the handler returns, so that the closing menu writes it.
  m.AddCheck("demomode", "Cycle Accurate Render", [&o](int) {
    // Carries the new state out of the sync, so the stored key agrees with what was set there and
    // needs no second read.
    bool on = false;
    bus::SyncDo([&] {
      on = !settings::UnifiedRender[o.S()].load();
      settings::UnifiedRender[o.S()] = on;
    });
    o.defaults.SetI("video", "init.unified", on ? 1 : 0);
  });
  // Works on the same cell and the same stored key as "vertBlend" in the HGR menu. That menu is
  // hidden under unified rendering and this entry is hidden without it, so the two do not show
  // together.
  m.AddCheck("vertBlendU", "Vertical Blending", [&o](int) {
    auto& v = settings::HGRVertBlend[o.S()];
    v = !v.load();
    bus::SyncDo([&] { o.ent.As<interfaces::SlotDisplay>().MarkLayersDirty({"HGR1", "HGR2"}); });
    o.defaults.SetI("video", "init.video.vertblend", v.load() ? 1 : 0);
  });
  Menu* aspect = m.AddMenu("aspect", "Aspect Ratio");
  // The fifth ratio has a fixed text, but its key is still the two-decimal form of its value, and
  // the key is what the tick goes by. The handler's bound of 4 belongs to five ratios.
  for (double a : kAspectRatios)
    aspect->AddCheck(Fmt2(a), a == kAspectRatios[4] ? "1.78" : Fmt2(a), [&o](int i) {
      if (i < 0 || i > 4) return;
      setSlotAspect(o.mm, o.slot, kAspectRatios[i]);
      o.defaults.SetF("video", "init.aspect", kAspectRatios[i]);
    });
  aspect->Before([&o](Menu& menu) {
    // Comparing at two decimals lets a ratio match in spite of small rounding differences: 1.333
    // and 1.33 both give "1.33".
    const std::string now = Fmt2(SlotAspect(o.mm, o.slot));
    int n = 0;
    for (auto& item : menu.Items) {
      item->Checked = item->Label == now;
      item->Hint = Hint(U"\u0103\u0104A,") + std::to_string(++n);
    }
  });
  Menu* voxel = m.AddMenu("voxel", "Voxel Depth");
  // The stored depth is the item's index and the text is one more: index 3 is stored as 3 and
  // reads "4x depth".
  for (int d = 0; d <= 8; ++d)
    voxel->AddCheck(std::to_string(d), std::to_string(d + 1) + "x depth", [&o](int i) {
      memory::VideoView(o.mm).IntSetVoxelDepth(o.slot, static_cast<memory::Word>(i));
      o.defaults.SetI("video", "init.video.voxeldepth", i);
    });
  voxel->Before([&o](Menu& menu) {
    const auto depth = static_cast<std::int64_t>(memory::VideoView(o.mm).IntGetVoxelDepth(o.slot));
    std::int64_t i = 0;
    for (auto& item : menu.Items) {
      // The tick needs the index before the increment and the hint the number after it. For a
      // depth of 3 the fourth entry is ticked, and its hint ends in 4; swapping the two lines
      // would move the tick.
      item->Checked = depth == i;
      item->Hint = Hint(U"\u0103\u0104D,") + std::to_string(++i);
    }
  });
  Menu* scan = m.AddMenu("scanlines", "Scanline intensity");
  for (int k = 0; k <= 9; ++k)
    scan->AddCheck(std::to_string(k), k == 0 ? "Off" : "Intensity " + std::to_string(k), [&o](int i) {
      if (i < 0 || i > 9) return;
      // The live setting is changed by index, while the defaults receive the level itself, taken
      // from the table under that index.
      SetScanLineLevel(i);
      o.defaults.SetF("video", "init.video.scanline", kScanLineLevels[i]);
    });
  scan->Before([](Menu& menu) {
    // Both sides are brought to float before they are compared, because a level such as 0.1 that
    // has passed through a float no longer equals the double 0.1.
    const auto now = static_cast<float>(settings::ScanLineIntensity.load());
    int i = 0;
    for (auto& item : menu.Items) {
      // The hint takes the entry's key, so here the numbers start at 0 for "Off", unlike the hints
      // that count from 1.
      item->Hint = Hint(U"\u0103\u0104I,") + item->Label;
      item->Checked = now == static_cast<float>(kScanLineLevels[i++]);
    }
  });
  Menu* tint = m.AddMenu("tintmenu", "Tint mode");
  // The position in this array is the tint value written to memory and to the defaults, so a new
  // tint belongs at the end, with the loop bound raised to match.
  const char* kTintKeys[] = {"tintNormal", "tintGrey", "tintGreen", "tintAmber"};
  const char* kTintTexts[] = {"No tint", "Black and white", "Phosphor", "Amber"};
  for (int k = 0; k < 4; ++k)
    tint->AddCheck(kTintKeys[k], kTintTexts[k], [&o](int i) {
      memory::DisplayView(o.mm).IntSetVideoTint(o.slot, static_cast<memory::Word>(i));
      o.defaults.SetI("video", "init.video.tintmode", i);
    });
  tint->Before([&o](Menu& menu) {
    const auto now = memory::DisplayView(o.mm).IntGetVideoTint(o.slot);
    int i = 0;
    for (auto& item : menu.Items) {
      item->Checked = now == static_cast<memory::Word>(i);
      item->Hint = Hint(U"\u0103\u0104T,") + std::to_string(++i);
    }
  });
  m.Before([&o](Menu& menu) {
    const bool unified = settings::UnifiedRender[o.S()].load();
    // Walks the items instead of looking them up by key, because several render menus share the
    // key "rendermenu" and each of them has to be hidden or shown.
    for (auto& item : menu.Items) {
      const std::string& k = item->Label;
      if (k == "fs") {
        item->Checked = !settings::Windowed.load();
        item->Hint = Hint(U"\u0105\u0460");
      } else if (k == "ss") {
        item->Hint = Hint(U"\u0103\u0104\\");
      } else if (k == "demomode") {
        item->Checked = unified;
        // A machine that draws its own picture has no beam to render.
        item->Hidden = settings::SlotOwnPicture[o.S()].load();
      } else if (k == "vertBlendU") {
        item->Hidden = !unified;
        item->Checked = settings::HGRVertBlend[o.S()].load();
      } else if (k == "aspect" || k == "voxel" || k == "tintmenu" || k == "rendermenu" || k == "rendermenugr" ||
                 k == "font") {
        // These settings step aside while unified rendering is on. An entry added to the video
        // menu under a key not named here stays visible in both cases.
        item->Hidden = unified;
      }
    }
  });
}

// Appends the render and font menus to the video menu. Their keys must be ones that BuildVideo's
// hook names, or they would not be hidden under unified rendering. In each pair below, the setter
// and the register given to TickModes must belong to the same mode, or the ticks would follow
// another setting.
void BuildRenderModes(Menu& video, Opening& o) {
  using Video = memory::VideoView;
  if (o.spectrum) {
    Menu* zx = RenderMenu(video, o, "rendermenu", "Spectrum Render mode", "init.video.zxmode", &Video::IntSetSpectrumRender, {kCD, kCR, kCV});
    zx->Before([&o](Menu& menu) { TickModes(menu, o, memory::OSpectrumRender); });
  }
  if (o.appleII) {
    // Offers two of the six modes; should the register hold another value, no entry is ticked.
    Menu* gr = RenderMenu(video, o, "rendermenugr", "GR Render mode", "init.video.grmode",
                          &Video::IntSetGRRender, {kCR, kCV});
    gr->Title("GR Render");
    gr->Before([&o](Menu& menu) { TickModes(menu, o, memory::OGRRender); });

    Menu* hgr = video.AddMenu("rendermenu", "HGR Render mode");
    SixModes(*hgr, o, "init.video.hgrmode", &Video::IntSetHGRRender);
    hgr->AddSep();
    // Makes the handler for a per-slot HGR switch. The cell stays a reference to the settings, and
    // the slot's element is picked when the entry is chosen. Marking both HGR layers dirty makes
    // them due for a redraw, since the switch changes how they look but not the memory they show.
    auto hgrSwitch = [&o](settings::PerSlot<bool>& cell, const char* key) {
      return [&o, &cell, key](int) {
        auto& v = cell[o.S()];
        v = !v.load();
        o.ent.As<interfaces::SlotDisplay>().MarkLayersDirty({"HGR1", "HGR2"});
        o.defaults.SetI("video", key, v.load() ? 1 : 0);
      };
    };
    hgr->AddCheck("renderNTSC", "NTSC Mode", hgrSwitch(settings::HGRNTSC, "init.video.hgrntsc"));
    hgr->AddCheck("vertBlend", "Vertical Blending", hgrSwitch(settings::HGRVertBlend, "init.video.vertblend"));
    hgr->Before([&o](Menu& menu) {
      // Ticks the mode entries; the two switches have keys of their own and are ticked separately.
      TickModes(menu, o, memory::OHGRRender);
      if (auto* i = menu.Item("renderNTSC")) i->Checked = settings::HGRNTSC[o.S()].load();
      if (auto* i = menu.Item("vertBlend")) i->Checked = settings::HGRVertBlend[o.S()].load();
    });

    Menu* dhgr = video.AddMenu("rendermenu", "DHGR Render mode");
    SixModes(*dhgr, o, "init.video.dhgrmode", &Video::IntSetDHGRRender);
    dhgr->AddSep();
    Menu* high = dhgr->AddMenu("highbit", "Enhanced mode")->Title("Enhanced");
    // The values do not follow the display order: the second entry, "off", is 2 and the third,
    // "on", is 1. So the handler carries the value and the hook reads it from this table, which is
    // static because the hook outlives the call.
    static const std::pair<const char*, int> kHigh[] = {{"auto", 0}, {"off", 2}, {"on", 1}};
    for (const auto& [key, value] : kHigh) {
      const int v = value;
      // One side is made a std::string so that the text is compared; two bare pointers would
      // compare addresses.
      high->AddCheck(key, key == std::string("auto") ? "Autodetect" : key == std::string("off") ? "Off" : "On",
                     [&o, v](int) {
                       settings::DHGRColorOption[o.S()] = v;
                       o.defaults.SetI("video", "init.video.dhgrhighbit", v);
                     });
    }
    high->Before([&o](Menu& menu) {
      const int now = settings::DHGRColorOption[o.S()].load();
      // Stops after the table's three rows, so that an entry added to the menu later cannot read
      // past its end.
      for (std::size_t i = 0; i < menu.Items.size() && i < 3; ++i) menu.Items[i]->Checked = now == kHigh[i].second;
    });
    dhgr->Before([&o](Menu& menu) { TickModes(menu, o, memory::ODHGRRender); });

    Menu* shr = RenderMenu(video, o, "rendermenu", "SHR Render mode", "init.video.shrmode",
                           &Video::IntSetSHRRender, {kCD, kCR, kCV});
    shr->Before([&o](Menu& menu) { TickModes(menu, o, memory::OSHRRender); });
  }
  if (!o.fonts.empty()) {
    Menu* fonts = video.AddMenu("font", "Fonts")->Title("Fonts");
    for (std::size_t i = 0; i < o.fonts.size(); ++i) {
      // Copied into the handler, so the choice does not depend on o.fonts keeping its order or
      // contents while the menu is open.
      const std::string file = o.fonts[i];
      // A font that does not load leaves the slot's font as it was.
      fonts->Add("font" + std::to_string(i), font::GetFontName(file),
                 [&o, file](int) { (void)core::LoadSlotFont(o.slot, file); });
    }
  }
}

void BuildAudio(Menu& m, Opening& o) {
  m.AddCheck("mute", "Mute Audio", [](int) {
    auto& s = TheTreeServices();
    // Without an isMuted service the sound counts as not muted, so a choice asks for mute; without
    // setMute nothing happens.
    if (s.setMute) s.setMute(!(s.isMuted && s.isMuted()));
  });
  m.AddCheck("hq", "HQ Audio", [](int) { Flip(settings::HighQualityAudio); });
  m.Before([](Menu& menu) {
    auto& s = TheTreeServices();
    if (auto* i = menu.Item("mute")) i->Checked = s.isMuted && s.isMuted();
    if (auto* i = menu.Item("hq")) i->Checked = settings::HighQualityAudio.load();
  });
  // Eleven steps from 0 to 100, shared by the master and the speaker menu. Position times ten is
  // the percentage, which the checks and handlers below rely on. A level between the steps ticks
  // nothing: 0.25 gives 25, which no position yields.
  Entries percent;
  for (int v = 0; v <= 100; v += 10) percent.emplace_back(std::to_string(v), std::to_string(v) + "%");
  CheckList(
      *m.AddMenu("volume", "Master")->Title("Vol"), percent,
      [](int i) { return i * 10 == static_cast<int>(settings::MasterVolume.load() * 100); },
      [](int i) { settings::MasterVolume = i * 10 / 100.0; }, true);
  CheckList(
      *m.AddMenu("speaker", "Speaker")->Title("Vol"), percent,
      [&o](int i) { return i * 10 == static_cast<int>(settings::SpeakerVolume[o.S()].load() * 100); },
      [&o](int i) {
        // Dividing by 100.0 keeps the fraction: position 7 gives 0.7, where a whole-number
        // division would give 0.
        const double v = i * 10 / 100.0;
        settings::SpeakerVolume[o.S()] = v;
        o.defaults.SetF("audio", "init.speaker.volume", v);
      },
      true);
  Menu* mock = m.AddMenu("mock", "Mockingboard")->Title("MB");
  Entries balances;
  // Nine steps of 25. The steps between the ends and the middle share the text "...", so the key
  // and the position are what tell them apart.
  for (int v = -100; v <= 100; v += 25)
    balances.emplace_back(std::to_string(v), v == -100 ? "Left" : v == 0 ? "Center" : v == 100 ? "Right" : "...");
  for (int chip = 0; chip < 2; ++chip) {
    const std::string name = "psg" + std::to_string(chip);
    auto& balance = chip == 0 ? settings::PSG0Balance : settings::PSG1Balance;
    CheckList(
        *mock->AddMenu(name, "Balance PSG" + std::to_string(chip))->Title("Bal"), balances,
        [&balance](int i) { return -100 + i * 25 == static_cast<int>(balance.load() * 100); },
        [&o, &balance, name](int i) {
          // Position 0 gives -1.0 for left, 4 gives 0.0 for the center and 6 gives (-100 + 150) /
          // 100.0 = 0.5. The check above runs the same sum the other way, so a change of the step
          // has to be made in both. The name completes the stored key, as in
          // "init.mockingboard.psg0balance".
          const double v = (-100 + i * 25) / 100.0;
          balance = v;
          o.defaults.SetF("audio", "init.mockingboard." + name + "balance", v);
        },
        true);
  }
  // The synthesiser's two recordings, one at a time.
  Menu* record = m.AddMenu("record", "Recording")->Title("Record");
  // Passes one character to the recording service: 'P' for PCM, 'A' for the synth and a blank for
  // the stop entry. If the service is not set the choice has no effect.
  auto recording = [](char what) {
    return [what](int) {
      if (auto& r = TheTreeServices().audioRecording) r(what);
    };
  };
  record->AddCheck("pcm", "Record PCM", recording('P'));
  record->AddCheck("synth", "Record Synth", recording('A'));
  record->AddSep();
  record->Add("stop", "Stop", recording(' '));
  record->Before([](Menu& menu) {
    auto& s = TheTreeServices();
    // The ticks come from what the services report, not from which entry was chosen last, so a
    // recording that did not start shows none.
    if (auto* i = menu.Item("pcm")) i->Checked = s.recordingPCM && s.recordingPCM();
    if (auto* i = menu.Item("synth")) i->Checked = s.recordingSynth && s.recordingSynth();
  });
}

void BuildInput(Menu& m, Opening& o) {
  // The slot's index is taken once, while the menu is built, and copied into the handlers that use
  // it.
  const std::size_t s = o.S();
  Menu* speed = m.AddMenu("speed", "Paste Speed");
  // Static because the handlers and the hook read it later; the keys and texts serve just during
  // the build.
  static const int kCps[] = {10, 50, 100, 200};
  const char* kSpeedKeys[] = {"slow", "medium", "fast", "vfast"};
  for (int k = 0; k < 4; ++k)
    speed->AddCheck(kSpeedKeys[k], std::to_string(kCps[k]) + "cps", [&o](int i) {
      if (i < 0 || i > 3) return;
      interpreter::PasteSpeed = kCps[i];
      o.defaults.SetI("input", "init.paste.cps", kCps[i]);
    });
  speed->AddSep();
  speed->AddCheck("warp", "Warp during paste", [&o](int) {
    Flip(settings::PasteWarp);
    o.defaults.SetI("input", "init.paste.warp", settings::PasteWarp.load() ? 1 : 0);
  });
  speed->Before([](Menu& menu) {
    int i = 0;
    for (auto& item : menu.Items) {
      // Skipping the separator keeps the count in step with the speeds: 0 to 3 are the rows of
      // kCps and 4 is the warp switch. Another check entry placed before the switch would shift
      // this.
      if (!item->IsCheck) continue;
      item->Checked = i < 4 ? interpreter::PasteSpeed.load() == kCps[i] : settings::PasteWarp.load();
      ++i;
    }
  });
  m.AddCheck("allcaps", "All Caps", [&o](int) {
    memory::ControlView(o.mm).IntSetUppercaseOnly(
        o.slot, !memory::ControlView(o.mm).IntGetUppercaseOnly(o.slot));
    // Reads the flag back from memory after the change, so the defaults store what the slot now
    // holds.
    o.defaults.SetI("input", "init.uppercase",
                    memory::ControlView(o.mm).IntGetUppercaseOnly(o.slot) ? 1 : 0);
  });
  Menu* stick = m.AddMenu("joystick", "Joystick");
  stick->AddCheck("jsreverse", "Axis swap", [&o](int) {
    auto map = memory::InputView(o.mm).GetPaddleMap(o.slot);
    // A missing axis reads as itself, 0 or 1. From an empty map the first choice gives axis 0 the
    // value 1 and axis 1 the value 0, and a second choice swaps them back. The map is written back
    // whole, so its other paddles keep their entries.
    const int a = map.count(0) ? map[0] : 0, b = map.count(1) ? map[1] : 1;
    map[0] = b;
    map[1] = a;
    memory::InputView(o.mm).SetPaddleMap(o.slot, map);
    o.defaults.SetI("input", "init.joystick.axis0", b);
    o.defaults.SetI("input", "init.joystick.axis1", a);
  });
  stick->AddCheck("jsxreverse", "X Axis Reverse", [&o, s](int) {
    Flip(settings::InvertPaddle0[s]);
    o.defaults.SetI("input", "init.joystick.reversex", settings::InvertPaddle0[s].load() ? 1 : 0);
  });
  stick->AddCheck("jsyreverse", "Y Axis Reverse", [&o, s](int) {
    Flip(settings::InvertPaddle1[s]);
    o.defaults.SetI("input", "init.joystick.reversey", settings::InvertPaddle1[s].load() ? 1 : 0);
  });
  stick->Before([&o, s](Menu& menu) {
    if (auto* i = menu.Item("jsreverse")) {
      const auto map = memory::InputView(o.mm).GetPaddleMap(o.slot);
      // Uses find because the map is const and operator[] would have to insert. A missing axis 0
      // means not swapped, as in the handler above.
      const auto it = map.find(0);
      i->Checked = it != map.end() && it->second == 1;
    }
    if (auto* i = menu.Item("jsxreverse")) i->Checked = settings::InvertPaddle0[s].load();
    if (auto* i = menu.Item("jsyreverse")) i->Checked = settings::InvertPaddle1[s].load();
  });
  m.AddCheck("paddlekeys", "Arrow key paddles", [](int) { Flip(settings::ArrowKeyPaddles); });
  Menu* mouse = m.AddMenu("mouse", "Mouse mode");
  const char* kMouseKeys[] = {"joystick", "dpad", "geos", "dazzle", "camera", "off"};
  const char* kMouseTexts[] = {"Joystick", "D-Pad", "GEOS", "Dazzle Draw", "Camera", "Off"};
  // The index is cast straight to MouseMode, so the order of the keys and texts must follow the
  // enumeration's values.
  for (int k = 0; k < 6; ++k)
    mouse->AddCheck(kMouseKeys[k], kMouseTexts[k], [&o](int i) {
      settings::SetMouseMode(static_cast<settings::MouseMode>(i));
      // Joystick, D-Pad and Off are written to the defaults; the three modes between them change
      // the active mode but leave the stored one alone.
      if (i == 0 || i == 1 || i == 5) o.defaults.SetI("input", "init.mouse", i);
    });
  mouse->Before([](Menu& menu) {
    int i = 0;
    for (auto& item : menu.Items) {
      // Ticks by the index before the hint's increment, so the two lines must keep this order.
      item->Checked = settings::ActiveMouseMode.load() == i;
      item->Hint = Hint(U"\u0103\u0104M,") + std::to_string(++i);
    }
  });
  m.AddCheck("disablemeta", "Disable Meta Keys", [s](int) { Flip(interpreter::DisableMetaMode[s]); });
  // Sets the ticks of the branch's own switches; the joystick, mouse and speed menus have hooks of
  // their own.
  m.Before([&o, s](Menu& menu) {
    if (auto* i = menu.Item("allcaps"))
      i->Checked = memory::ControlView(o.mm).IntGetUppercaseOnly(o.slot);
    if (auto* i = menu.Item("paddlekeys")) i->Checked = settings::ArrowKeyPaddles.load();
    if (auto* i = menu.Item("disablemeta")) i->Checked = interpreter::DisableMetaMode[s].load();
  });
}

}  // namespace ambrel::ui
