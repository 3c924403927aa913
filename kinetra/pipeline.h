// Work on a stream of items in two steps: the first (Prepare) on several
// threads at once, the second (Finish) on one thread of its own, item after
// item in the order they came. The encoders of kinetra export and the
// frames of kinetra run use it: a picture is scaled, compared or compressed
// on any processor while the emulated PC goes on running, and written in
// order, so that the output is the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kinetra {

// The threads for the first step: one a processor, at least one.
inline unsigned PipelineThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

template <typename Item>
class Pipeline {
 public:
  using Step = std::function<void(Item&)>;

  // `window` items at most are on their way at once; Push waits for room.
  Pipeline(unsigned threads, size_t window, Step prepare, Step finish)
      : prepare_(std::move(prepare)),
        finish_(std::move(finish)),
        slots_(std::max<size_t>(window, 1)) {
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
      preparers_.emplace_back([this] { Prepare(); });
    }
    finisher_ = std::thread([this] { FinishInOrder(); });
  }

  // Stops the threads; an item still on its way is dropped.
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    WakeAll();
    Join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Hands on the next item: `fill(item)` sets it, in a place whose item
  // has gone through both steps, so that buffers it holds are used again.
  // Rethrows the first failure of either step.
  template <typename Fill>
  void Push(Fill&& fill) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return failure_ || pushed_ - finished_ < slots_.size(); });
      if (failure_) std::rethrow_exception(failure_);
      slot = &slots_[pushed_ % slots_.size()];
    }
    fill(slot->Value);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++pushed_;
    }
    work_.notify_one();
  }

  // Waits until every item has gone through both steps and stops the
  // threads. Rethrows the first failure of either step.
  void Close() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return failure_ || finished_ == pushed_; });
      stopping_ = true;
    }
    WakeAll();
    Join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Slot {
    Item Value{};        // kept from one use of the place to the next
    bool Ready = false;  // prepared, and not yet finished
  };

  void Join() {
    for (std::thread& thread : preparers_) {
      if (thread.joinable()) thread.join();
    }
    if (finisher_.joinable()) finisher_.join();
  }

  void WakeAll() {
    work_.notify_all();
    ready_.notify_all();
    room_.notify_all();
  }

  void Fail(std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = failure;
    }
    WakeAll();
  }

  // Each preparing thread takes the oldest item that waits.
  void Prepare() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || failure_ || taken_ < pushed_; });
        if (stopping_ || failure_) return;
        slot = &slots_[taken_ % slots_.size()];
        ++taken_;
      }
      try {
        prepare_(slot->Value);
      } catch (...) {
        Fail(std::current_exception());
        return;
      }
      bool next = false;  // the one the finishing thread waits for
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->Ready = true;
        next = slot == &slots_[finished_ % slots_.size()];
      }
      if (next) ready_.notify_one();
    }
  }

  void FinishInOrder() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] {
          return stopping_ || failure_ ||
                 (finished_ < pushed_ && slots_[finished_ % slots_.size()].Ready);
        });
        if (stopping_ || failure_) return;
        slot = &slots_[finished_ % slots_.size()];
      }
      try {
        finish_(slot->Value);
      } catch (...) {
        Fail(std::current_exception());
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->Ready = false;
        ++finished_;
      }
      room_.notify_one();
    }
  }

  Step prepare_, finish_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable work_;   // an item waits to be prepared
  std::condition_variable ready_;  // the next item to finish is prepared
  std::condition_variable room_;   // an item has been finished

  size_t pushed_ = 0, taken_ = 0, finished_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> preparers_;
  std::thread finisher_;
};

}  // namespace kinetra
