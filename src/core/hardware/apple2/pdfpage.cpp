/*
 * Turns positioned characters and dot columns into PDF files. LetterAt and PlotDots convert inches
 * to points and hand their marks to Enter, which keeps the page as a map from rectangle to mark
 * and a list of the drawing order. FinalizePage draws that list into the current Document and
 * empties it. Flush finishes the pending page, has Write put the bytes in a new file, announces
 * the outcome and calls SetPageSize to start over. SetPageSize drops the marks and the document,
 * so calling it in the middle of a page loses what was printed.
 */
#include "core/hardware/apple2/pdfpage.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "assets/assets.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/processor_host.h"
#include "core/settings/settings.h"
#include "files/files.h"
#include "files/stdlog.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "spooler/spooler.h"
#include "utils/text.h"

namespace ambrel::apple2 {

namespace {

// The one FreeType library of the process: faces are made and freed under
// its lock (FreeType asks for that), and it is never freed, because cairo
// may release a face from its font cache at any later time.
struct FreeType {
  std::mutex m;
  FT_Library lib = nullptr;
  static FreeType& Process() {
    // A local static is initialised once even when two printer tasks arrive together. The object
    // is held by pointer, so no destructor runs at exit.
    static FreeType* ft = [] {
      auto* f = new FreeType;
      if (FT_Init_FreeType(&f->lib) != 0) f->lib = nullptr;
      return f;
    }();
    return *ft;
  }
};

// A face's bytes live as long as cairo's font face that reads them.
struct FaceBytes {
  assets::Bytes bytes;
  FT_Face face = nullptr;
};
// Only the address of this key counts; cairo uses it to tell user data apart.
const cairo_user_data_key_t kFaceKey{};

// Cairo calls this when the font face is finally destroyed. The FreeType face goes before its
// bytes, because it reads from them without a copy.
void ReleaseFace(void* p) {
  auto* f = static_cast<FaceBytes*>(p);
  {
    std::lock_guard<std::mutex> l(FreeType::Process().m);
    FT_Done_Face(f->face);
  }
  delete f;
}

constexpr const char* kFallbackFace = "FXMatrix105MonoPicaRegular";

void DefaultAnnounce(interfaces::SlotDisplay& slot, const std::string& text) {
  auto* l = slot.GetHUDLayerByID("OOSD");
  if (l == nullptr || !l->Control) return;
  // Once per printed page.
  if (auto roles = apple2helpers::Display::Of(slot)) apple2helpers::OSDShow(*roles, text);
}

}  // namespace

// One PDF document being built: cairo draws its pages into bytes held in
// memory until the document is written.
struct PDFOutput::Document {
  struct Font {
    cairo_font_face_t* face = nullptr;
    double advance = 0.6, ascent = 0.8, descent = 0.2;  // per point of size
  };
  std::vector<std::uint8_t> bytes;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::map<std::string, Font> fonts;

  Document(double wPoints, double hPoints) {
    // A new PDF surface stamps its creation date through the C library's
    // local-time call, which re-reads the time zone every time; two
    // printers starting a document at once are kept apart.
    static std::mutex creation;
    std::lock_guard lock(creation);
    surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
          // The closure is the address of the bytes member, so a Document must stay where it was
          // built; copying is deleted for that reason too.
          auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
          out->insert(out->end(), data, data + length);
          return CAIRO_STATUS_SUCCESS;
        },
        &bytes, wPoints, hPoints);
    cr = cairo_create(surface);
  }
  ~Document() {
    // Destroying an unfinished surface can still send output to the callback. That works because
    // bytes, a member, outlives the body of the destructor.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    for (auto& [key, f] : fonts) cairo_font_face_destroy(f.face);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The face of a style key, loaded from its asset at first use.
  const Font& FontFor(const std::string& key) {
    // Map entries do not move when others are added, so the returned reference stays good for the
    // life of the document.
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    auto data = assets::Asset("fonts/" + key + ".ttf");
    if (!data && key != kFallbackFace) {
      files::LogLine("PDFOutput: no font " + key + ", using " + kFallbackFace);
      // The recursion is one level deep: with kFallbackFace as the key this branch is skipped, and
      // a missing asset then ends in the toy face below.
      Font fallback = FontFor(kFallbackFace);
      cairo_font_face_reference(fallback.face);  // one more owner: this entry
      return fonts[key] = fallback;
    }
    Font f;
    auto* holder = new FaceBytes;
    if (data) holder->bytes = std::move(*data);
    auto& ft = FreeType::Process();
    // Starts as a failure, so that a missing library or empty font data takes the same way out as
    // an unreadable font.
    FT_Error err = 1;
    {
      std::lock_guard<std::mutex> l(ft.m);
      if (ft.lib != nullptr && !holder->bytes.empty())
        err = FT_New_Memory_Face(ft.lib, holder->bytes.data(),
                                 static_cast<FT_Long>(holder->bytes.size()), 0, &holder->face);
    }
    if (err != 0) {
      delete holder;
      files::LogLine("PDFOutput: font " + key + " cannot be read");
      f.face = cairo_toy_font_face_create("monospace", CAIRO_FONT_SLANT_NORMAL,
                                          CAIRO_FONT_WEIGHT_NORMAL);
      return fonts[key] = f;
    }
    FT_Face face = holder->face;
    // Font units are divided by the em to get sizes per point: an advance of 1229 units in an em
    // of 2048 is about 0.6. The 2048 guards against dividing by zero.
    const double em = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    f.advance = face->max_advance_width / em;
    f.ascent = face->ascender / em;
    // FreeType gives the descender as a negative number below the baseline; it is kept here as a
    // positive depth.
    f.descent = -face->descender / em;
    f.face = cairo_ft_font_face_create_for_ft_face(face, 0);
    // Cairo does not take over the FreeType face, so the holder is tied to the font face and freed
    // with it.
    cairo_font_face_set_user_data(f.face, &kFaceKey, holder, ReleaseFace);
    return fonts[key] = f;
  }
};

