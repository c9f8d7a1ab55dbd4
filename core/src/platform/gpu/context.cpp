#include "platform/gpu/context.h"

// Before the X headers, whose macros (Always, None, ...) clash with its names.
#include "log.h"

#include <algorithm>
#include <atomic>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetCloseDisplay, with macros min and max
#undef min
#undef max

namespace quillmere::core::platform::gpu::detail {

// One helper context: a hidden window of its own, made on the context's
// thread, and the GL context on it, shared with the window's.
struct Helper {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
};

// A device's helpers. A thread holds the one it took until it ends; the
// device closes the pool when it goes, and a helper still held then is
// deleted by its thread.
struct HelperPool {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Helper>> all;
  std::vector<std::shared_ptr<Helper>> free;
  std::size_t waiting = 0;   // threads waiting for a free one
  std::size_t working = 0;   // threads doing GL work on theirs
  bool cannot_grow = false;  // making one failed: threads wait for one to come back
  bool closed = false;       // the device has gone
  // The X display the contexts draw on has closed, and the driver's state
  // with it: no GL call of this device may run any more. Read without the
  // mutex on the context's thread.
  std::atomic<bool> display_closed = false;

  bool usable() const { return !closed && !display_closed; }
};

namespace {

// Helpers beyond this number are not made: threads wait for one to be free.
constexpr std::size_t max_helpers = 4;

// Textures whose storage is kept for the next of their size.
constexpr std::size_t max_spare_textures = 2;

std::string gl_string(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? std::string(text) : std::string();
}

void ask_for_gl_33_core(bool shared) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shared ? 1 : 0);
}

// GL work on a helper, counted so that a closing display can wait for it.
class HelperWork {
 public:
  explicit HelperWork(HelperPool& pool) : pool_(pool) {}
  HelperWork(const HelperWork&) = delete;
  HelperWork& operator=(const HelperWork&) = delete;
  ~HelperWork() {
    std::lock_guard lock(pool_.mutex);
    --pool_.working;
    pool_.changed.notify_all();
  }

 private:
  HelperPool& pool_;
};

// The devices of each X display. A worker may still be preparing when the
// program ends, and when the display closes the driver frees its state with
// it: just before, in the display's own closing, every device of the display
// stops its helpers, after the GL work they are doing.
class DisplayWatch {
 public:
  static DisplayWatch& get() {
    static DisplayWatch* watch = new DisplayWatch();  // lives to the end, displays close late
    return *watch;
  }

  void add(SDL_Window* window, const std::shared_ptr<HelperPool>& pool) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    std::lock_guard lock(mutex_);
    if (std::find(watched_.begin(), watched_.end(), display) == watched_.end()) {
      // Xlib calls the closing of the extension added last first, so this
      // runs before the GL library's own.
      XExtCodes* codes = XAddExtension(display);
      if (!codes) return;
      XESetCloseDisplay(display, codes->extension, &DisplayWatch::closing);
      watched_.push_back(display);
    }
    std::erase_if(pools_, [](const auto& entry) { return entry.second.expired(); });
    pools_.emplace_back(display, pool);
  }

 private:
  static int closing(Display* display, XExtCodes*) {
    get().stop(display);
    return 0;
  }

  void stop(Display* display) {
    std::vector<std::shared_ptr<HelperPool>> stopping;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [owner, pool] : pools_)
        if (auto alive = pool.lock(); alive && owner == display) stopping.push_back(std::move(alive));
      std::erase_if(pools_, [display](const auto& entry) { return entry.first == display; });
      std::erase(watched_, display);
    }
    for (const auto& pool : stopping) {
      std::unique_lock lock(pool->mutex);
      pool->display_closed = true;
      pool->changed.notify_all();
      pool->changed.wait(lock, [&] { return pool->working == 0; });
    }
  }

  std::mutex mutex_;
  std::vector<Display*> watched_;
  std::vector<std::pair<Display*, std::weak_ptr<HelperPool>>> pools_;
};

// The helpers a thread holds, one per device it worked for; given back when
// the thread ends.
class ThreadHelpers {
 public:
  ThreadHelpers() = default;
  ThreadHelpers(const ThreadHelpers&) = delete;
  ThreadHelpers& operator=(const ThreadHelpers&) = delete;

  ~ThreadHelpers() {
    for (Held& held : held_) {
      std::lock_guard lock(held.pool->mutex);
      if (held.pool->display_closed) continue;  // its context went with the display
      if (SDL_GL_GetCurrentContext() == held.helper->gl) SDL_GL_MakeCurrent(nullptr, nullptr);
      if (held.pool->closed) {
        // The device went while this thread still held its helper; its window
        // stays until the video system ends.
        SDL_GL_DeleteContext(held.helper->gl);
        continue;
      }
      held.pool->free.push_back(std::move(held.helper));
      held.pool->changed.notify_all();
    }
    // What SDL keeps for this thread (its current context) goes with it.
    if (!held_.empty()) SDL_TLSCleanup();
  }

