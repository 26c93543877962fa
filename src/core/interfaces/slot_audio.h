// A slot's sound: audio ports, wave buffers passed to the mixer, and
// music.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::interfaces {

// Declares the sound role of a slot, which callers reach through SlotRoles. It holds no data, so
// ports, the ignore flag and music state belong to the class that overrides it. Nothing is pure
// virtual, so a class may override a few methods and inherit inert ones.
class SlotAudio {
 public:
  virtual ~SlotAudio() = default;

  virtual int GetAudioPort(const std::string& name);
  virtual void SetAudioPort(const std::string& name, int port);
  virtual void ClearAudioPorts();
  virtual bool IgnoreMyAudio();
  virtual void SetIgnoreMyAudio(bool b);
  virtual void PassWaveBuffer(int channel, const std::vector<float>& data, bool loop,
                              int rate);
  virtual void PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& data,
                                        bool loop, int rate, bool flag);
  virtual void PassWaveBufferNB(int channel, const std::vector<float>& data, bool loop,
                                int rate);
  virtual void PassWaveBufferUncompressed(int channel, const std::vector<std::uint64_t>& data,
                                          bool loop, int rate, bool flag);
  virtual void PassBrumelleBufferNB(int channel, const std::vector<float>& data, bool loop,
                                    int rate);
  // The only method of this role that can report failure; the rest return nothing or a plain
  // value.
  virtual Error PlayMusic(const std::string& path, int leadIn, int fadeIn);
  virtual void StopMusic();
  virtual void SetMusicPaused(bool b);
};

}  // namespace ambrel::interfaces
