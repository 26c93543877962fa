// The members of a LIST token. Most lists own a plain TokenList, which the
// code that builds them fills and may change. A list built one member at a
// time (Logo's LPUT) is instead a run: a stretch [start, end) of a shared,
// append-only store whose filled positions never change. Appending to a run
// that ends where its store's filled part ends writes the new member into
// the store in place and gives a run one longer; the old run still ends
// where it did, so no holder of a list ever sees it change. Appending to
// any other run (one a second append already went past, or a shortened
// one) copies it into a new store. So a list grown by appending to its
// latest value costs the same for each member, however long it gets.
//
// Both kinds read alike: `->`, `*` and `get` give a TokenList, for a run
// one made from it on first use (once, safe from any thread) that callers
// only read; `Size`, `At`, `Slice` and `Append` work on the run in place
// and make nothing. A run's members are shared, like every list's.
//
// Reading, slicing and appending are safe from any number of threads at
// once: of several appends to one run, one takes the store's next position
// and the others copy. Changing a plain list is not safe for concurrent use.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace ambrel::types {

class TokenList;
struct Token;
using TokenPtr = std::shared_ptr<Token>;
using TokenListPtr = std::shared_ptr<TokenList>;

class ListRef {
 public:
  ListRef() = default;
  ListRef(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): like a null pointer
  ListRef(TokenListPtr plain) : plain_(std::move(plain)) {}  // NOLINT(google-explicit-constructor)
  // A run over a new store that holds the members.
  static ListRef Run(std::vector<TokenPtr> members);

  explicit operator bool() const { return plain_ || run_; }
  // The members as a TokenList; none for an absent list.
  TokenList* get() const;
  TokenList& operator*() const { return *get(); }
  TokenList* operator->() const { return get(); }
  friend bool operator==(const ListRef&, const ListRef&) = default;

  bool IsRun() const { return run_ != nullptr; }
  // 0 for an absent list.
  int Size() const;
  // Callers keep 0 <= i < Size().
  const TokenPtr& At(int i) const;
  // Members [start, end), clamped: of a run, a run over the same store
  // (nothing copied); else a new plain list of the same references.
  ListRef Slice(int start, int end) const;
  // The members and then `member`, as a run: in place in the store when
  // this is a run that ends where its store's filled part does, else in a
  // new store.
  ListRef Append(TokenPtr member) const;

 private:
  class Store;
  struct Stretch;
  explicit ListRef(std::shared_ptr<const Stretch> run) : run_(std::move(run)) {}

  TokenListPtr plain_;
  std::shared_ptr<const Stretch> run_;
};

}  // namespace ambrel::types
