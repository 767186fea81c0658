// The set behind the twin function (twins.h): the exact (app_name,
// start_time) keys of the rows that are not direct observations, each
// flagged when a direct observation has the same key, held in memory that is
// mapped directly and packed into arenas. Apart from SQLite, so that it can
// be tested on its own.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace velk::db {

// Memory for the set's big arrays, zeroed; throws std::bad_alloc. Mapped
// and unmapped directly: the allocator would keep freed blocks this large
// for later, and a set read again after every change of the table would
// then grow the process by a set's size each time. Filled at random, they
// touch a new page with nearly every insertion at first: huge pages, where
// offered, cut those faults (and later TLB misses) many times.
struct Unmapper {
  size_t bytes;
  void operator()(void* p) const { munmap(p, bytes); }
};
template <class T>
std::unique_ptr<T[], Unmapper> allocateLarge(size_t n) {
  const size_t bytes = n * sizeof(T);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  if (bytes >= (size_t{2} << 20)) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return std::unique_ptr<T[], Unmapper>(static_cast<T*>(p), Unmapper{bytes});
}

inline uint64_t hashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Byte strings packed into blocks that never move: no allocation per string
// and no copying. A string is stored as [u32 length][bytes].
class Arena {
 public:
  const char* store(std::string_view s) {
    const size_t need = 4 + s.size();
    if (blocks_.empty() || blocks_.back().used + need > blocks_.back().size) {
      const size_t size = std::max(kBlockSize, need);
      blocks_.push_back(Block{allocateLarge<char>(size), 0, size});
    }
    Block& b = blocks_.back();
    char* p = b.data.get() + b.used;
    const auto length = static_cast<uint32_t>(s.size());
    std::memcpy(p, &length, 4);
    if (!s.empty()) std::memcpy(p + 4, s.data(), s.size());
    b.used += need;
    return p;
  }

  static std::string_view at(const char* p) {
    uint32_t length;
    std::memcpy(&length, p, 4);
    return {p + 4, length};
  }

  // Every string stored, in order.
  template <class F>
  void forEach(F&& visit) const {
    for (const Block& b : blocks_) {
      for (size_t i = 0; i < b.used; i += 4 + at(b.data.get() + i).size()) visit(at(b.data.get() + i));
    }
  }

 private:
  static constexpr size_t kBlockSize = size_t{2} << 20;
  struct Block {
    std::unique_ptr<char[], Unmapper> data;
    size_t used, size;
  };
  std::vector<Block> blocks_;
};

// A set of byte strings: open addressing over (hash, string) slots, each
// string stored once in an arena. With the full hash in the slot a string is
// read only on a true match. The hash's top bit is a flag for the owner.
class StringSet {
 public:
  static constexpr uint64_t kFlag = uint64_t{1} << 63;
  struct Slot {
    uint64_t hash = 0;          // the string's hash without kFlag, and kFlag
    const char* str = nullptr;  // nullptr: empty
  };

  // The slot holding s, or nullptr.
  Slot* find(std::string_view s, uint64_t h) const {
    if (capacity_ == 0) return nullptr;
    Slot& slot = slots_[slotFor(s, h & ~kFlag)];
    return slot.str != nullptr ? &slot : nullptr;
  }

  // The slot holding s, added if s was not there.
  Slot& add(std::string_view s, uint64_t h) {
    if ((size_ + 1) * 4 > capacity_ * 3) grow();
    Slot& slot = slots_[slotFor(s, h & ~kFlag)];
    if (slot.str == nullptr) {
      slot = Slot{h & ~kFlag, strings_.store(s)};
      ++size_;
    }
    return slot;
  }

 private:
  // The slot of s, or the empty slot where it would go (never full).
  size_t slotFor(std::string_view s, uint64_t h) const {
    size_t i = h & (capacity_ - 1);
    for (; slots_[i].str != nullptr; i = (i + 1) & (capacity_ - 1)) {
      if ((slots_[i].hash & ~kFlag) == h && Arena::at(slots_[i].str) == s) break;
    }
    return i;
  }

  void grow() {
    const size_t capacity = capacity_ == 0 ? 1024 : capacity_ * 2;
    auto slots = allocateLarge<Slot>(capacity);  // zeroed: every slot empty
    for (size_t j = 0; j < capacity_; ++j) {
      if (slots_[j].str == nullptr) continue;
      size_t i = slots_[j].hash & ~kFlag & (capacity - 1);
      while (slots[i].str != nullptr) i = (i + 1) & (capacity - 1);
      slots[i] = slots_[j];
    }
    slots_ = std::move(slots);
    capacity_ = capacity;
  }

  Arena strings_;
  std::unique_ptr<Slot[], Unmapper> slots_{nullptr, Unmapper{0}};
  size_t capacity_ = 0, size_ = 0;
};

// The exact (app_name, start_time) keys of the rows that are not direct
// observations (the only rows ever asked about: a fifth of a typical
// history), flagged where a direct observation has the same key. Each name
// is stored once; a key is its stored name's address, then start_time.
class TwinSet {
 public:
  // Rows in any order, then finish(): direct observations wait aside.
  void add(std::string_view app, std::string_view start, bool direct) {
    const std::string_view key = keyOf(names_.add(app, hashOf(app)).str, start, scratch_);
    if (direct) aside_.store(key);
    else keys_.add(key, hashOf(key));
  }

  void finish() {
    aside_.forEach([&](std::string_view key) {
      if (StringSet::Slot* slot = keys_.find(key, hashOf(key))) slot->hash |= StringSet::kFlag;
    });
    aside_ = Arena();
  }

  // `scratch` holds the key while it is looked up.
  bool hasTwin(std::string_view app, std::string_view start, std::string& scratch) const {
    const StringSet::Slot* name = names_.find(app, hashOf(app));
    if (name == nullptr) return false;
    const std::string_view key = keyOf(name->str, start, scratch);
    const StringSet::Slot* slot = keys_.find(key, hashOf(key));
    return slot != nullptr && (slot->hash & StringSet::kFlag) != 0;
  }

 private:
  static std::string_view keyOf(const char* name, std::string_view start, std::string& scratch) {
    scratch.assign(reinterpret_cast<const char*>(&name), sizeof name);
    scratch.append(start);
    return scratch;
  }

  StringSet names_, keys_;
  Arena aside_;
  std::string scratch_;
};

}  // namespace velk::db