  Helper* find(const HelperPool* pool) const {
    for (const Held& held : held_)
      if (held.pool.get() == pool) return held.helper.get();
    return nullptr;
  }

  void add(std::shared_ptr<HelperPool> pool, std::shared_ptr<Helper> helper) {
    held_.push_back({std::move(pool), std::move(helper)});
  }

 private:
  struct Held {
    std::shared_ptr<HelperPool> pool;
    std::shared_ptr<Helper> helper;
  };
  std::vector<Held> held_;
};

thread_local ThreadHelpers thread_helpers;

}  // namespace

Result<std::shared_ptr<Context>> Context::create() {
  std::shared_ptr<Context> context(new Context());
  context->owner_ = std::this_thread::get_id();
  context->helpers_ = std::make_shared<HelperPool>();

  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return error("no video system: {}", SDL_GetError());
  context->video_started_ = true;

  // Only the context's own attributes are set: the pixel format ones must stay
  // as they were when the application's window was made, or GL could not draw
  // into that window with this context.
  ask_for_gl_33_core(false);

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
  log::debug(log_target, "OpenGL context: {} ({}, {})", driver.renderer, driver.vendor, driver.version);
  DisplayWatch::get().add(context->home_, context->helpers_);
  return context;
}

Context::~Context() {
  // Threads still holding a helper delete it themselves when they end.
  std::vector<std::shared_ptr<Helper>> unheld;
  {
    std::lock_guard lock(helpers_->mutex);
    helpers_->closed = true;
    unheld = std::move(helpers_->free);
    helpers_->changed.notify_all();
    // After its display, the contexts and windows are gone already.
    if (helpers_->display_closed) return;
  }
  // A context can only be deleted where it is current, and windows belong to
  // the context's thread. When the last handle goes on another thread, the
  // owner has let go of everything already and the program is ending: the
  // rest goes with the process.
  if (!on_context_thread()) {
    for (const auto& helper : unheld) SDL_GL_DeleteContext(helper->gl);
    return;
  }
  if (gl_) {
    ensure_current();
    std::vector<Operation> due;
    {
      std::lock_guard lock(releases_mutex_);
      due.swap(releases_);
    }
    for (Operation& operation : due) operation(*this);
  }
  for (const SpareTexture& spare : spare_textures_) glDeleteTextures(1, &spare.name);
  for (const auto& helper : unheld) {
    SDL_GL_DeleteContext(helper->gl);
    SDL_DestroyWindow(helper->window);
  }
  if (gl_) {
    SDL_GL_MakeCurrent(home_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_));
  }
  if (home_) SDL_DestroyWindow(home_);
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Context::run(const Operation& operation) {
  if (on_context_thread()) {
    if (helpers_->display_closed) return false;
    ensure_current();
    tend();
    operation(*this);
    return true;
  }
  if (!helper_here(true)) return false;
  HelperWork work(*helpers_);
  operation(*this);
  return true;
}

void Context::release(Operation operation) {
  if (on_context_thread()) {
    if (helpers_->display_closed) return;
    ensure_current();
    operation(*this);
    return;
  }
  if (helper_here(false)) {
    HelperWork work(*helpers_);
    operation(*this);
    return;
  }
  later(std::move(operation));
}

void Context::release_where_drawn(Operation operation) {
  if (on_context_thread()) {
    if (helpers_->display_closed) return;
    ensure_current();
    operation(*this);
  } else {
    later(std::move(operation));
  }
}

void Context::later(Operation operation) {
  std::lock_guard lock(releases_mutex_);
  releases_.push_back(std::move(operation));
}

void Context::prepare_helpers(std::size_t count) {
  if (!on_context_thread()) return;
  ensure_current();
  for (;;) {
    {
      std::lock_guard lock(helpers_->mutex);
      if (helpers_->all.size() >= std::min(count, max_helpers)) return;
    }
    auto helper = make_helper();
    std::lock_guard lock(helpers_->mutex);
    if (!helper) {
      log::error(log_target, "No OpenGL context for other threads: {}", helper.message());
      helpers_->cannot_grow = true;
      helpers_->changed.notify_all();
      return;
    }
    helpers_->all.push_back(*helper);
    helpers_->free.push_back(*helper);
    helpers_->changed.notify_all();
  }
}

