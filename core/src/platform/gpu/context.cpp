#include "platform/gpu/context.h"

#include "log.h"
#include "platform/gpu/log_target.h"

#include <algorithm>

#include <SDL.h>

namespace quillmere::core::platform::gpu::detail {

namespace {

std::string gl_string(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? std::string(text) : std::string();
}

void ask_for_gl_33_core() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

}  // namespace

Result<std::shared_ptr<Context>> Context::create() {
  std::shared_ptr<Context> context(new Context());
  context->owner_ = std::this_thread::get_id();

  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return error("no video system: {}", SDL_GetError());
  context->video_started_ = true;

  // Only the context's own attributes are set: the pixel format ones must stay
  // as they were when the application's window was made, or GL could not draw
  // into that window with this context.
  ask_for_gl_33_core();

  context->home_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!context->home_) return error("no window for an OpenGL context: {}", SDL_GetError());

  context->gl_ = SDL_GL_CreateContext(context->home_);
  if (!context->gl_) return error("no OpenGL 3.3 core context: {}", SDL_GetError());
  context->current_window_ = context->home_;

  DriverInfo& driver = context->driver_;
  if (!epoxy_is_desktop_gl()) return error("the OpenGL context is not desktop OpenGL");
  driver.gl_version = epoxy_gl_version();
  if (driver.gl_version < 33)
    return error("OpenGL {}.{} is older than 3.3", driver.gl_version / 10, driver.gl_version % 10);
  driver.vendor = gl_string(GL_VENDOR);
  driver.renderer = gl_string(GL_RENDERER);
  driver.version = gl_string(GL_VERSION);
  driver.khr_debug = epoxy_has_gl_extension("GL_KHR_debug");
  driver.texture_storage = driver.gl_version >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
  if (driver.khr_debug) glGetIntegerv(GL_MAX_LABEL_LENGTH, &driver.max_label_length);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driver.max_texture_size);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &driver.uniform_buffer_offset_alignment);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &driver.max_texture_units);
  glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &driver.max_uniform_buffer_bindings);
  log::debug(kLogTarget, "OpenGL context: {} ({}, {})", driver.renderer, driver.vendor, driver.version);
  return context;
}

Context::~Context() {
  // Work still recorded would make objects that nothing can draw any more:
  // they go with the context. Its operations hold only the objects' state.
  std::deque<Operation> left;
  {
    std::lock_guard lock(recorded_mutex_);
    left.swap(recorded_);
  }
  left.clear();
  // A context can only be deleted where it is current, and windows belong to
  // the context's thread. Every worker ends before the handles it holds go,
  // so the last handle goes on the context's thread; should it go elsewhere
  // all the same, the context is left to the end of the process.
  if (!on_context_thread()) return;
  if (gl_) {
    ensure_current();
    spare_textures_.delete_all();
    SDL_GL_MakeCurrent(home_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_));
  }
  if (home_) SDL_DestroyWindow(home_);
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Context::record(Operation operation) {
  if (run_here(operation)) return;
  std::lock_guard lock(recorded_mutex_);
  recorded_.push_back(std::move(operation));
  ++recorded_count_;
}

bool Context::run_here(const Operation& operation) {
  if (!on_context_thread()) return false;
  ensure_current();
  operation(*this);
  return true;
}

HeldBytes Context::hold(std::span<const std::byte> bytes, std::shared_ptr<const void> owner) const {
  if (on_context_thread() || owner || bytes.empty()) return {bytes, std::move(owner)};
  auto copy = std::make_shared<const std::vector<std::byte>>(bytes.begin(), bytes.end());
  return {std::span<const std::byte>(*copy), std::move(copy)};
}

bool Context::run_recorded(Clock::time_point deadline) {
  if (!on_context_thread()) return has_recorded_work();
  bool current = false;
  for (;;) {
    Operation operation;
    {
      std::lock_guard lock(recorded_mutex_);
      if (recorded_.empty()) return false;
      operation = std::move(recorded_.front());
      recorded_.pop_front();
    }
    if (!current) {
      ensure_current();
      current = true;
    }
    operation(*this);
    // What the operation held goes here, outside the lock.
    operation = nullptr;
    {
      std::lock_guard lock(recorded_mutex_);
      ++done_;
    }
    recorded_done_.notify_all();
    if (Clock::now() >= deadline) return has_recorded_work();
  }
}

void Context::catch_up(const std::function<bool()>& done) {
  while (!done() && run_recorded(Clock::time_point::min())) {
  }
}

bool Context::has_recorded_work() const {
  std::lock_guard lock(recorded_mutex_);
  return !recorded_.empty();
}

bool Context::wait_for_recorded(std::stop_token stop) {
  if (on_context_thread()) return true;
  std::unique_lock lock(recorded_mutex_);
  const std::uint64_t target = recorded_count_;
  return recorded_done_.wait(lock, stop, [&] { return done_ >= target; });
}

void Context::ensure_current() {
  // Several contexts may share a thread (one per device); make ours current.
  if (SDL_GL_GetCurrentContext() == gl_) return;
  if (SDL_GL_MakeCurrent(current_window_, static_cast<SDL_GLContext>(gl_)) != 0) {
    current_window_ = home_;
    SDL_GL_MakeCurrent(home_, static_cast<SDL_GLContext>(gl_));
  }
}

bool Context::make_current(SDL_Window* window) {
  if (current_window_ == window && SDL_GL_GetCurrentContext() == gl_) return true;
  if (SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(gl_)) == 0) {
    current_window_ = window;
    return true;
  }
  log::debug(kLogTarget, "OpenGL cannot draw into the window: {}", SDL_GetError());
  current_window_ = home_;
  SDL_GL_MakeCurrent(home_, static_cast<SDL_GLContext>(gl_));
  return false;
}

void Context::forget_window(SDL_Window* window) {
  if (current_window_ != window) return;
  current_window_ = home_;
  SDL_GL_MakeCurrent(home_, static_cast<SDL_GLContext>(gl_));
}

void Context::label(GLenum identifier, GLuint name, std::string_view text) const {
  if (!driver_.khr_debug || text.empty() || name == 0) return;
  const auto length = std::min<std::size_t>(text.size(), std::max(driver_.max_label_length - 1, 0));
  glObjectLabel(identifier, name, static_cast<GLsizei>(length), text.data());
}

void Context::push_group(std::string_view text) const {
  if (!driver_.khr_debug) return;
  const auto length = std::min<std::size_t>(text.size(), std::max(driver_.max_label_length - 1, 0));
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(length), text.data());
}

void Context::pop_group() const {
  if (driver_.khr_debug) glPopDebugGroup();
}

}  // namespace quillmere::core::platform::gpu::detail
