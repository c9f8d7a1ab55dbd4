#pragma once
// The message screen: when the GPU clock renderer cannot be built or its face
// cannot be drawn, the view shows the logo above a title and a few lines,
// light grey on black, composed on the processor and shown through the
// software presenter. The view chooses the words; the whole reason for the
// failure goes to the log. Messages go to the target
// "quillmere_core::renderer::message".

#include <memory>
#include <string>
#include <vector>

#include "platform/software_surface.h"
#include "platform/window.h"
#include "renderer/renderer.h"
#include "result.h"

namespace quillmere::core::renderer {

struct MessageTexts {
  std::string title;
  std::vector<std::string> lines;
  friend bool operator==(const MessageTexts&, const MessageTexts&) = default;
};

class MessageRenderer : public Renderer {
 public:
  // "Failed to create the drawing surface: {}" when the presenter cannot be made.
  static Result<std::unique_ptr<MessageRenderer>> create(std::shared_ptr<platform::Window> window, MessageTexts texts);

  // Shows the composed picture.
  void render(const TimeSnapshot& time) override;
  // Composes the picture for the new size (nothing for a zero side or the same size).
  void resize(PixelSize size) override;
  // The picture never changes by itself.
  std::optional<std::chrono::steady_clock::time_point> next_frame() const override { return std::nullopt; }
  void set_brightness(float) override {}

  // The composed picture, 0x00RRGGBB row by row; empty before the first.
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  const MessageTexts& texts() const { return texts_; }
  PixelSize size() const { return size_; }

 private:
  MessageRenderer(std::shared_ptr<platform::Window> window, std::unique_ptr<platform::SoftwareSurface> surface,
                  MessageTexts texts);

  std::shared_ptr<platform::Window> window_;
  std::unique_ptr<platform::SoftwareSurface> surface_;
  MessageTexts texts_;
  std::vector<std::uint32_t> pixels_;
  PixelSize size_;
};

// The message SVG for a picture of `size` (texts escaped), exposed for tests:
// the title at (x, y0) and the lines under it.
std::string message_svg(const MessageTexts& texts, PixelSize size, float top_of_text);

}  // namespace quillmere::core::renderer