void Context::tend() {
  std::vector<Operation> due;
  {
    std::lock_guard lock(releases_mutex_);
    due.swap(releases_);
  }
  for (Operation& operation : due) operation(*this);

  // One helper at most per call, so that the drawing is held up by one
  // context's making at the most.
  std::size_t wanted = 0;
  {
    std::lock_guard lock(helpers_->mutex);
    if (helpers_->waiting > helpers_->free.size() && !helpers_->cannot_grow && helpers_->all.size() < max_helpers)
      wanted = helpers_->all.size() + 1;
  }
  if (wanted) prepare_helpers(wanted);
}

Result<std::shared_ptr<Helper>> Context::make_helper() {
  auto helper = std::make_shared<Helper>();
  helper->window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!helper->window) return error("no window: {}", SDL_GetError());
  // Shared with the context current here, ours; making it makes it current.
  ask_for_gl_33_core(true);
  helper->gl = SDL_GL_CreateContext(helper->window);
  ask_for_gl_33_core(false);
  if (!helper->gl) {
    std::string why = SDL_GetError();
    SDL_DestroyWindow(helper->window);
    ensure_current();
    return error("{}", why);
  }
  ensure_current();
  log::debug(log_target, "OpenGL context for other threads made");
  return helper;
}

Helper* Context::helper_here(bool take) {
  Helper* helper = thread_helpers.find(helpers_.get());
  std::unique_lock lock(helpers_->mutex);
  if (!helper) {
    if (!take) return nullptr;
    auto ready = [this] {
      return !helpers_->usable() || !helpers_->free.empty() || (helpers_->cannot_grow && helpers_->all.empty());
    };
    if (!ready()) {
      ++helpers_->waiting;
      helpers_->changed.wait(lock, ready);
      --helpers_->waiting;
    }
    if (!helpers_->usable() || helpers_->free.empty()) return nullptr;
    std::shared_ptr<Helper> taken = std::move(helpers_->free.back());
    helpers_->free.pop_back();
    helper = taken.get();
    thread_helpers.add(helpers_, std::move(taken));
  }
  if (!helpers_->usable()) return nullptr;
  // Counted as working from here (HelperWork ends it), so that a closing
  // display waits for this thread's GL calls.
  ++helpers_->working;
  lock.unlock();
  if (SDL_GL_GetCurrentContext() != helper->gl && SDL_GL_MakeCurrent(helper->window, helper->gl) != 0) {
    log::error(log_target, "The OpenGL context of this thread cannot be made current: {}", SDL_GetError());
    HelperWork done(*helpers_);
    return nullptr;
  }
  return helper;
}

void Context::written(Fence& fence) const {
  if (on_context_thread()) return;
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Flushed, so that the fence is signalled even when this thread does no
  // more GL work.
  glFlush();
  std::lock_guard lock(fence.mutex_);
  if (fence.sync_) glDeleteSync(fence.sync_);
  fence.sync_ = sync;
  fence.writer_ = SDL_GL_GetCurrentContext();
}

void Context::wait_for(Fence& fence) const {
  std::lock_guard lock(fence.mutex_);
  if (!fence.sync_ || fence.writer_ == SDL_GL_GetCurrentContext()) return;
  glWaitSync(fence.sync_, 0, GL_TIMEOUT_IGNORED);
  glDeleteSync(fence.sync_);
  fence.sync_ = nullptr;
  fence.writer_ = nullptr;
}

void Context::forget(Fence& fence) const {
  std::lock_guard lock(fence.mutex_);
  if (fence.sync_) glDeleteSync(fence.sync_);
  fence.sync_ = nullptr;
  fence.writer_ = nullptr;
}

void Context::delete_framebuffer(GLuint name) {
  if (name) release_where_drawn([name](Context&) { glDeleteFramebuffers(1, &name); });
}

void Context::delete_vertex_array(GLuint name) {
  if (name) release_where_drawn([name](Context&) { glDeleteVertexArrays(1, &name); });
}

GLuint Context::take_spare_texture(GLenum internal_format, std::uint32_t width, std::uint32_t height) {
  if (!on_context_thread()) return 0;
  const auto found = std::find_if(spare_textures_.begin(), spare_textures_.end(), [&](const SpareTexture& spare) {
    return spare.internal_format == internal_format && spare.width == width && spare.height == height;
  });
  if (found == spare_textures_.end()) return 0;
  const GLuint name = found->name;
  spare_textures_.erase(found);
  return name;
}

void Context::keep_spare_texture(GLuint name, GLenum internal_format, std::uint32_t width, std::uint32_t height) {
  if (!on_context_thread()) {
    glDeleteTextures(1, &name);
    return;
  }
  if (spare_textures_.size() == max_spare_textures) {
    glDeleteTextures(1, &spare_textures_.front().name);
    spare_textures_.erase(spare_textures_.begin());
  }
  spare_textures_.push_back({name, internal_format, width, height});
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
  log::debug(log_target, "OpenGL cannot draw into the window: {}", SDL_GetError());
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
