#include "core/dialect/applesoft/statement_support.h"
#include "core/interfaces/role_of.h"

namespace ambrel::applesoft {

Error StandardCommandREM::Run(const StatementCall&) {
  return Error();
}

// Collects the program's labels ("REM !name" names its line) and pragmas
// ("REM #name"). When two remarks name one label, the lower line wins.
void StandardCommandREM::BeforeRun(interfaces::ProgramStore* e) {
  e->ClearLabels();
  const auto& code = e->GetCode();
  const auto keys = code.GetSortedKeys();
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    auto line = code.Get(*it);
    if (!line) continue;
    for (const auto& st : line->Content) {
      if (st.Content.size() < 2) continue;
      const auto& first = *st.Content[0];
      if (first.Type != types::TokenType::KEYWORD || utils::ToLower(first.Content) != "rem") continue;
      std::string text = st.Content[1]->Content;
      text.erase(0, text.find_first_not_of(' '));
      if (text.empty() || (text[0] != '!' && text[0] != '#')) continue;
      const std::string name = utils::ToLower(text.substr(1, text.find(' ', 1) - 1));
      if (text[0] == '!') {
        e->SetLabel(name, static_cast<int>(*it));
      } else {
        interfaces::RoleOf<interfaces::ExecutionControl>(*e)->SetPragma(name);
      }
    }
  }
}

}  // namespace ambrel::applesoft