PDFOutput::PDFOutput() : PDFOutput(Options{}) {}

PDFOutput::PDFOutput(Options options) : options_(std::move(options)) {
  // Both defaults are filled in here, so Flush can use them without a check.
  if (!options_.spooler) options_.spooler = std::make_shared<spooler::CupsSpooler>();
  if (!options_.announce) options_.announce = DefaultAnnounce;
}

PDFOutput::~PDFOutput() = default;

void PDFOutput::SetPageSize(double w, double h, double hdpi, double vdpi) {
  w_ = w;
  h_ = h;
  hdpi_ = hdpi;
  vdpi_ = vdpi;
  valid_ = false;
  hscale_ = vscale_ = 1;
  pages_ = 0;
  pdf_.reset();
  // The size comes in inches and a point is 1/72 inch: 8.5 by 11 becomes 612 by 792.
  pdf_ = std::make_unique<Document>(w * 72, h * 72);
  c_.clear();
  list_.clear();
}

// Merges a mark with the one already on the same rectangle if both are dots, or both are text of
// the same face and size. The rectangles are compared exactly, so repeated passes must compute the
// same numbers.
void PDFOutput::Enter(const R& r, const Element& e) {
  auto it = c_.find(r);
  if (it != c_.end() && it->second.kind == e.kind &&
      (e.kind == kElementDot || (it->second.payload.fontName == e.payload.fontName &&
                                 it->second.payload.size == e.payload.size))) {
    // The same spot again: the inks add; a character keeps its first text.
    it->second.color = common::MixCMYK(it->second.color, e.color);
    return;
  }
  // A mark of another kind, face or size replaces the old one. If the spot was taken, r now stands
  // in list_ twice, and both places refer to the new mark.
  c_[r] = e;
  list_.push_back(r);
}

void PDFOutput::LetterAt(double x, double y, char32_t ch, const common::FxFontStyle& style,
                         common::FxColor colour) {
  x *= hscale_;
  y *= vscale_;
  common::CMYK ink = common::InkOf(colour);
  // Mixing the ink with itself darkens it: a black of 192 becomes 255.
  if (style.doubleStrike || style.style == 1 || style.style == 3) ink = common::MixCMYK(ink, ink);
  Element e;
  e.kind = kElementText;
  e.color = ink;
  utils::AppendUtf8(e.payload.text, ch);
  e.payload.fontName = style.String();
  e.payload.size = style.imgWriter ? 14 : 12;
  e.payload.bottomBorder = style.underline;
  if (style.submode == common::kSubscript || style.submode == common::kSuperscript) {
    e.payload.align = style.submode == common::kSubscript ? CellAlign::Bottom : CellAlign::Top;
    e.payload.size = 9;
  }
  // The cell is as wide as the pitch says, 7.2 points at 10 characters per inch, and 12 points
  // high whatever the size of the face.
  R r{72 * x, 72 * y, 72 / style.Cpi(), 12};
  Enter(r, e);
  if (style.doubleStrike) {
    // One point lower is another rectangle, so the second strike becomes a mark of its own instead
    // of merging with the first.
    r.y += 1;
    Enter(r, e);
  }
  // plotted_ speaks for the current page and valid_ for the whole document; FinalizePage clears
  // only the first.
  plotted_ = valid_ = true;
}

void PDFOutput::PlotDots(double x, double y, std::span<const std::uint8_t> columns,
                         double hdpi, double vdpi, common::FxColor colour) {
  x *= hscale_;
  y *= vscale_;
  const double dw = hscale_ / hdpi, dh = vscale_ / vdpi;
  Element e;
  e.kind = kElementDot;
  e.color = common::InkOf(colour);
  bool any = false;
  for (int i = 0; i < 8; ++i) {
    for (size_t j = 0; j < columns.size(); ++j) {
      if ((columns[j] & (1 << i)) == 0) continue;
      // Bit 7 is the top row: at 72 dots per inch, 0x81 gives dots 0 and 7 points below y.
      // Positions are computed from j, not summed up, so a second pass hits exactly the same
      // rectangles.
      Enter({72 * (x + static_cast<double>(j) * dw), 72 * (y + (7 - i) * dh), 72 * dw, 72 * dh},
            e);
      any = true;
    }
  }
  if (any) plotted_ = valid_ = true;
}

