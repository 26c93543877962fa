#include "panic/do.h"

namespace ambrel::panic {

void Do(const std::function<void()>& work, const Handler& handler) {
  Failure failure;
  try {
    work();
    return;
  } catch (const ambrel::Failure& f) {
    failure = {f.error().message(), std::current_exception()};
  } catch (const std::exception& e) {
    failure = {e.what(), std::current_exception()};
  } catch (...) {
    failure = {"unknown failure", std::current_exception()};
  }
  if (handler) handler(failure);
}

}  // namespace ambrel::panic
