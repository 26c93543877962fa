// What a slot reads: the line buffer, the paste and feed buffers, the
// history, the prompt and the input channel.
#pragma once

#include <string>

#include "runestring/runestring.h"

namespace ambrel::interfaces {

class TextInput {
 public:
  virtual ~TextInput() = default;

  virtual runestring::RuneString GetBuffer();
  virtual void SetBuffer(const runestring::RuneString& s);
  virtual runestring::RuneString GetPasteBuffer();
  virtual void SetPasteBuffer(const runestring::RuneString& s);
  virtual void AddToHistory(const runestring::RuneString& line);
  virtual std::string GetFeedBuffer();
  virtual void SetFeedBuffer(const std::string& s);
  virtual std::string GetPrompt();
  virtual void SetPrompt(const std::string& p);
  virtual void SetPromptColor(int c);
  virtual void SetUsePromptColor(bool b);
  virtual void SetNeedsPrompt(bool b);
  virtual std::string GetInChannel();
  virtual void SetInChannel(const std::string& name);
  virtual bool IsIgnoreSpecial();
  virtual void SetIgnoreSpecial(bool b);
};

}  // namespace ambrel::interfaces