void PDFOutput::FinalizePage() {
  // A page without marks adds nothing to the PDF and is not counted.
  if (!plotted_) return;
  // Covers printing before the first SetPageSize, with the default page size.
  if (!pdf_) pdf_ = std::make_unique<Document>(w_ * 72, h_ * 72);
  cairo_t* cr = pdf_->cr;
  for (const R& r : list_) {
    const Element& e = c_[r];
    const common::RGB rgb = common::InkToRGB(e.color);
    cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
    if (e.kind == kElementDot) {
      cairo_rectangle(cr, r.x, r.y, r.w, r.h);
      cairo_fill(cr);
      continue;
    }
    const auto& font = pdf_->FontFor(e.payload.fontName);
    // The cell's face size sets the width of one character; a smaller
    // (sub- or superscript) character keeps the cell's proportions.
    const double cellSize = e.payload.fontName.rfind("imgwriter", 0) == 0 ? 14 : 12;
    // With an advance of 0.6 and a 12-point face, a 7.2-point cell gives 1 and a 14.4-point cell
    // gives 2, which stretches the character to double width.
    const double across = r.w / (font.advance * cellSize);
    cairo_set_font_face(cr, font.face);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, e.payload.size * across, e.payload.size);
    cairo_set_font_matrix(cr, &m);
    // y grows downwards, so the baseline lies below the cell's top: 9.6 points for an ascent of
    // 0.8 at size 12. Only Bottom measures from the lower edge instead.
    double baseline = r.y + font.ascent * e.payload.size;
    if (e.payload.align == CellAlign::Bottom)
      baseline = r.y + r.h - font.descent * e.payload.size;
    cairo_move_to(cr, r.x, baseline);
    cairo_show_text(cr, e.payload.text.c_str());
    if (e.payload.bottomBorder) {
      cairo_rectangle(cr, r.x, r.y + r.h - 0.5, r.w, 0.5);
      cairo_fill(cr);
    }
  }
  cairo_show_page(cr);
  ++pages_;
  c_.clear();
  list_.clear();
  plotted_ = false;
}

std::vector<std::pair<R, Element>> PDFOutput::Marks() const {
  std::vector<std::pair<R, Element>> out;
  for (const R& r : list_) out.emplace_back(r, c_.at(r));
  return out;
}

Error PDFOutput::Write(const std::string& folder, std::string& name, std::string& path) {
  // Finishing sends the rest of the PDF to bytes, which is incomplete before this. Nothing can be
  // drawn on the surface afterwards.
  cairo_surface_finish(pdf_->surface);
  if (auto st = cairo_surface_status(pdf_->surface); st != CAIRO_STATUS_SUCCESS)
    return Error(std::string("the PDF could not be made: ") + cairo_status_to_string(st));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  // A document never replaces another: the name is claimed with O_EXCL,
  // and a taken one gets the next counter.
  int fd = -1;
  for (int n = 1; n < 1000 && fd < 0; ++n) {
    name = n == 1 ? fmt::Sprintf("print-%s.pdf", stamp) : fmt::Sprintf("print-%s_%d.pdf", stamp, n);
    path = folder + "/" + name;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Error("cannot write " + path + ": " + std::strerror(errno));
  }
  if (fd < 0) return Error("cannot write " + path + ": too many documents in one second");
  const auto& bytes = pdf_->bytes;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (k < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too; otherwise the loop might never end.
    if (k <= 0) {
      const std::string why = k < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      ::unlink(path.c_str());
      return Error("cannot write " + path + ": " + why);
    }
    done += static_cast<size_t>(k);
  }
  // Some write errors show up only on closing, so the file is removed here as well.
  if (::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(path.c_str());
    return Error("cannot write " + path + ": " + why);
  }
  return Error();
}

Error PDFOutput::Flush(interfaces::SlotDisplay& slot) {
  FinalizePage();
  // With nothing printed there is no file, no message and no error.
  if (!valid_ || !pdf_) return Error();
  const std::string folder =
      options_.folder.empty() ? files::UserDataFolder() + "/MyPrints" : options_.folder;
  std::string name, path;
  Error err = Write(folder, name, path);
  if (err) {
    files::LogLine("PDFOutput: " + err.message());
    options_.announce(slot, "Printing failed: " + err.message());
  } else {
    lastPath_ = path;
    fmt::Printf("Wrote %s...\n", name);
    options_.announce(slot, name + " -> MyPrints");
    // If spooling fails, its error is returned but the written file stays.
    if (settings::PrinterAutoSpool.load()) err = options_.spooler->SpoolPDF(path);
  }
  // This happens after a failure as well: the document is dropped, not tried again at the next
  // flush.
  SetPageSize(w_, h_, hdpi_, vdpi_);
  plotted_ = valid_ = false;
  return err;
}

}  // namespace ambrel::apple2
