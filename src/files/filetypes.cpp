/*
 * Keeps a fixed table of file extensions and answers questions about a type from it. The first
 * call of FileTypes runs Build; single lookups then go through FileTypeOf, which ignores case, and
 * the list getters through Select, which filters and sorts copies. An unknown extension gives a
 * null row, an empty result, false or the extension itself.
 */
#include "files/filetypes.h"

#include <algorithm>

#include "files/paths.h"

namespace ambrel::files {
namespace {

// Single bits, so that one number can carry several properties of a row: a disk image combines 1,
// 8 and 64 into 73.
enum Flag : unsigned {
  kBootable = 1, kPlain = 2, kEditPlain = 4, kBinary = 8, kAudio = 16, kVisual = 32,
  kBrowsable = 64, kHighCapacity = 128,
};

FileMeta Row(const char* ext, const char* desc, const char* dialect, const char* launcher,
             const char* system, const char* saveExt, unsigned flags) {
  FileMeta m;
  m.Ext = ext;
  m.Description = desc;
  m.Dialect = dialect;
  // Only a real command gets the line ending; a row without one must stay empty, because
  // IsLaunchable accepts any non-empty launcher. Rows pass "" and not null, since the first
  // character is read here.
  m.Launcher = *launcher ? std::string(launcher) + "\r\n" : "";
  m.System = system;
  m.SaveExt = saveExt;
  m.Bootable = flags & kBootable;
  m.Plain = flags & kPlain;
  m.EditPlain = flags & kEditPlain;
  m.Binary = flags & kBinary;
  m.Audio = flags & kAudio;
  m.Visual = flags & kVisual;
  m.Browsable = flags & kBrowsable;
  m.IsHighCapacity = flags & kHighCapacity;
  return m;
}

std::map<std::string, FileMeta> Build() {
  const unsigned disk = kBootable | kBinary | kBrowsable;
  const FileMeta rows[] = {
      Row("a", "Applesoft", "fp", "", "apple2", "apl", kPlain),
      Row("apl", "Applesoft", "fp", "", "apple2", "apl", kPlain),
      Row("app", "Applesoft", "fp", "", "apple2", "apl", kPlain),
      Row("bas", "Applesoft", "fp", "", "apple2", "apl", 0),
      Row("i", "Integer Basic", "int", "", "apple2", "int", kPlain),
      Row("int", "Integer Basic", "int", "", "apple2", "int", kPlain),
      Row("l", "Logo", "logo", "", "apple2", "lgo", kPlain),
      Row("lgo", "Logo", "logo", "", "apple2", "lgo", kPlain),
      Row("z", "Shell", "shell", "", "apple2", "bat", kPlain),
      Row("bat", "Shell", "shell", "", "apple2", "bat", kPlain),
      Row("s", "Binary data", "", "", "apple2", "bin", kBinary),
      Row("bin", "Binary data", "fp", "? chr$(4);\"BRUN %f\"", "", "bin", kBinary),
      Row("d", "Data", "", "", "apple2", "dat", kPlain),
      Row("dat", "Data", "", "", "apple2", "dat", kPlain),
      Row("t", "Text", "", "", "", "txt", kPlain),
      Row("txt", "Text", "", "", "", "txt", kPlain),
      Row("dsk", "Disk Image", "", "", "apple2", "dsk", disk),
      Row("d13", "Disk Image", "", "", "apple2", "d13", disk),
      Row("nib", "Disk Image", "", "", "apple2", "nib", disk),
      Row("do", "Disk Image", "", "", "apple2", "do", disk),
      Row("po", "Disk Image", "", "", "apple2", "po", disk),
      Row("png", "Image", "", "", "", "png", kBinary | kVisual),
      Row("jpg", "Image", "", "", "", "jpg", kBinary | kVisual),
      Row("wav", "Audio", "", "", "", "wav", kBinary | kAudio),
      Row("ogg", "Audio", "", "", "", "ogg", kBinary | kAudio),
      Row("asm", "6502 Assembly", "fp", "@asm.build{\"%f\"}", "apple2", "asm", kPlain),
      Row("frz", "Freeze State", "fp", "@system.thaw{\"%f\"}", "apple2", "frz", 0),
      Row("rec", "Reality Record", "fp", "@video.play{\"%f\"}", "apple2", "rec", 0),
      Row("zip", "Compressed filesystem", "", "", "", "zip", kBrowsable),
      Row("dir", "Filesystem", "", "", "", "dir", kBrowsable),
      Row("pak", "Packfile Compressed filesystem", "", "", "", "pak", kBrowsable),
      Row("cfg", "Packfile config file", "", "", "", "cfg", kPlain | kEditPlain),
      Row("ini", "Packfile boot file", "", "", "", "ini", kPlain),
      Row("bru", "Audio recording (synth)", "fp", "@audio.play{\"%f\", 1}", "apple2", "bru", 0),
      Row("woz", "Applesauce Disk Image", "", "", "apple2", "woz", disk),
      Row("2mg", "2MG Disk Image", "", "", "apple2", "2mg", disk | kHighCapacity),
      Row("hdv", "HDV Disk Image", "", "", "apple2", "hdv", disk | kHighCapacity),
      Row("dbz", "Debugger State", "fp", "@system.launchdebug{\"%f\"}", "apple2", "dbz", 0),
      Row("sng", "Cadenzio file", "fp", "@music.edit{\"%f\"}", "apple2", "sng", kPlain),
      Row("qvf", "ambrel turtle state", "logo", "st setcursor [0 20] loadpic \"%f", "apple2", "qvf", kPlain),
      Row("z80", "Spectrum Freeze State", "", "", "zxspectrum", "z80", 0),
  };
  std::map<std::string, FileMeta> table;
  // If two rows had the same extension, the later would silently replace the earlier.
  for (const auto& r : rows) table[r.Ext] = r;
  return table;
}

template <class Keep>
FileMetas Select(Keep keep) {
  FileMetas out;
  for (const auto& [ext, m] : FileTypes())
    if (keep(m)) out.push_back(m);
  // Extensions are unique map keys, so length and then byte order settle the whole order: "bas"
  // comes before "do", and "do" before "a".
  std::sort(out.begin(), out.end(), [](const FileMeta& a, const FileMeta& b) {
    if (a.Ext.size() != b.Ext.size()) return a.Ext.size() > b.Ext.size();
    return a.Ext < b.Ext;
  });
  return out;
}

}  // namespace

const std::map<std::string, FileMeta>& FileTypes() {
  // A local static is initialised once even if threads arrive together, and it lasts until the
  // program ends, so FileTypeOf can hand out pointers into it.
  static const std::map<std::string, FileMeta> table = Build();
  return table;
}

const FileMeta* FileTypeOf(const std::string& ext) {
  auto it = FileTypes().find(ToLower(ext));
  return it == FileTypes().end() ? nullptr : &it->second;
}

Launch IsLaunchable(const std::string& ext) {
  const FileMeta* m = FileTypeOf(ext);
  if (!m) return {};
  return {!m->Launcher.empty(), m->Dialect, m->Launcher};
}

Runnable IsRunnable(const std::string& ext) {
  const FileMeta* m = FileTypeOf(ext);
  if (!m) return {};
  // Binary rows are refused even if they name a dialect, and the dialect is still reported: "bin"
  // gives false with "fp".
  return {!m->Dialect.empty() && !m->Binary, m->Dialect};
}

FileMetas GetTypeCode() {
  return Select([](const FileMeta& m) { return !m.Dialect.empty(); });
}

FileMetas GetTypeBin() {
  // Disk images, sounds and pictures carry the binary flag too, so each kind has to be ruled out;
  // "bin" and "s" remain.
  return Select([](const FileMeta& m) { return m.Binary && !m.Audio && !m.Visual && !m.Bootable; });
}

FileMetas GetTypeAll() {
  return Select([](const FileMeta& m) { return !m.Audio && !m.Visual && !m.Bootable; });
}

std::string GetPreferredExt(const std::string& ext) {
  const FileMeta* m = FileTypeOf(ext);
  // Several extensions share one saved form: "a", "app" and "bas" all give "apl". An unknown
  // extension comes back with its case unchanged.
  return m ? m->SaveExt : ext;
}

bool Apple2IsHighCapacity(const std::string& ext, std::int64_t size) {
  std::string e = ToLower(ext);
  // These two must leave before the size test. They are bootable apple2 rows, so a "nib" of 232960
  // bytes would otherwise count as high capacity.
  if (e == "nib" || e == "woz") return false;
  const FileMeta* m = FileTypeOf(e);
  if (!m || m->System != "apple2" || !m->Bootable) return false;
  // The size is rounded down to whole 256-byte blocks first: 143615 bytes become 143360 and stay
  // below the limit, while 143616, exactly 561 blocks, is the first size to pass. Rows flagged in
  // the table pass at any size.
  return m->IsHighCapacity || (size / 256) * 256 > 143615;
}

}  // namespace ambrel::files
