/*
 * Turns paint requests into frames: setScene keeps shared ownership of the root and camera and
 * schedules a paint, initializeGL builds the renderer in the window's context, and paintGL renders
 * off screen and blits the result. A RenderError from either GL step ends in fail, whose latch
 * leaves later paints with nothing but the clear.
 */
#include "platform/glwindow/SceneWindow.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cmath>

namespace platform::glwindow {

SceneWindow::SceneWindow(QWindow* parent) : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate, parent) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    // The window only receives a finished colour image, so it needs no depth buffer of its own.
    format.setDepthBufferSize(0);
    format.setSamples(0); // the renderer multisamples its own target
    setFormat(format);
}

SceneWindow::~SceneWindow() {
    // GL objects go with the context that made them.
    if (context()) {
        makeCurrent();
        // The target was built from the renderer's function table, so it goes first.
        target_.reset();
        renderer_.reset();
        doneCurrent();
    }
}

void SceneWindow::setScene(std::shared_ptr<Entity> root, std::shared_ptr<PerspectiveCamera> camera) {
    root_ = std::move(root);
    camera_ = std::move(camera);
    update();
}

void SceneWindow::fail(const std::string& message) {
    // Only the first failure is reported; failed_ is never reset.
    if (failed_) return;
    failed_ = true;
    if (onFailure) onFailure(message);
}

void SceneWindow::initializeGL() {
    QOpenGLContext* current = context();
    clear_ = reinterpret_cast<PFNGLCLEARPROC>(current->getProcAddress("glClear"));
    clearColor_ = reinterpret_cast<PFNGLCLEARCOLORPROC>(current->getProcAddress("glClearColor"));
    try {
        renderer_ = std::make_unique<gl::Renderer>(
            [current](const char* name) { return reinterpret_cast<void*>(current->getProcAddress(name)); });
    } catch (const gl::RenderError& error) {
        fail(error.what());
    }
}

void SceneWindow::paintGL() {
    if (clear_ && clearColor_) {
        clearColor_(0, 0, 0, 0);
        clear_(GL_COLOR_BUFFER_BIT);
    }
    if (!renderer_ || failed_) return;
    // Runs before the scene check, so a scene set in this callback is drawn in the same paint.
    if (beforeFrame) beforeFrame();
    if (!root_ || !camera_) return;
    const qreal ratio = devicePixelRatio();
    // Logical to device pixels: 333 at ratio 1.5 is 499.5, rounded to 500; a zero side becomes 1.
    const int width = std::max(1, static_cast<int>(std::lround(this->width() * ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(this->height() * ratio)));
    try {
        if (!target_ || target_->width() != width || target_->height() != height) {
            // Frees the old target before allocating its replacement, so the two never coexist.
            target_.reset();
            target_ = std::make_unique<gl::RenderTarget>(renderer_->functions(), width, height);
        }
        renderer_->render(*root_, *camera_, *target_);
        target_->blitTo(defaultFramebufferObject(), width, height);
        // Textures still arriving (a few levels a frame) are sharper in the next frame.
        if (renderer_->lastFrame().texturesIncomplete > 0) update();
    } catch (const gl::RenderError& error) {
        fail(error.what());
    }
}

} // namespace platform::glwindow
