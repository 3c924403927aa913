// The base of the encoders that write frames at a constant rate (the video
// formats and the folder of PNG frames): the screen sampled at each frame's
// moment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kinetra/export/picture_encoder.h"

namespace kinetra {

// Samples the screen at each frame moment: frame k shows the latest picture
// that appeared at or before k's moment. The last frame shows the screen as
// it is at the end: a closing that takes no time (the show leaves graphics
// mode and ends at once) is still seen.
class ConstantRateEncoder : public PictureEncoder {
 public:
  explicit ConstantRateEncoder(FrameRate rate) : rate_(rate) {}

  void Show(uint64_t nanos, const ShownPicture& picture) override {
    EncodeUntil(nanos);
    if (started_ && picture == current_) return;
    current_ = picture;
    started_ = true;
    changed_ = true;
  }

  std::string Summary() const override { return FrameCount(frames_); }

 protected:
  // Frame `frame` shows `picture`; `changed`: it differs from the last.
  virtual void Encode(uint64_t frame, const ShownPicture& picture, bool changed) = 0;

  // Encodes every frame whose moment comes before `nanos`, the last of them
  // showing the screen as it is now.
  void EncodeFrames(uint64_t nanos) {
    EncodeUntil(nanos);
    if (!held_) return;
    if (changed_) held_->Picture = current_;
    Encode(held_->Frame, held_->Picture, held_->Changed || changed_);
    held_.reset();
  }

  FrameRate rate_;
  uint64_t frames_ = 0;

 private:
  // Frames go to the encoder one behind: the last may still change.
  struct Held {
    uint64_t Frame = 0;
    ShownPicture Picture;
    bool Changed = false;
  };

  void EncodeUntil(uint64_t nanos) {
    while (started_ && rate_.MomentNanos(frames_) < nanos) {
      if (held_) Encode(held_->Frame, held_->Picture, held_->Changed);
      held_ = Held{frames_, current_, changed_};
      changed_ = false;
      ++frames_;
    }
  }

  ShownPicture current_;
  std::optional<Held> held_;
  bool started_ = false;
  bool changed_ = false;
};

}  // namespace kinetra
