// What a command that runs over several steps (a state-based `Commander`)
// keeps between its steps: its parameters, position, a sleep counter and
// small banks of scratch values.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/types/algorithm.h"
#include "core/types/entity_state.h"
#include "core/types/token_list.h"
#include "runestring/runestring.h"

namespace ambrel::interfaces {

class Commander;

struct CommandState {
  std::shared_ptr<Commander> CurrentCommand;
  std::unordered_map<std::string, std::any> Data;
  types::TokenList Params;
  std::shared_ptr<types::Algorithm> Scope;
  types::CodeRef PC;
  int SleepCounter = 0;
  int Step = 0;
  std::array<std::int64_t, 8> I{};
  std::array<float, 8> F{};
  std::array<std::int32_t, 8> R{};
  std::array<runestring::RuneString, 8> S;
  std::array<bool, 8> B{};
  std::array<types::TokenList, 8> T;
  std::array<types::TokenListArray, 8> L;
  types::EntitySubState PostSleepState;
};

inline std::shared_ptr<CommandState> NewCommandState() {
  return std::make_shared<CommandState>();
}

}  // namespace ambrel::interfaces
