// What a slot writes: characters and strings, the cursor and columns, the
// output channel, text formatting and the status lines.
#pragma once

#include <cstdint>
#include <string>

namespace ambrel::interfaces {

class TextOutput {
 public:
  virtual ~TextOutput() = default;

  virtual void PutStr(const std::string& text);
  virtual void RealPut(std::int32_t ch);
  virtual void Backspace();
  virtual int GetColumns();
  virtual int GetCursorX();
  virtual int GetTabWidth();
  virtual void SetTabWidth(int w);
  virtual std::int32_t GetLastChar();
  virtual void SetLastChar(std::int32_t ch);
  virtual bool IsNextByteColor();
  virtual void SetNextByteColor(bool b);
  virtual void SetSuppressFormat(bool b);
  virtual void SetSilent(bool b);
  // The name of the open DOS output file, empty when none.
  virtual std::string GetOutChannel();
  virtual void SetOutChannel(const std::string& name);
  virtual void SaveCPOS();
  virtual bool ShouldSaveAndRestoreText();
  virtual void SetSaveAndRestoreText(bool b);
  virtual void TBChange();
  virtual void TBCheck();
  virtual std::string GetStatusText();
  virtual void SetStatusText(const std::string& s);
  virtual std::string GetVideoStatusText();
  virtual void SetVideoStatusText(const std::string& s);
};

}  // namespace ambrel::interfaces
