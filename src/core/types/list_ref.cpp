#include "core/types/list_ref.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>

#include "core/types/token_list.h"

namespace ambrel::types {

// The append-only store of runs: positions in chunks that double in size,
// so a filled position never moves; the first chunk lives in the store.
// `used_` counts the positions handed out; a position is written once, by
// the one append that took it, before any run that covers it exists, and
// is read only through such runs.
class ListRef::Store {
 public:
  // A store whose first positions hold the members.
  explicit Store(std::vector<TokenPtr> members) {
    for (std::size_t i = 0; i < members.size(); ++i) Put(i, std::move(members[i]));
    used_.store(members.size(), std::memory_order_release);
  }

  // Takes position n if it is the first free one; only then may the caller
  // Put there.
  bool Take(std::size_t n) {
    std::size_t expect = n;
    return used_.compare_exchange_strong(expect, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed);
  }

  void Put(std::size_t n, TokenPtr member) {
    const auto [chunk, offset] = Locate(n);
    if (chunk == 0) {
      first_[offset] = std::move(member);
      return;
    }
    auto& slots = chunks_[chunk];
    if (offset == 0) slots = std::make_unique<TokenPtr[]>(std::size_t{1} << (chunk + kFirstBits));
    slots[offset] = std::move(member);
  }

  const TokenPtr& At(std::size_t n) const {
    const auto [chunk, offset] = Locate(n);
    return chunk == 0 ? first_[offset] : chunks_[chunk][offset];
  }

 private:
  // Chunk k holds 2^(k + kFirstBits) positions, after the
  // 2^(k + kFirstBits) - 2^kFirstBits of the chunks before it; 29 chunks
  // hold more members than a list can count.
  static constexpr unsigned kFirstBits = 3;
  static constexpr std::size_t kChunks = 29;

  static std::pair<std::size_t, std::size_t> Locate(std::size_t n) {
    const std::size_t v = n + (std::size_t{1} << kFirstBits);
    const auto top = static_cast<unsigned>(std::bit_width(v) - 1);
    return {top - kFirstBits, v - (std::size_t{1} << top)};
  }

  std::atomic<std::size_t> used_{0};
  std::array<TokenPtr, std::size_t{1} << kFirstBits> first_{};
  std::array<std::unique_ptr<TokenPtr[]>, kChunks> chunks_{};  // [0] unused: first_
};

// A run: its store, its stretch of positions, and the TokenList made from
// it when first asked for.
struct ListRef::Stretch {
  Stretch(std::shared_ptr<Store> s, std::size_t b, std::size_t e) : store(std::move(s)), start(b), end(e) {}
  Stretch(const Stretch&) = delete;
  Stretch& operator=(const Stretch&) = delete;
  ~Stretch() { delete form.load(std::memory_order_acquire); }

  TokenList* Form() const {
    if (TokenList* made = form.load(std::memory_order_acquire)) return made;
    auto list = std::make_unique<TokenList>();
    list->Content.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) list->Content.push_back(store->At(i));
    TokenList* expect = nullptr;
    if (form.compare_exchange_strong(expect, list.get(), std::memory_order_acq_rel, std::memory_order_acquire))
      return list.release();
    return expect;  // another thread made it first
  }

  std::shared_ptr<Store> store;
  std::size_t start, end;
  mutable std::atomic<TokenList*> form{nullptr};
};

ListRef ListRef::Run(std::vector<TokenPtr> members) {
  const std::size_t n = members.size();
  return ListRef(std::make_shared<const Stretch>(std::make_shared<Store>(std::move(members)), 0, n));
}

TokenList* ListRef::get() const {
  if (plain_) return plain_.get();
  return run_ ? run_->Form() : nullptr;
}

int ListRef::Size() const {
  if (run_) return static_cast<int>(run_->end - run_->start);
  return plain_ ? plain_->Size() : 0;
}

const TokenPtr& ListRef::At(int i) const {
  if (run_) return run_->store->At(run_->start + static_cast<std::size_t>(i));
  return plain_->Content[static_cast<std::size_t>(i)];
}

ListRef ListRef::Slice(int start, int end) const {
  start = std::max(start, 0);
  end = std::min(end, Size());
  if (!run_) return std::make_shared<TokenList>(plain_ ? plain_->SubList(start, end) : TokenList());
  if (end <= start) return ListRef(std::make_shared<const Stretch>(run_->store, run_->start, run_->start));
  return ListRef(std::make_shared<const Stretch>(run_->store, run_->start + static_cast<std::size_t>(start),
                                                 run_->start + static_cast<std::size_t>(end)));
}

ListRef ListRef::Append(TokenPtr member) const {
  if (run_ && run_->store->Take(run_->end)) {
    run_->store->Put(run_->end, std::move(member));
    return ListRef(std::make_shared<const Stretch>(run_->store, run_->start, run_->end + 1));
  }
  std::vector<TokenPtr> members;
  members.reserve(static_cast<std::size_t>(Size()) + 1);
  for (int i = 0; i < Size(); ++i) members.push_back(At(i));
  members.push_back(std::move(member));
  return Run(std::move(members));
}

}  // namespace ambrel::types
