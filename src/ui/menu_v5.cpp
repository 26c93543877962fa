#include "ui/menu_v5.h"

#include <any>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/apisettings/apisettings.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/monitor.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/machinespec.h"
#include "core/host_cells.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interfaces/interpretable.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "files/files.h"
#include "freeze/freezestate.h"
#include "files/userfolders.h"
#include "fmt/format.h"
#include "ui/machines.h"
#include "ui/ui.h"

namespace ambrel::ui {

namespace {

std::atomic<int> openMenus{0};

std::string Fmt2(double v) { return fmt::Sprintf("%.2f", v); }

// Everything one opening shares: the slot, its defaults and what was read
// when the menu opened.
struct Opening {
  Interpretable& ent;
  memory::MemoryMap& mm;
  int slot;
  apisettings::DefaultSettings defaults;
  std::vector<MachineInfo> machines;
  std::vector<std::string> serialPorts;
  // A failure to tell once the menu has closed (the display is held while
  // it is open).
  std::string failure;
  bool openMonitor = false;
};

using Handler = std::function<void(int)>;

// Whether the slot runs a Spectrum profile.
bool IsSpectrum(int slot) {
  return settings::SlotMachineProfile[static_cast<std::size_t>(slot)].Get().find("spectrum") != std::string::npos;
}

// Whether the slot's machine turns its serial card's telnet server off.
bool TelnetDisabled(int slot) {
  auto overrides = settings::SlotOverrides[static_cast<std::size_t>(slot)].Get();
  if (!overrides) return false;
  auto it = overrides->find("ssc.disable.telnetserver");
  if (it == overrides->end()) return false;
  const bool* b = std::any_cast<bool>(&it->second);
  return b != nullptr && *b;
}

// The root's own entries.
void BuildRoot(Menu& root, Opening& o) {
  root.Add("cat", "File Catalog", [&o](int) { o.mm.IntSetSlotInterrupt(o.slot, 1); });
  root.AddSep();
  root.AddCheck("contrast", "High Contrast", [&o](int) {
    const bool on = !settings::HighContrast.load();
    settings::HighContrast = on;
    o.defaults.SetI("video", "init.highcontrast", on ? 1 : 0);
  });
  root.AddCheck("menudisable", "Disable icon", [&o](int) {
    const bool was = settings::MenuIconEnabled.load();
    settings::MenuIconEnabled = !was;
    if (was) {
      Interpretable* ent = &o.ent;
      std::thread([ent] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (auto& n = TheTreeServices().notify) n(*ent, "Shift-Control-. activates menu");
      }).detach();
    }
  });
  root.AddCheck("menuhover", "Auto hide icon", [&o](int) {
    const bool on = !settings::MenuHover.load();
    settings::MenuHover = on;
    o.defaults.SetI("video", "init.menuhover", on ? 1 : 0);
  });
  root.AddSep();
  root.Add("reset", "Reset this VM", [&o](int) { o.mm.IntSetSlotRestart(o.slot, 1); });
  root.AddSep();
  root.Add("about", "About Ambrel", [&o](int) {
    if (auto& h = TheTreeServices().help) h(o.ent, "About Ambrel", "about");
  });
  root.Add("notes", "Release Notes", [&o](int) {
    if (auto& n = TheTreeServices().releaseNotes) n(o.ent);
    o.mm.IntSetSlotMenu(o.slot, 0);
  });
  root.Add("help", "Help", [&o](int) {
    if (auto& h = TheTreeServices().help) h(o.ent, "", "");
  });
  root.AddSep();
  root.Add("quit", "Quit Ambrel", [](int) {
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
  m.Before([&o](Menu& menu) {
    menu.Items.clear();
    const std::string current = settings::SlotMachineProfile[static_cast<std::size_t>(o.slot)].Get();
    for (const MachineInfo& info : o.machines) {
      MenuItem& item = menu.AddCheck(info.Filename, info.Name, [&o](int index) {
        if (index < 0 || index >= static_cast<int>(o.machines.size())) return;
        const auto s = static_cast<std::size_t>(o.slot);
        const std::string file = o.machines[static_cast<std::size_t>(index)].Filename;
        settings::SlotMachineProfile[s].Set(file);
        settings::AllowDisklessBoot[s] = false;
        settings::DiskII13Sector[s] = false;
        hardware::MachineSpec spec;
        if (!hardware::LoadSpec(file, spec)) settings::AllowDisklessBoot[s] = spec.AllowDisklessBoot;
        o.mm.IntSetSlotRestart(o.slot, 1);
      });
      item.Checked = info.Filename == current;
    }
  });
}

void BuildInterpreters(Menu& m, Opening& o) {
  for (auto [key, text] : {std::pair{"fp", "Floating Point Basic"}, {"int", "Integer Basic"}, {"logo", "Logo"}}) {
    const std::string dialect = key;
    m.Add(key, text, [&o, dialect](int) {
      const auto s = static_cast<std::size_t>(o.slot);
      settings::SlotMachineProfile[s].Set("apple2e-en.yaml");
      settings::PendingLaunch[s].Set(std::nullopt);
      apple2helpers::SwitchToDialect(o.ent, dialect);
    });
  }
}

// A submenu of check entries, one per (key, text); `checked` tells the mark
// of the entry at a position, `choose` acts on a position.
void CheckList(Menu& m, const std::vector<std::pair<std::string, std::string>>& entries,
               std::function<bool(int)> checked, Handler choose, bool percentage = false) {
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

void BuildVideo(Menu& m, Opening& o) {
  m.Add("ss", "Take Screenshot", [](int) {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (auto& s = TheTreeServices().screenshot) s();
    }).detach();
  });
  m.AddCheck("fs", "Fullscreen", [](int) { settings::Windowed = !settings::Windowed.load(); });
  m.Before([](Menu& menu) {
    if (auto* i = menu.Item("fs")) {
      i->Checked = !settings::Windowed.load();
      i->Hint = Hint(U"\u0105\u0460");
    }
    if (auto* i = menu.Item("ss")) i->Hint = Hint(U"\u0103\u0104\\");
  });
  m.AddSep();
  static const double kAspects[] = {1.0, 1.33, 1.46, 1.62, 1.78889};
  Menu* aspect = m.AddMenu("aspect", "Aspect Ratio");
  {
    std::vector<std::pair<std::string, std::string>> e;
    for (double a : kAspects) e.emplace_back(Fmt2(a), Fmt2(a == 1.78889 ? 1.78 : a));
    for (const auto& [key, text] : e) aspect->AddCheck(key, text, [&o](int i) {
      if (i < 0 || i > 4) return;
      setSlotAspect(o.mm, o.slot, kAspects[i]);
      o.defaults.SetF("video", "init.aspect", kAspects[i]);
    });
    aspect->Before([&o](Menu& menu) {
      const std::string now = Fmt2(SlotAspect(o.mm, o.slot));
      int n = 0;
      for (auto& item : menu.Items) {
        item->Checked = item->Label == now;
        item->Hint = Hint(U"\u0103\u0104A,") + std::to_string(++n);
      }
    });
  }
  Menu* voxel = m.AddMenu("voxel", "Voxel Depth");
  for (int d = 0; d <= 8; ++d)
    voxel->AddCheck(std::to_string(d), std::to_string(d + 1) + "x depth", [&o](int i) {
      o.mm.IntSetVoxelDepth(o.slot, static_cast<memory::Word>(i));
      o.defaults.SetI("video", "init.video.voxeldepth", i);
    });
  voxel->Before([&o](Menu& menu) {
    const auto depth = static_cast<std::int64_t>(o.mm.IntGetVoxelDepth(o.slot));
    std::int64_t i = 0;
    for (auto& item : menu.Items) {
      item->Checked = depth == i;
      item->Hint = Hint(U"\u0103\u0104D,") + std::to_string(++i);
    }
  });
  static const double kScan[] = {1.0, 0.88, 0.77, 0.66, 0.55, 0.44, 0.33, 0.22, 0.11, 0};
  Menu* scan = m.AddMenu("scanlines", "Scanline intensity");
  for (int k = 0; k <= 9; ++k)
    scan->AddCheck(std::to_string(k), k == 0 ? "Off" : "Intensity " + std::to_string(k), [&o](int i) {
      if (i < 0 || i > 9) return;
      settings::ScanLineIntensity = static_cast<double>(static_cast<float>(kScan[i]));
      o.defaults.SetF("video", "init.video.scanline", kScan[i]);
    });
  scan->Before([](Menu& menu) {
    const auto now = static_cast<float>(settings::ScanLineIntensity.load());
    int i = 0;
    for (auto& item : menu.Items) {
      item->Hint = Hint(U"\u0103\u0104I,") + item->Label;
      item->Checked = now == static_cast<float>(kScan[i++]);
    }
  });
  Menu* tint = m.AddMenu("tintmenu", "Tint mode");
  const char* kTintKeys[] = {"tintNormal", "tintGrey", "tintGreen", "tintAmber"};
  const char* kTintTexts[] = {"No tint", "Black and white", "Phosphor", "Amber"};
  for (int k = 0; k < 4; ++k)
    tint->AddCheck(kTintKeys[k], kTintTexts[k], [&o](int i) {
      o.mm.IntSetVideoTint(o.slot, static_cast<memory::Word>(i));
      o.defaults.SetI("video", "init.video.tintmode", i);
    });
  tint->Before([&o](Menu& menu) {
    const auto now = o.mm.IntGetVideoTint(o.slot);
    int i = 0;
    for (auto& item : menu.Items) {
      item->Checked = now == static_cast<memory::Word>(i);
      item->Hint = Hint(U"\u0103\u0104T,") + std::to_string(++i);
    }
  });
}

std::vector<std::pair<std::string, std::string>> Percentages() {
  std::vector<std::pair<std::string, std::string>> e;
  for (int v = 0; v <= 100; v += 10) e.emplace_back(std::to_string(v), std::to_string(v) + "%");
  return e;
}

void BuildAudio(Menu& m, Opening& o) {
  m.AddCheck("mute", "Mute Audio", [](int) {
    auto& s = TheTreeServices();
    if (s.setMute) s.setMute(!(s.isMuted && s.isMuted()));
  });
  m.AddCheck("hq", "HQ Audio", [](int) { settings::HighQualityAudio = !settings::HighQualityAudio.load(); });
  m.Before([](Menu& menu) {
    auto& s = TheTreeServices();
    if (auto* i = menu.Item("mute")) i->Checked = s.isMuted && s.isMuted();
    if (auto* i = menu.Item("hq")) i->Checked = settings::HighQualityAudio.load();
  });
  CheckList(
      *m.AddMenu("volume", "Master")->Title("Vol"), Percentages(),
      [](int i) { return i * 10 == static_cast<int>(settings::MasterVolume.load() * 100); },
      [](int i) { settings::MasterVolume = i * 10 / 100.0; }, true);
  CheckList(
      *m.AddMenu("speaker", "Speaker")->Title("Vol"), Percentages(),
      [&o](int i) {
        return i * 10 == static_cast<int>(settings::SpeakerVolume[static_cast<std::size_t>(o.slot)].load() * 100);
      },
      [&o](int i) {
        const double v = i * 10 / 100.0;
        settings::SpeakerVolume[static_cast<std::size_t>(o.slot)] = v;
        o.defaults.SetF("audio", "init.speaker.volume", v);
      },
      true);
  Menu* mock = m.AddMenu("mock", "Mockingboard")->Title("MB");
  for (int chip = 0; chip < 2; ++chip) {
    const std::string name = "psg" + std::to_string(chip);
    std::vector<std::pair<std::string, std::string>> e;
    for (int v = -100; v <= 100; v += 25)
      e.emplace_back(std::to_string(v), v == -100 ? "Left" : v == 0 ? "Center" : v == 100 ? "Right" : "...");
    auto& balance = chip == 0 ? settings::PSG0Balance : settings::PSG1Balance;
    CheckList(
        *mock->AddMenu(name, "Balance PSG" + std::to_string(chip))->Title("Bal"), e,
        [&balance](int i) { return -100 + i * 25 == static_cast<int>(balance.load() * 100); },
        [&o, &balance, name](int i) {
          const double v = (-100 + i * 25) / 100.0;
          balance = v;
          o.defaults.SetF("audio", "init.mockingboard." + name + "balance", v);
        },
        true);
  }
}

// Branches whose work lives elsewhere: the tree carries their entries so
// that the layout stays whole; an entry without a handler does nothing.
void BuildVCR(Menu& m, Opening& o) {
  Interpretable& e = o.ent;
  m.Add("lstart", "Start File Recording", [&e](int) {
    e.StopRecording();
    e.RecordToggle(false);
  });
  m.Add("lstop", "Stop Recording", [&e](int) { e.StopRecording(); });
  m.AddCheck("rwen", "Rewind Enable", [&e](int) {
    if (!e.IsRecordingVideo()) e.StartRecording("", false);
  });
  m.AddSep();
  m.Add("back5", "Jump back 5 seconds", [&e](int) {
    Interpretable* ent = &e;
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
  m.Before([&e](Menu& menu) {
    if (auto* i = menu.Item("rwen")) {
      i->Checked = e.IsRecordingVideo();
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
  });
}

// Eight snapshots per disk in the slot's save folder; a failed save or load
// is told once the menu has closed.
void BuildFreeze(Menu& m, Opening& o) {
  Menu* load = m.AddMenu("load", "Load States");
  Menu* save = m.AddMenu("save", "Save States");
  for (int i = 0; i < 8; ++i) {
    load->Add(std::to_string(i), "", [&o](int n) {
      const auto saved = files::GetDiskSaveFiles(files::Files(), o.slot);
      if (n < 0 || n >= static_cast<int>(saved.size()) || saved[static_cast<std::size_t>(n)].empty()) return;
      freeze::FreezeState st;
      Error e = st.LoadFromFile(saved[static_cast<std::size_t>(n)]);
      if (!e) e = st.Apply(o.ent);
      if (e) o.failure = "Load failed: " + e.message();
    });
    save->Add(std::to_string(i), "", [&o](int n) {
      const std::string dir = files::GetDiskSaveDirectory(files::Files(), o.slot);
      const std::string path = dir + "/Ambrel" + std::to_string(n) + ".frz";
      if (Error e = freeze::NewFreezeState(o.ent, false).SaveToFile(path)) o.failure = "Save failed: " + e.message();
    });
  }
  auto hook = [&o](const char* letter) {
    return [&o, letter](Menu& menu) {
      const auto saved = files::GetDiskSaveFiles(files::Files(), o.slot);
      int i = 0;
      for (auto& item : menu.Items) {
        const std::string& path = i < static_cast<int>(saved.size()) ? saved[static_cast<std::size_t>(i)] : "";
        item->Text = std::to_string(i + 1) + ": " + path.substr(path.rfind('/') + 1);
        item->Hint = Hint(U"\u0103\u0104") + letter + "," + std::to_string(i + 1);
        ++i;
      }
    };
  };
  load->Before(hook("L"));
  save->Before(hook("S"));
}

void BuildHardware(Menu& m, Opening& o) {
  Menu* serial = m.AddMenu("serial", "Super Serial Card");
  auto mode = [&o](int v) {
    return [&o, v](int) {
      settings::SerialMode[static_cast<std::size_t>(o.slot)] = v;
      o.defaults.SetI("hardware", "init.serial.mode", v);
    };
  };
  serial->AddCheck("modem", "Virtual Modem", mode(0));
  serial->AddCheckIf(!TelnetDisabled(o.slot), "server", "Telnet Server (ADTPro etc)", mode(1));
  serial->AddCheck("imgwrt", "Emulated ImageWriter II", mode(2));
  serial->AddCheck("escp", "Emulated Epson Printer", mode(3));
  serial->AddCheckIf(!o.serialPorts.empty(), "rawserial", "Raw Serial Port", mode(4));
  Menu* ports = serial->AddMenu("serialports", "Serial Ports");
  for (const std::string& name : o.serialPorts)
    ports->AddCheck(name, name, [&o, name](int) {
      settings::SerialPortName.Set(name);
      settings::SerialMode[static_cast<std::size_t>(o.slot)] = 4;
    });
  ports->Before([](Menu& menu) {
    const std::string now = settings::SerialPortName.Get();
    for (auto& item : menu.Items) item->Checked = item->Label == now;
  });
  serial->Before([&o](Menu& menu) {
    if (auto* i = menu.Item("serialports")) i->Hidden = o.serialPorts.empty();
    const int now = settings::SerialMode[static_cast<std::size_t>(o.slot)].load();
    const char* keys[] = {"modem", "server", "imgwrt", "escp", "rawserial"};
    for (int v = 0; v < 5; ++v)
      if (auto* i = menu.Item(keys[v])) i->Checked = now == v;
  });
  for (int sw = 1; sw <= 2; ++sw) {
    Menu* dip = serial->AddMenu("sscsw" + std::to_string(sw), "SW" + std::to_string(sw));
    auto& word = sw == 1 ? settings::SerialDipSW1 : settings::SerialDipSW2;
    const std::string key = "init.serial.dipsw" + std::to_string(sw);
    for (int b = 1; b <= 8; ++b) {
      const std::string label = "sw" + std::to_string(sw) + "-" + std::to_string(b);
      dip->AddCheck(label, "SW" + std::to_string(sw) + "-" + std::to_string(b), [&o, &word, key](int i) {
        const int v = word.load() ^ (1 << (7 - i));
        word = v;
        o.defaults.SetI("hardware", key, v);
      });
    }
    dip->Before([&word](Menu& menu) {
      int i = 0;
      for (auto& item : menu.Items) item->Checked = ((word.load() >> (7 - i++)) & 1) == 0;
    });
  }
  Menu* cpu = m.AddMenu("cpu", "CPU");
  // The 6502 never reads the halt word: its monitor opens once the menu
  // has closed. The Z80 takes the word.
  cpu->Add("mon", "Monitor", [&o](int) {
    if (IsSpectrum(o.slot)) {
      o.mm.IntSetCPUHalt(o.slot, true);
    } else {
      o.openMonitor = true;
    }
  });
  Menu* type = cpu->AddMenu("type", "Type");
  for (const char* model : {"6502", "65C02"})
    type->AddCheck(model, model, [&o](int i) {
      if (mos6502::Core6502* c = apple2helpers::GetCPU(o.ent)) c->RequestModel(i == 1);
    });
  type->Before([&o](Menu& menu) {
    mos6502::Core6502* c = apple2helpers::GetCPU(o.ent);
    for (auto& item : menu.Items) item->Checked = c != nullptr && c->Model() == item->Label;
  });
  static const double kWarps[] = {0.25, 0.5, 1, 2, 4, 8};
  Menu* warp = cpu->AddMenu("cpuspeed", "Warp");
  for (double w : kWarps)
    warp->AddCheck(Fmt2(w), std::to_string(static_cast<int>(w * 100)) + "%", [&o](int i) {
      if (i < 0 || i > 5) return;
      if (mos6502::Core6502* c = apple2helpers::GetCPU(o.ent)) c->SetWarpUser(kWarps[i]);
    });
  warp->Before([&o](Menu& menu) {
    mos6502::Core6502* c = apple2helpers::GetCPU(o.ent);
    const std::string now = c != nullptr ? Fmt2(c->GetWarp()) : "";
    menu.IsPercentage = true;
    int n = 0;
    for (auto& item : menu.Items) {
      item->Checked = item->Label == now;
      item->IsPercentage = true;
      item->Hint = Hint(U"\u0103\u0104W,") + std::to_string(++n);
    }
  });
  Menu* printer = m.AddMenu("printer", "Printer");
  Menu* timeout = printer->AddMenu("timeout", "PDF Timeout");
  static const int kTimeouts[] = {5, 15, 30, 45, 60, 86400};
  for (int t : kTimeouts)
    timeout->AddCheck(std::to_string(t), t == 86400 ? "Manual (use Flush PDF)" : std::to_string(t) + " seconds",
                      [&o](int i) {
                        if (i < 0 || i > 5) return;
                        settings::PrinterTimeout = kTimeouts[i];
                        o.defaults.SetI("hardware", "init.printer.timeout", kTimeouts[i]);
                      });
  timeout->AddSep();
  timeout->Add("savepdf", "Flush PDF",
               [&o](int) { settings::PrinterFlushRequest[static_cast<std::size_t>(o.slot)] = true; });
  timeout->Before([](Menu& menu) {
    int i = 0;
    for (auto& item : menu.Items) {
      if (!item->IsCheck) continue;
      if (i < 6) item->Checked = settings::PrinterTimeout.load() == kTimeouts[i];
      ++i;
    }
  });
  m.AddMenu("disk", "Disks")->AddCheck("13sec", "Use 13 Sectors", [&o](int) {
    auto& v = settings::DiskII13Sector[static_cast<std::size_t>(o.slot)];
    v = !v.load();
  });
}

void BuildInput(Menu& m, Opening& o) {
  const auto s = static_cast<std::size_t>(o.slot);
  Menu* speed = m.AddMenu("speed", "Paste Speed");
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
    const bool on = !settings::PasteWarp.load();
    settings::PasteWarp = on;
    o.defaults.SetI("input", "init.paste.warp", on ? 1 : 0);
  });
  speed->Before([](Menu& menu) {
    int i = 0;
    for (auto& item : menu.Items) {
      if (!item->IsCheck) continue;
      item->Checked = i < 4 ? interpreter::PasteSpeed.load() == kCps[i] : settings::PasteWarp.load();
      ++i;
    }
  });
  m.AddCheck("allcaps", "All Caps", [&o](int) {
    const bool on = !o.mm.IntGetUppercaseOnly(o.slot);
    o.mm.IntSetUppercaseOnly(o.slot, on);
    o.defaults.SetI("input", "init.uppercase", on ? 1 : 0);
  });
  Menu* stick = m.AddMenu("joystick", "Joystick");
  stick->AddCheck("jsxreverse", "X Axis Reverse", [&o, s](int) {
    const bool on = !settings::InvertPaddle0[s].load();
    settings::InvertPaddle0[s] = on;
    o.defaults.SetI("input", "init.joystick.reversex", on ? 1 : 0);
  });
  stick->AddCheck("jsyreverse", "Y Axis Reverse", [&o, s](int) {
    const bool on = !settings::InvertPaddle1[s].load();
    settings::InvertPaddle1[s] = on;
    o.defaults.SetI("input", "init.joystick.reversey", on ? 1 : 0);
  });
  stick->Before([s](Menu& menu) {
    if (auto* i = menu.Item("jsxreverse")) i->Checked = settings::InvertPaddle0[s].load();
    if (auto* i = menu.Item("jsyreverse")) i->Checked = settings::InvertPaddle1[s].load();
  });
  Menu* mouse = m.AddMenu("mouse", "Mouse mode");
  const char* kMouseKeys[] = {"joystick", "dpad", "geos", "dazzle", "camera", "off"};
  const char* kMouseTexts[] = {"Joystick", "D-Pad", "GEOS", "Dazzle Draw", "Camera", "Off"};
  for (int k = 0; k < 6; ++k)
    mouse->AddCheck(kMouseKeys[k], kMouseTexts[k], [&o](int i) {
      settings::SetMouseMode(static_cast<settings::MouseMode>(i));
      if (i == 0 || i == 1 || i == 5) o.defaults.SetI("input", "init.mouse", i);
    });
  mouse->Before([](Menu& menu) {
    int i = 0;
    for (auto& item : menu.Items) item->Checked = settings::ActiveMouseMode.load() == i++;
  });
  m.AddCheck("disablemeta", "Disable Meta Keys", [s](int) {
    interpreter::DisableMetaMode[s] = !interpreter::DisableMetaMode[s].load();
  });
  m.Before([&o, s](Menu& menu) {
    if (auto* i = menu.Item("allcaps")) i->Checked = o.mm.IntGetUppercaseOnly(o.slot);
    if (auto* i = menu.Item("disablemeta")) i->Checked = interpreter::DisableMetaMode[s].load();
  });
}

// Writes the built-in defaults over the user's; the menu's own copy then
// holds them too, so closing the menu does not write the old ones back.
void ResetDefaults(Opening& o) {
  files::FileSystem& fs = files::Files();
  const std::string folder = "/local/settings/default";
  if (!fs.ExistsViaProvider(folder, "")) (void)fs.MkdirViaProvider(folder);
  presentation::Presentation p = files::NewPresentationStateDefault(fs, folder);
  if (Error e = files::SavePresentationStateToFolder(fs, p, folder)) {
    o.failure = "Reset Default: " + e.message();
    return;
  }
  o.defaults.P = std::move(p);
  o.defaults.Changed = false;
}

void BuildRest(Menu& root, Opening& o) {
  Menu* presets = root.AddMenu("presets", "Presets");
  presets->AddMenu("load", "Load Preset")->Add("default", "Default", nullptr);
  presets->AddMenu("save", "Save Preset")->Add("default", "Default", nullptr);
  presets->AddSep();
  presets->Add("resdef", "Reset Default", [&o](int) { ResetDefaults(o); });
  Menu* apps = root.AddMenu("apps", "Applications")->Title("Apps");
  apps->Add("term", "Dial BBSes", nullptr);
  Menu* tools = root.AddMenu("tools", "Tools")->Title("Tools");
  tools->Add("tracker", "Cadenzio", nullptr);
}

}  // namespace

TreeServices& TheTreeServices() {
  static TreeServices s;
  return s;
}

int OpenMenus() { return openMenus.load(); }

void setSlotAspect(memory::MemoryMap& mm, int slot, double aspect) {
  auto words = types::NewSlotWords(mm, slot);
  for (int n = -1; n <= 7; ++n) types::NewOrbitController(words, n).memPackFloat(11, aspect);
}

double SlotAspect(memory::MemoryMap& mm, int slot) {
  return std::bit_cast<double>(types::NewOrbitController(types::NewSlotWords(mm, slot), -1).Word(11));
}

void TestMenu(Interpretable& ent) {
  memory::MemoryMap* mm = ent.GetMemoryMap();
  if (mm == nullptr) return;
  settings::MuteExceptBeep = true;
  interpreter::RenderSuspended = false;
  Opening o{ent, *mm, ent.GetMemIndex(), apisettings::NewDefaultSettings(), GetMachineList(), {}, {}, false};
  if (auto& ports = TheTreeServices().serialPorts) o.serialPorts = ports();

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
  BuildRest(*root, o);
  BuildRoot(*root, o);
  root->X = 1;
  root->Y = 1;

  ++openMenus;
  apple2helpers::OSDPanel(ent, true);
  apple2helpers::SetOSDMenuOpen(true);
  types::TextBuffer& t = apple2helpers::TextOf(ent, "OOSD");
  t.Font = 0;
  t.FGColor = 15;
  t.BGColor = 0;
  t.SetWindow(0, 0, 79, 47);
  t.ClearScreen();
  // The last menu to close gives the display and the sound back; also
  // when a handler throws.
  bool closed = false;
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
  root->Run(ent);
  if (Error e = o.defaults.Finalize()) o.failure = "Settings not saved: " + e.message();
  closeMenu();
  if (o.openMonitor) apple2helpers::Monitor(ent).Manual("");
  if (!o.failure.empty())
    if (auto& n = TheTreeServices().notify) n(ent, o.failure);
}

}  // namespace ambrel::ui
